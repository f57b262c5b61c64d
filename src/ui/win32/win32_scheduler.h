// Scheduling work on the UI thread through the Win32 message loop.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

#include "shell/scheduler.h"
#include "shell/ui_work_queue.h"

namespace krv::ui::win32 {

// The UI-thread scheduler over the thread's message queue: a posted wake-up message runs what is due, and
// one timer waits for the earliest due time. Its message-only window belongs to the thread that
// constructs it (the UI thread), so both arrive there, also in the modal loops Windows runs while a
// window is moved or a menu is open. schedule() may be called from any thread, also before the loop runs:
// the wake-up waits in the queue.
class Win32UiScheduler final : public shell::UiScheduler {
  public:
    Win32UiScheduler();
    ~Win32UiScheduler() override;
    Win32UiScheduler(const Win32UiScheduler&) = delete;
    Win32UiScheduler& operator=(const Win32UiScheduler&) = delete;

    void schedule(int delay_ms, std::function<void()> fn) override;

  private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void dispatch();

    shell::UiWorkQueue queue_;
    HWND window_ = nullptr;
    // One wake-up in the queue at a time, however many calls are posted before the loop gets to it.
    std::atomic<bool> wake_pending_{false};
};

}  // namespace krv::ui::win32
