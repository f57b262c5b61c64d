// A guard for reads that must not block on a FIFO: one that blocks after all fails the test, not hangs it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace krv::test {

// Runs `action` and, should it still be running after a deadline, makes it return by opening the FIFO
// `fifo` for writing (a reader blocked in open() waits for exactly that). Returns whether the action
// finished by itself.
inline bool finishes_without_a_writer(const std::string& fifo, const std::function<void()>& action) {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
        lock.unlock();
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    const auto started = std::chrono::steady_clock::now();
    action();
    const bool by_itself = std::chrono::steady_clock::now() - started < std::chrono::seconds(10);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_all();
    watchdog.join();
    return by_itself;
}

}  // namespace krv::test
