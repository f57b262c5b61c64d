// The tray thread's body and the icon branch of its window procedure.
#include "shell/tray.h"

#include <exception>
#include <optional>
#include <utility>

#include "platform/system_error.h"
#include "report/trace.h"

namespace krv::shell {

namespace {

constexpr std::uint32_t kIconId = 0;

}  // namespace

std::string tray_class_name(platform::ProcessId pid) {
    return "KRV_Tray_" + std::to_string(pid);
}

void run_tray_thread(platform::TrayHost& tray, const TraySetup& setup) {
    // An exception that left the procedure would end the loop, and with it the icon's clicks and every
    // hotkey for the rest of the run; one failed message must not cost that. So this catches more than
    // the platform's failures: whatever a handler throws, the loop goes on.
    platform::WindowProc guarded_proc = [proc = setup.wnd_proc](platform::Hwnd hwnd, std::uint32_t msg,
                                                                std::uint64_t wp, std::int64_t lp) {
        if (!proc) return;
        try {
            proc(hwnd, msg, wp, lp);
        } catch (const std::exception&) {
        }
    };
    report::trace("tray-thread-start");
    try {
        const platform::Hwnd hwnd = tray.create_window(setup.class_name, setup.window_name, guarded_proc);
        if (setup.on_window_created) setup.on_window_created(hwnd);
        const platform::IconHandle icon = tray.load_icon(setup.icon_path);
        if (setup.on_icon_loaded) setup.on_icon_loaded(icon);
        // Only posts the request: it waits in this thread's queue until the loop below runs, so the
        // hotkeys are registered after the icon is in place.
        if (setup.register_hotkeys) setup.register_hotkeys();
        tray.add_notify_icon(hwnd, kIconId, setup.callback_msg, icon, setup.tip);
        report::trace("icon-added");
        tray.run_message_loop();
    } catch (const platform::SystemError&) {
        // No icon or no window: the program runs on without the tray; nothing is retried.
    }
}

void handle_tray_icon_message(std::int64_t lp, UiScheduler& ui, const TrayActions& actions) {
    if (lp == platform::msg::kLButtonUp) {
        if (actions.restore_auto) ui.schedule(0, actions.restore_auto);
    } else if (lp == platform::msg::kRButtonUp) {
        if (actions.show_window) ui.schedule(0, actions.show_window);
    }
}

void handle_hotkey_message(std::uint64_t wp, const hotkeys::HotkeyTable& table, UiScheduler& ui,
                           const std::function<void(const hotkeys::ActivationRequest&)>& activate) {
    std::optional<hotkeys::ActivationRequest> request = table.lookup(wp);
    if (!request || !activate) return;
    ui.schedule(0, [activate, values = std::move(*request)] { activate(values); });
}

}  // namespace krv::shell
