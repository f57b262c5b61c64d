// The hotkey table's combinations as Linux input codes, typed through KWin's fake input.
#include "support/kwin/keyboard.h"

#include <linux/input-event-codes.h>

#include <array>
#include <stdexcept>

#include <string>
#include "platform/types.h"

namespace krv::test::kwin {

namespace {

// Turns a Windows virtual key and modifier bits into Linux input codes and sends them to KWin as
// key strokes, or works out the Qt key code for the same combination. The key is looked up in the
// tables below, and the codes of its modifiers go in front of it. The functions that type build
// their whole stroke list first and hand it over in one send, while qt_key uses none of the
// tables.
constexpr std::array<std::uint32_t, 26> kLetters = {
    KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
    KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
// Starts at KEY_0 so that the index is the digit itself. The input codes run from KEY_1 to KEY_9
// and only then KEY_0, so adding the digit to a base code would not work.
constexpr std::array<std::uint32_t, 10> kDigits = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4,
                                                   KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
constexpr std::array<std::uint32_t, 24> kFunctionKeys = {
    KEY_F1,  KEY_F2,  KEY_F3,  KEY_F4,  KEY_F5,  KEY_F6,  KEY_F7,  KEY_F8,
    KEY_F9,  KEY_F10, KEY_F11, KEY_F12, KEY_F13, KEY_F14, KEY_F15, KEY_F16,
    KEY_F17, KEY_F18, KEY_F19, KEY_F20, KEY_F21, KEY_F22, KEY_F23, KEY_F24};

std::uint32_t key_code(std::uint32_t vk) {
    // 0x70 is F1 and 0x87 is F24: 0x74 gives index 4, which is KEY_F5.
    if (vk >= 0x70 && vk <= 0x87) return kFunctionKeys[vk - 0x70];
    if (vk >= '0' && vk <= '9') return kDigits[vk - '0'];
    if (vk >= 'A' && vk <= 'Z') return kLetters[vk - 'A'];
    switch (vk) {
        case 0x09:
            return KEY_TAB;
        case 0x20:
            return KEY_SPACE;
        case 0x0D:
            return KEY_ENTER;
        case 0x1B:
            return KEY_ESC;
        case 0x25:
            return KEY_LEFT;
        case 0x26:
            return KEY_UP;
        case 0x27:
            return KEY_RIGHT;
        case 0x28:
            return KEY_DOWN;
        default:
            throw std::invalid_argument("no key code for virtual key " + std::to_string(vk));
    }
}

}  // namespace

std::vector<std::uint32_t> modifier_codes(std::uint32_t modifiers) {
    std::vector<std::uint32_t> codes;
    // The order of these tests, not the order of the bits, sets the press order: 3 gives left
    // Ctrl, then left Alt.
    if (modifiers & 2) codes.push_back(KEY_LEFTCTRL);
    if (modifiers & 1) codes.push_back(KEY_LEFTALT);
    if (modifiers & 4) codes.push_back(KEY_LEFTSHIFT);
    if (modifiers & 8) codes.push_back(KEY_LEFTMETA);
    return codes;
}

std::vector<std::uint32_t> combination_codes(std::uint32_t modifiers, std::uint32_t virtual_key) {
    std::vector<std::uint32_t> codes = modifier_codes(modifiers);
    // The key comes last, so its modifiers are already down when it is pressed. An unknown key
    // throws here, before a stroke is sent.
    codes.push_back(key_code(virtual_key));
    return codes;
}

void hold_modifiers(platform::kwin::FakeInput& keys, std::uint32_t modifiers, bool down) {
    const std::vector<std::uint32_t> codes = modifier_codes(modifiers);
    std::vector<platform::kwin::KeyStroke> strokes;
    if (down) {
        for (std::uint32_t code : codes)
            strokes.push_back({code, true});
    } else {
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            strokes.push_back({*it, false});
    }
    if (!strokes.empty()) keys.send(down ? "hold modifiers" : "let modifiers go", strokes);
}

int qt_key(std::uint32_t modifiers, std::uint32_t vk) {
    int key = 0;
    if (vk >= 0x70 && vk <= 0x87) {
        key = 0x01000030 + static_cast<int>(vk - 0x70);  // Qt::Key_F1 onwards
    } else if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
        // Qt gives digits and letters their upper-case ASCII codes, as the virtual keys do.
        key = static_cast<int>(vk);
    } else {
        throw std::invalid_argument("no Qt key for virtual key " + std::to_string(vk));
    }
    // Qt's modifier flags lie above the bits of the key: F5 with Ctrl is 0x01000034 | 0x04000000 =
    // 0x05000034.
    if (modifiers & platform::mod::kShift) key |= 0x02000000;
    if (modifiers & platform::mod::kControl) key |= 0x04000000;
    if (modifiers & platform::mod::kAlt) key |= 0x08000000;
    if (modifiers & platform::mod::kWin) key |= 0x10000000;
    return key;
}

void press_combination(platform::kwin::FakeInput& keys, std::uint32_t modifiers, std::uint32_t virtual_key) {
    const std::vector<std::uint32_t> codes = combination_codes(modifiers, virtual_key);
    std::vector<platform::kwin::KeyStroke> strokes;
    for (std::uint32_t code : codes)
        strokes.push_back({code, true});
    // Ctrl+1 becomes Ctrl down, 1 down, 1 up, Ctrl up.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        strokes.push_back({*it, false});
    keys.send("press a combination", strokes);
}

}  // namespace krv::test::kwin
