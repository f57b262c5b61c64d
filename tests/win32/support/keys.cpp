// Key presses through SendInput.
#include "win32/support/keys.h"

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/types.h"

namespace krv::test::win32 {

namespace {

// The order is fixed as Ctrl, Alt, Shift, Win however the mask was put together, so kShift |
// kControl gives VK_CONTROL, VK_SHIFT. Other bits are ignored, and a zero mask gives an empty
// list.
std::vector<WORD> modifier_keys(std::uint32_t modifiers) {
    std::vector<WORD> keys;
    if (modifiers & platform::mod::kControl) keys.push_back(VK_CONTROL);
    if (modifiers & platform::mod::kAlt) keys.push_back(VK_MENU);
    if (modifiers & platform::mod::kShift) keys.push_back(VK_SHIFT);
    if (modifiers & platform::mod::kWin) keys.push_back(VK_LWIN);
    return keys;
}

void add_key(std::vector<INPUT>& inputs, WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
}

// SendInput returns how many events it inserted, so a smaller count means part of the sequence was
// refused, and that becomes an exception.
void send(std::vector<INPUT>& inputs) {
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size()) throw std::runtime_error("SendInput: " + std::to_string(GetLastError()));
}

}  // namespace

void press_combination(std::uint32_t modifiers, std::uint32_t virtual_key) {
    const std::vector<WORD> held = modifier_keys(modifiers);
    std::vector<INPUT> inputs;
    for (WORD vk : held)
        add_key(inputs, vk, false);
    add_key(inputs, static_cast<WORD>(virtual_key), false);
    add_key(inputs, static_cast<WORD>(virtual_key), true);
    // The modifiers go up in reverse: Ctrl+Shift+K sends Ctrl, Shift, K down, then K, Shift, Ctrl
    // up, in one SendInput call that other input cannot split.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        add_key(inputs, *it, true);
    send(inputs);
}

void set_modifiers_held(std::uint32_t modifiers, bool down) {
    std::vector<INPUT> inputs;
    for (WORD vk : modifier_keys(modifiers))
        add_key(inputs, vk, !down);
    // A zero mask presses nothing, so SendInput is not called.
    if (!inputs.empty()) send(inputs);
}

}  // namespace krv::test::win32
