// Target activation and the key-sender thread.
#include "hotkeys/activation.h"

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "inventory/window_queries.h"
#include "report/trace.h"
#include "text/text.h"

namespace krv::hotkeys {
namespace {

using platform::Hwnd;

// The first candidate window, topmost first, whose process name and title contain the texts. One
// listing serves the whole search: on X11 it is a few round trips instead of several per window.
Hwnd find_target(platform::WindowApi& windows, const std::string& target_proc,
                 const std::string& target_title) {
    std::vector<platform::WindowSnapshot> listing;
    try {
        listing = windows.snapshot_windows();
    } catch (const platform::SystemError&) {
        return platform::kNoWindow;  // no listing, nothing found: the hotkey does nothing
    }
    for (const platform::WindowSnapshot& window : listing) {
        if (!inventory::is_safe_window(window)) continue;
        if (!text::contains_case_insensitive(inventory::process_name_of(window.image_path), target_proc))
            continue;
        if (!target_title.empty() && !text::contains_case_insensitive(window.title, target_title)) continue;
        return window.hwnd;
    }
    return platform::kNoWindow;
}

// Takes the window to its desktop and shows that desktop. The service may fail at any call (a window
// without a desktop, no service at all): the step then ends where it is and activation goes on.
void bring_to_desktop(platform::VirtualDesktopService& service,
                      const std::vector<platform::Desktop>& desktops, Hwnd hwnd, std::int64_t target_d_num,
                      const ActivationHooks& hooks) {
    try {
        std::optional<platform::Desktop> target;
        if (target_d_num > 0) {
            if (target_d_num <= static_cast<std::int64_t>(desktops.size())) {
                target = desktops[static_cast<std::size_t>(target_d_num) - 1];
            }
        } else {
            target = service.current_desktop();
        }
        if (!target || service.window_desktop_id(hwnd) == target->id) return;
        service.move_window_to_desktop(hwnd, *target);
        if (service.current_desktop().id != target->id) {
            service.switch_to_desktop(*target);
            hooks.pause(kSwitchSettle);
        }
    } catch (const platform::SystemError&) {
        // The window is still brought to the front where it is.
    }
}

// Whether the text is exactly one code point (of well-formed UTF-8).
bool is_one_character(std::string_view utf8) {
    if (utf8.empty() || !text::is_valid_utf8(utf8)) return false;
    std::size_t lead_bytes = 0;
    for (const char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++lead_bytes;
    }
    return lead_bytes == 1;
}

}  // namespace

ActivationHooks default_activation_hooks() {
    return ActivationHooks{
        [](std::function<void()> body) {
            try {
                std::thread(std::move(body)).detach();
            } catch (const std::system_error&) {
                // No thread to be had: the key is not sent, as when sending fails.
            }
        },
        [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); },
    };
}

platform::Hwnd activate_target_app(platform::Platform platform,
                                   const std::vector<platform::Desktop>& desktops,
                                   const std::string& target_proc, const std::string& target_title,
                                   std::int64_t target_d_num, const std::string& send_key,
                                   const ActivationHooks& hooks) {
    const Hwnd hwnd = find_target(platform.windows, target_proc, target_title);
    if (hwnd == platform::kNoWindow) return hwnd;

    bring_to_desktop(platform.desktops, desktops, hwnd, target_d_num, hooks);

    try {
        if (platform.windows.is_iconic(hwnd))
            platform.windows.show_window(hwnd, platform::ShowCommand::kRestore);
    } catch (const platform::SystemError&) {
        // The window may have closed meanwhile; the next step finds out alone.
    }
    try {
        platform.windows.set_foreground_window(hwnd);
        platform.windows.bring_window_to_top(hwnd);
    } catch (const platform::SystemError&) {
        // The system may refuse to hand over the foreground; the check below decides about the key.
    }

    if (!send_key.empty() && send_key != "None") {
        bool in_front = false;
        try {
            in_front = platform.windows.foreground_window() == hwnd;
        } catch (const platform::SystemError&) {
            // Not knowing who has the keyboard is not knowing where the keys would go.
        }
        if (!in_front) {
            report::trace("send-key", "not-in-front");
            return hwnd;
        }
        // The thread gets its own copy of the send key: nothing else is shared with it.
        hooks.start_thread([&windows = platform.windows, hwnd, key = send_key, pause = hooks.pause] {
            send_input_delayed(windows, hwnd, key, pause);
        });
    }
    return hwnd;
}

std::optional<std::uint32_t> send_key_code(const std::string& send_key) {
    if (send_key == "Ctrl+Tab") return platform::vk::kTab;
    constexpr std::string_view kCtrl = "Ctrl+";
    if (!send_key.starts_with(kCtrl)) return std::nullopt;
    // Six characters: the sixth may be any decimal digit, also a full-width one.
    const std::string_view rest = std::string_view(send_key).substr(kCtrl.size());
    if (!is_one_character(rest)) return std::nullopt;
    const std::optional<int> digit = text::parse_int(rest);
    if (!digit) return std::nullopt;
    return platform::vk::k0 + static_cast<std::uint32_t>(*digit);
}

namespace {

SendKeyOutcome wait_and_send(platform::WindowApi& windows, platform::Hwnd target, const std::string& send_key,
                             const std::function<void(std::chrono::milliseconds)>& pause) {
    pause(kSendKeyDelay);
    const std::optional<std::uint32_t> key = send_key_code(send_key);
    if (!key) return {SendKeyResult::kNoChord, {}};
    constexpr std::uint32_t kAnyModifier =
        platform::mod::kAlt | platform::mod::kControl | platform::mod::kShift | platform::mod::kWin;
    try {
        for (std::chrono::milliseconds waited{0}; (windows.held_modifiers() & kAnyModifier) != 0;
             waited += kModifierPoll) {
            if (waited >= kModifierPatience) return {SendKeyResult::kModifiersHeld, {}};
            pause(kModifierPoll);
        }
        // The user may have turned to another window meanwhile: the keys would reach that one.
        if (windows.foreground_window() != target) return {SendKeyResult::kNotInFront, {}};
        windows.send_key_chord(platform::mod::kControl, *key);
    } catch (const platform::SystemError& e) {
        return {SendKeyResult::kFailed, e.what()};
    }
    return {SendKeyResult::kSent, {}};
}

const char* result_name(SendKeyResult result) {
    switch (result) {
        case SendKeyResult::kSent:
            return "sent";
        case SendKeyResult::kNoChord:
            return "no-chord";
        case SendKeyResult::kModifiersHeld:
            return "modifiers-held";
        case SendKeyResult::kNotInFront:
            return "not-in-front";
        case SendKeyResult::kFailed:
            return "failed";
    }
    return "?";
}

}  // namespace

SendKeyOutcome send_input_delayed(platform::WindowApi& windows, platform::Hwnd target,
                                  const std::string& send_key,
                                  const std::function<void(std::chrono::milliseconds)>& pause) {
    const SendKeyOutcome outcome = wait_and_send(windows, target, send_key, pause);
    std::string detail = result_name(outcome.result);
    if (!outcome.reason.empty()) detail += ": " + outcome.reason;
    report::trace("send-key", detail);
    return outcome;
}

}  // namespace krv::hotkeys
