// A tray thread for tests, run the way the program runs one, recording what its window receives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/wait.h"

namespace krv::contract {

// One message as the tray window's procedure saw it, with the thread it ran on.
struct Received {
    std::uint32_t msg = 0;
    std::uint64_t wp = 0;
    std::int64_t lp = 0;
    std::thread::id thread;
    friend bool operator==(const Received&, const Received&) = default;
};

// A tray thread as the program runs one: it creates the window, then pumps its messages. Work that must
// happen on that thread (hotkeys) goes through run(). Messages the procedure receives are recorded.
class TrayThread {
  public:
    enum class Start { kNow, kLater };

    explicit TrayThread(platform::TrayHost& host, Start start = Start::kNow) : host_(host) {
        auto hwnd = created_.get_future();
        thread_ = std::thread([this] { body(); });
        try {
            hwnd.get();
        } catch (...) {
            thread_.join();
            throw;
        }
        if (start == Start::kNow) start_loop();
    }

    ~TrayThread() {
        start_loop();
        try {
            host_.quit_message_loop(hwnd_);
        } catch (const platform::SystemError&) {
            // The loop cannot be told to end; joining would hang, so leave the thread to the process.
            thread_.detach();
            return;
        }
        thread_.join();
    }

    TrayThread(const TrayThread&) = delete;
    TrayThread& operator=(const TrayThread&) = delete;

    platform::Hwnd hwnd() const { return hwnd_; }
    std::thread::id id() const { return thread_.get_id(); }

    void start_loop() {
        std::lock_guard lock(mu_);
        if (started_) return;
        started_ = true;
        go_.set_value();
    }

    // Runs `work` on the tray thread from its message loop and waits for it; rethrows what it threw.
    void run(std::function<void()> work) {
        std::packaged_task<void()> task(std::move(work));
        auto done = task.get_future();
        {
            std::lock_guard lock(mu_);
            tasks_.push_back(std::move(task));
        }
        host_.post_message(hwnd_, kRunTask, 0, 0);
        if (done.wait_until(test::deadline()) != std::future_status::ready) {
            throw std::runtime_error("the tray thread did not run the task");
        }
        done.get();
    }

    // Registers on the tray thread and remembers the id, so that the thread frees it before it ends.
    void register_hotkey(int id, std::uint32_t modifiers, std::uint32_t virtual_key) {
        run([this, id, modifiers, virtual_key] {
            host_.register_hotkey(hwnd_, id, modifiers, virtual_key);
            hotkey_ids_.push_back(id);
        });
    }

    void unregister_hotkey(int id) {
        run([this, id] {
            host_.unregister_hotkey(hwnd_, id);
            std::erase(hotkey_ids_, id);
        });
    }

    // Waits until at least `count` messages arrived; returns them all.
    std::vector<Received> wait_for(std::size_t count) {
        std::unique_lock lock(mu_);
        arrived_.wait_until(lock, test::deadline(), [&] { return received_.size() >= count; });
        return received_;
    }

  private:
    // Far from the ids the program uses, so a case's own messages never collide with it.
    static constexpr std::uint32_t kRunTask = platform::msg::kUser + 0x3F0;

    void body() {
        try {
            hwnd_ = host_.create_window("KrvContractTray", "KrvContractTray",
                                        [this](platform::Hwnd, std::uint32_t msg, std::uint64_t wp,
                                               std::int64_t lp) { dispatch(msg, wp, lp); });
            created_.set_value(hwnd_);
        } catch (...) {
            created_.set_exception(std::current_exception());
            return;
        }
        go_.get_future().wait();
        host_.run_message_loop();
        for (int id : hotkey_ids_) {
            try {
                host_.unregister_hotkey(hwnd_, id);
            } catch (const platform::SystemError&) {
            }
        }
        try {
            host_.destroy_window(hwnd_);
        } catch (const platform::SystemError&) {
        }
    }

    void dispatch(std::uint32_t msg, std::uint64_t wp, std::int64_t lp) {
        if (msg == kRunTask) {
            std::packaged_task<void()> task;
            {
                std::lock_guard lock(mu_);
                task = std::move(tasks_.front());
                tasks_.erase(tasks_.begin());
            }
            task();
            return;
        }
        std::lock_guard lock(mu_);
        received_.push_back({msg, wp, lp, std::this_thread::get_id()});
        arrived_.notify_all();
    }

    platform::TrayHost& host_;
    platform::Hwnd hwnd_ = platform::kNoWindow;
    std::thread thread_;
    // A member, not a local of the constructor: set_value may still be inside the promise when the
    // waiting constructor wakes, so the promise must outlive the thread that sets it (it is destroyed
    // only after the join). Under Wine a promise freed that early corrupted the heap.
    std::promise<platform::Hwnd> created_;
    std::promise<void> go_;
    std::vector<int> hotkey_ids_;  // tray thread only

    std::mutex mu_;
    std::condition_variable arrived_;
    bool started_ = false;
    std::vector<std::packaged_task<void()>> tasks_;
    std::vector<Received> received_;
};

}  // namespace krv::contract
