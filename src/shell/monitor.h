#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/platform.h"
#include "shell/scheduler.h"

namespace krv::shell {

// Marks every candidate window open now as seen, so that the monitor never places it: the start-up
// restore takes care of those. Runs before the monitor thread exists, so it takes no lock. Never throws.
void seed_seen_windows(platform::WindowApi& api, std::unordered_set<platform::Hwnd>& seen_hwnds);

// What the monitor hands to the UI thread.
struct MonitorActions {
    std::function<void()> handle_display_change;                       // scheduled after 0 ms
    std::function<void()> refresh_data;                                // scheduled after 0 ms
    std::function<void(platform::Hwnd)> apply_settings_to_new_window;  // scheduled after 100 ms
};

// Watches, once a second, what no event reports: the virtual-screen size, the current desktop and
// top-level windows not met before. It never does the work itself; it schedules it on the UI thread.
class BackgroundMonitor {
  public:
    BackgroundMonitor(platform::WindowApi& api, platform::VirtualDesktopService& vds, UiScheduler& ui,
                      std::recursive_mutex& seen_lock, std::unordered_set<platform::Hwnd>& seen_hwnds,
                      const std::atomic<bool>& is_polling, MonitorActions actions);

    // The start of the thread body: remembers the current size and desktop.
    void start();
    // One monitor pass: size, desktop (guarded on its own), new windows. A failure ends this pass only.
    void pass();
    // start(), then passes with a 1.0 s pause after each, until is_polling is false at the loop's check.
    void run();
    // Cuts the current pause short, so that a cleared is_polling is seen at once. Safe from any thread.
    void wake();

  private:
    void schedule_action(int delay_ms, const std::function<void()>& action);
    void check_size();
    void check_desktop();
    void check_new_windows();

    platform::WindowApi& api_;
    platform::VirtualDesktopService& vds_;
    UiScheduler& ui_;
    std::recursive_mutex& seen_lock_;
    std::unordered_set<platform::Hwnd>& seen_hwnds_;
    const std::atomic<bool>& is_polling_;
    MonitorActions actions_;

    std::optional<platform::Size> last_size_;
    std::optional<std::string> last_desktop_id_;

    std::mutex pause_mutex_;
    std::condition_variable pause_cv_;
    bool wake_requested_ = false;
};

}  // namespace krv::shell
