// The background monitor: once a second it looks at what no event reports (the virtual-screen size, the
// current desktop, top-level windows not met before) and schedules the matching work on the UI thread.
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

// What the monitor hands to the UI thread.
struct MonitorActions {
    std::function<void()> handle_display_change;                       // scheduled after 0 ms
    std::function<void()> refresh_data;                                // scheduled after 0 ms
    std::function<void(platform::Hwnd)> apply_settings_to_new_window;  // scheduled after 100 ms
};

// Owns the set of windows it has met (forgetting those that have closed, whose handles the system may give
// to new windows) and its run flag. It never does the work itself: every change it
// notices becomes work scheduled on the UI thread.
class BackgroundMonitor {
  public:
    BackgroundMonitor(platform::WindowApi& api, platform::VirtualDesktopService& vds, UiScheduler& ui,
                      MonitorActions actions);

    // Marks every candidate window open now as seen, so that the monitor never places it: the start-up
    // restore takes care of those. Called before the monitor thread starts. Never throws.
    void seed();
    // The start of the thread body: remembers the current size and desktop.
    void start();
    // One monitor pass: size, desktop (guarded on its own), new windows. A failure ends this pass only.
    void pass();
    // start(), then passes with a 1.0 s pause after each, until polling stops at the loop's check.
    void run();
    // Clears the run flag and cuts the current pause short: the pass in progress leaves every remaining
    // window alone and the loop ends at its next check. Safe from any thread.
    void stop();

    bool polling() const { return is_polling.load(); }
    bool has_seen(platform::Hwnd hwnd) const;

  private:
    void schedule_action(int delay_ms, const std::function<void()>& action);
    void check_size();
    void check_desktop();
    void check_new_windows();
    // Drops the seen handles that a complete listing did not contain and whose windows no longer exist.
    void forget_closed_windows(const std::unordered_set<platform::Hwnd>& listed);

    platform::WindowApi& api_;
    platform::VirtualDesktopService& vds_;
    UiScheduler& ui_;
    MonitorActions actions_;

    // Held only around a membership test and insertion, never while a window is tested or work is
    // scheduled. After start-up only the monitor thread uses the set.
    mutable std::recursive_mutex seen_lock;
    std::unordered_set<platform::Hwnd> seen_hwnds;
    // Written by the UI thread (stop), read by the monitor before every pass and for every window.
    std::atomic<bool> is_polling{true};

    // The monitor thread's own: what it saw last.
    std::optional<platform::Size> last_size_;
    std::optional<std::string> last_desktop_id_;

    std::mutex pause_mutex_;
    std::condition_variable pause_cv_;
    bool wake_requested_ = false;
};

}  // namespace krv::shell
