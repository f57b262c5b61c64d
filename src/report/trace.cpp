// Writes the start-up trace's lines to the file KRV_TRACE names, to standard error, or to a test's sink.
#include "report/trace.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace krv::report {
namespace {

enum State : int { kUnread = -1, kOff = 0, kOn = 1 };

// Read before the lock on every call: the trace is off in nearly every run.
std::atomic<int> g_state{kUnread};

struct Trace {
    std::mutex mutex;
    std::unique_ptr<std::ofstream> file;
    bool to_stderr = false;
    ReportSink sink;
    bool started = false;
    std::chrono::steady_clock::time_point first_line;
};

Trace& trace_state() {
    static Trace state;
    return state;
}

// Needs the trace's mutex.
bool open_locked(Trace& t, std::string_view target) {
    t.file.reset();
    t.to_stderr = false;
    t.sink = nullptr;
    t.started = false;
    if (target.empty()) return true;
    if (target == "-") {
        t.to_stderr = true;
        return true;
    }
    auto file = std::make_unique<std::ofstream>(std::string(target), std::ios::out | std::ios::trunc);
    if (!*file) return false;
    t.file = std::move(file);
    return true;
}

bool active_locked(const Trace& t) {
    return t.file || t.to_stderr || t.sink;
}

int read_environment() {
    Trace& t = trace_state();
    std::lock_guard guard(t.mutex);
    int state = g_state.load();
    if (state != kUnread) return state;  // another thread or start_trace came first
    const char* value = std::getenv("KRV_TRACE");
    const std::string_view target = value ? value : "";
    if (!open_locked(t, target)) {
        report_error("Cannot write the trace", target);
    }
    state = active_locked(t) ? kOn : kOff;
    g_state.store(state);
    return state;
}

}  // namespace

bool tracing() {
    int state = g_state.load(std::memory_order_acquire);
    if (state == kUnread) state = read_environment();
    return state == kOn;
}

void trace(std::string_view phase, std::string_view detail) {
    if (!tracing()) return;
    const auto wall = std::chrono::system_clock::now();
    const auto now = std::chrono::steady_clock::now();
    Trace& t = trace_state();
    std::lock_guard guard(t.mutex);
    if (!active_locked(t)) return;  // turned off meanwhile
    if (!t.started) {
        t.started = true;
        t.first_line = now;
    }
    const auto wall_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(wall.time_since_epoch()).count();
    const double since_ms = std::chrono::duration<double, std::milli>(now - t.first_line).count();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%lld %.3f ", static_cast<long long>(wall_ns), since_ms);
    std::string line = "krv-trace ";
    line.append(stamp).append(phase);
    if (!detail.empty()) line.append(" ").append(detail);
    if (t.sink) {
        t.sink(line);
    } else if (t.file) {
        *t.file << line << std::endl;
    } else {
        std::cerr << line << std::endl;
    }
}

bool start_trace(std::string_view target) {
    Trace& t = trace_state();
    std::lock_guard guard(t.mutex);
    const bool opened = open_locked(t, target);
    g_state.store(active_locked(t) ? kOn : kOff);
    return opened;
}

void set_trace_sink(ReportSink sink) {
    Trace& t = trace_state();
    std::lock_guard guard(t.mutex);
    open_locked(t, "");
    t.sink = std::move(sink);
    g_state.store(active_locked(t) ? kOn : kOff);
}

}  // namespace krv::report
