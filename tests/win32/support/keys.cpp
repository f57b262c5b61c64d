// Key presses through SendInput.
#include "win32/support/keys.h"

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/types.h"

namespace krv::test::win32 {

// Collects the whole chord as one array of events and passes it to a single SendInput call, so
// that other input cannot fall between the keys. Control with '2' gives four events: 17 down, 50
// down, 50 up, 17 up.
void press_combination(std::uint32_t modifiers, std::uint32_t virtual_key) {
    std::vector<WORD> held;
    if (modifiers & platform::mod::kControl) held.push_back(VK_CONTROL);
    if (modifiers & platform::mod::kAlt) held.push_back(VK_MENU);
    if (modifiers & platform::mod::kShift) held.push_back(VK_SHIFT);
    if (modifiers & platform::mod::kWin) held.push_back(VK_LWIN);
    std::vector<INPUT> inputs;
    const auto key = [&](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    for (WORD vk : held)
        key(vk, false);
    key(static_cast<WORD>(virtual_key), false);
    key(static_cast<WORD>(virtual_key), true);
    // Released in reverse, so the modifier pressed first is let go last.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        key(*it, true);
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    // A short count means part of the chord was not injected.
    if (sent != inputs.size()) throw std::runtime_error("SendInput: " + std::to_string(GetLastError()));
}

}  // namespace krv::test::win32
