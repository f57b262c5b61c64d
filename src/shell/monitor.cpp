// The background monitor's passes and its loop.
#include "shell/monitor.h"

#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "inventory/window_queries.h"
#include "platform/system_error.h"

namespace krv::shell {

using platform::Hwnd;

namespace {

constexpr int kNewWindowDelayMs = 100;
constexpr std::chrono::milliseconds kPause{1000};

}  // namespace

BackgroundMonitor::BackgroundMonitor(platform::WindowApi& api, platform::VirtualDesktopService& vds,
                                     UiScheduler& ui, MonitorActions actions)
    : api_(api), vds_(vds), ui_(ui), actions_(std::move(actions)) {}

void BackgroundMonitor::seed() {
    // One listing rather than a candidate test per window: on a server-backed desktop that is a few
    // round trips instead of several per window, and start-up waits for it. A window that closes
    // meanwhile is left out and met by the first pass, if at all.
    std::lock_guard seen_guard(seen_lock);
    try {
        for (const platform::WindowSnapshot& window : api_.snapshot_windows()) {
            if (inventory::is_safe_window(window)) seen_hwnds.insert(window.hwnd);
        }
    } catch (const platform::SystemError&) {
        // Windows the seeding missed are met by the first pass, which places them like new ones.
    }
}

bool BackgroundMonitor::has_seen(Hwnd hwnd) const {
    std::lock_guard seen_guard(seen_lock);
    return seen_hwnds.contains(hwnd);
}

void BackgroundMonitor::start() {
    try {
        last_size_ = api_.virtual_screen_size();
    } catch (const platform::SystemError&) {
        // Unknown, like the desktop below: the first size the monitor can read counts as a change.
        last_size_.reset();
    }
    try {
        last_desktop_id_ = vds_.current_desktop().id;
    } catch (const platform::SystemError&) {
        last_desktop_id_.reset();
    }
}

void BackgroundMonitor::pass() {
    try {
        check_size();
        check_desktop();
        check_new_windows();
    } catch (const platform::SystemError&) {
        // The rest of this pass is left for the next one; the thread itself never ends on a failure.
    }
}

void BackgroundMonitor::run() {
    start();
    while (is_polling.load()) {
        pass();
        std::unique_lock pause_guard(pause_mutex_);
        pause_cv_.wait_for(pause_guard, kPause, [this] { return wake_requested_; });
        wake_requested_ = false;
    }
}

void BackgroundMonitor::stop() {
    is_polling = false;
    {
        std::lock_guard pause_guard(pause_mutex_);
        wake_requested_ = true;
    }
    pause_cv_.notify_all();
}

void BackgroundMonitor::schedule_action(int delay_ms, const std::function<void()>& action) {
    if (action) ui_.schedule(delay_ms, action);
}

void BackgroundMonitor::check_size() {
    const platform::Size size = api_.virtual_screen_size();
    if (last_size_ == size) return;
    // Remembered only once the handler is scheduled, so that a change is never lost.
    schedule_action(0, actions_.handle_display_change);
    last_size_ = size;
}

void BackgroundMonitor::check_desktop() {
    try {
        std::string id = vds_.current_desktop().id;
        if (last_desktop_id_ == id) return;
        // Remembered only once the refresh is scheduled: otherwise the next pass tries again.
        schedule_action(0, actions_.refresh_data);
        last_desktop_id_ = std::move(id);
    } catch (const platform::SystemError&) {
        // The desktop is looked at again next pass; the new windows are not held up by it.
    }
}

void BackgroundMonitor::check_new_windows() {
    std::unordered_set<Hwnd> listed;
    std::exception_ptr failure;
    api_.enum_windows([&](Hwnd hwnd) {
        if (!is_polling.load()) return true;
        listed.insert(hwnd);
        {
            std::lock_guard seen_guard(seen_lock);
            // Marked before the test, whatever it says: a window is looked at once while it exists.
            if (!seen_hwnds.insert(hwnd).second) return true;
        }
        try {
            const auto& apply = actions_.apply_settings_to_new_window;
            if (inventory::is_safe_window(api_, hwnd) && apply) {
                ui_.schedule(kNewWindowDelayMs, [apply, hwnd] { apply(hwnd); });
            }
        } catch (const platform::SystemError&) {
            // Stop here rather than let the failure cross the backend's enumeration.
            failure = std::current_exception();
            return false;
        }
        return true;
    });
    if (failure) std::rethrow_exception(failure);
    if (is_polling.load()) forget_closed_windows(listed);
}

void BackgroundMonitor::forget_closed_windows(const std::unordered_set<Hwnd>& listed) {
    // The system hands the id of a closed window to a later one (an X server very often gives a program
    // started again its old window's id), so a handle is forgotten once its window has gone, and a new
    // window with it counts as new. Only a listing that ran to its end says what is gone; a window it
    // merely left out (a window manager's list while it restarts) still exists and stays seen.
    std::vector<Hwnd> unlisted;
    {
        std::lock_guard seen_guard(seen_lock);
        for (Hwnd hwnd : seen_hwnds) {
            if (!listed.contains(hwnd)) unlisted.push_back(hwnd);
        }
    }
    for (Hwnd hwnd : unlisted) {
        if (api_.is_window(hwnd)) continue;
        std::lock_guard seen_guard(seen_lock);
        seen_hwnds.erase(hwnd);
    }
}

}  // namespace krv::shell
