// Waiting on a condition with a deadline, for tests that have no event to wait on.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace krv::test {

// How long a test waits for something that should happen at once; generous for sanitizer builds on a
// loaded machine. Reaching it is a failure, never a measurement.
inline constexpr std::chrono::seconds kPatience{10};

inline std::chrono::steady_clock::time_point deadline(
    std::chrono::steady_clock::duration patience = kPatience) {
    return std::chrono::steady_clock::now() + patience;
}

// Re-checks `done` until it holds or the deadline passes; returns its last answer. For conditions that
// give no event to wait on (another thread's state, a server's answer). Backs off from a yield to a
// millisecond so a slow condition does not spin a core.
template <class Predicate>
bool wait_until(Predicate&& done, std::chrono::steady_clock::time_point until = deadline()) {
    auto pause = std::chrono::microseconds(0);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return done();
        if (pause.count() == 0) {
            std::this_thread::yield();
            pause = std::chrono::microseconds(50);
        } else {
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(1000));
        }
    }
}

}  // namespace krv::test
