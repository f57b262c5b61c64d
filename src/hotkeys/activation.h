// Bringing a hotkey's target window to the front: find it, take it to its desktop, un-minimise it,
// activate it, and send it a key chord shortly afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/virtual_desktops.h"

namespace krv::hotkeys {

// How activation waits and starts its key-sender thread. The program uses the defaults; tests inject
// a virtual clock and run the thread body when they choose, so nothing sleeps.
struct ActivationHooks {
    // Starts `body` on a detached thread that does not keep the program alive.
    std::function<void(std::function<void()> body)> start_thread;
    // Blocks the calling thread for `duration`.
    std::function<void(std::chrono::milliseconds duration)> pause;
};

// A detached std::thread, and std::this_thread::sleep_for.
ActivationHooks default_activation_hooks();

// The desktop switch and the key chord each come this long after the step before. These are the
// program's own delays, giving the window manager and the target time to settle; they do not wait
// for any event, because there is none that says the target is ready for keys.
inline constexpr std::chrono::milliseconds kSwitchSettle{100};
inline constexpr std::chrono::milliseconds kSendKeyDelay{100};
// After kSendKeyDelay the chord also waits for the user to let go of every modifier (those of the
// hotkey just pressed, above all): Ctrl+Tab sent while Shift is still down arrives as Ctrl+Shift+Tab.
// The keyboard is read again at this interval; a modifier still held after the patience sends nothing.
inline constexpr std::chrono::milliseconds kModifierPoll{10};
inline constexpr std::chrono::milliseconds kModifierPatience{2000};

// `activate_target_app`, on the UI thread. Searches the top-level windows in Z order for the first
// candidate window whose process name contains `target_proc` and whose title contains
// `target_title` (both ignoring case; an empty text matches anything). Then, in order: moves it to
// desktop number `target_d_num` of `desktops` (0 or below: the desktop shown now; a number past the
// list: no move) and shows that desktop, waiting kSwitchSettle after a switch; restores it if
// minimised; brings it to the foreground and to the top; and unless `send_key` is empty or "None",
// starts a key-sender thread, but only when the window did become the foreground window: keys meant
// for it must never reach another program. A failure of the desktop service ends only the desktop step.
// Returns the window activated, or kNoWindow when none matched.
platform::Hwnd activate_target_app(platform::Platform platform,
                                   const std::vector<platform::Desktop>& desktops,
                                   const std::string& target_proc, const std::string& target_title,
                                   std::int64_t target_d_num, const std::string& send_key,
                                   const ActivationHooks& hooks);

// The key chord a send key names: "Ctrl+<one decimal digit>" gives that digit's key, "Ctrl+Tab" gives
// Tab, anything else gives none. The key sent with Ctrl.
std::optional<std::uint32_t> send_key_code(const std::string& send_key);

// How a key-sender's work ended.
enum class SendKeyResult {
    kSent,           // the chord went into the input stream while the target had the keyboard
    kNoChord,        // the send key names no chord
    kModifiersHeld,  // a modifier was still held when the patience ran out: nothing was sent
    kNotInFront,     // another window had the keyboard by then: nothing was sent to it
    kFailed,         // the system refused the chord, or the keyboard could not be read
};
struct SendKeyOutcome {
    SendKeyResult result = SendKeyResult::kSent;
    std::string reason;  // the system's, for kFailed
    friend bool operator==(const SendKeyOutcome&, const SendKeyOutcome&) = default;
};

// `send_input_delayed`, the body of the key-sender thread: waits kSendKeyDelay, then until no modifier
// is held (kModifierPatience at most), then, if `target` still is the foreground window, sends Ctrl
// and the key as one chord. Writes the outcome to the trace ("send-key") and returns it.
SendKeyOutcome send_input_delayed(platform::WindowApi& windows, platform::Hwnd target,
                                  const std::string& send_key,
                                  const std::function<void(std::chrono::milliseconds)>& pause);

}  // namespace krv::hotkeys
