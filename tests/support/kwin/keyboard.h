// A user's key presses in the headless KWin: combinations of the hotkey table typed through KWin's
// fake-input protocol, which the session grants to the test programs it trusts.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/kwin/fake_input.h"

namespace krv::test::kwin {

// The Linux input codes (a US keyboard) of a combination of the hotkey table: the modifiers' keys in
// the order they go down, then the key. Written out here rather than taken from the backend, so that a
// wrong code there shows. Throws std::invalid_argument for a key the table never holds.
std::vector<std::uint32_t> combination_codes(std::uint32_t modifiers, std::uint32_t virtual_key);

// The Qt key code (with modifiers) the shortcut service files a combination of the hotkey table under,
// written out here rather than taken from the backend, so that a wrong mapping there shows. Throws
// std::invalid_argument for a key the tests never use.
int qt_key(std::uint32_t modifiers, std::uint32_t virtual_key);

// The Linux input codes of the modifiers' keys (mod:: flags; the left ones) in the order they go down:
// Ctrl, Alt, Shift, Meta.
std::vector<std::uint32_t> modifier_codes(std::uint32_t modifiers);

// Holds the modifiers' keys down (in that order), or lets them go (in the reverse order). Returns once
// KWin has handled every stroke.
void hold_modifiers(platform::kwin::FakeInput& keys, std::uint32_t modifiers, bool down);

// Presses the combination and lets it go again, as a user does: the modifiers down, the key down and
// up, the modifiers up. Returns once KWin has handled every stroke.
void press_combination(platform::kwin::FakeInput& keys, std::uint32_t modifiers, std::uint32_t virtual_key);

}  // namespace krv::test::kwin
