// The connection the window API and the desktop service share: the request lock, the thread that
// reads the server's events, and the waits for the window manager's answers.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/types.h"
#include "platform/x11/connection.h"

namespace krv::platform::x11 {

// Locking convention of this backend: a member whose name ends in `_locked` expects its caller to
// hold the lock that guards what it touches (for the API connection: ApiCore::lock()). A member that
// takes the Lock itself releases it while it waits for the window manager and holds it again when
// it returns, so no thread ever waits on the manager while holding a lock others need.
//
// Waiting: requests to the manager (client messages, configure requests) are answered by the
// manager in its own time. A reader thread takes every event of this connection as it arrives and
// wakes the waiters; a waiter re-reads what it waits for, or waits for a barrier: a configure request
// on a private window of ours, which every ICCCM manager must carry out and which it handles after
// everything this connection sent before. When the barrier is answered, the manager has acted on the
// requests before it, whatever it decided. A wait that hears nothing for a while sends another
// barrier, which wakes a manager asleep on a request it has read. The patience bounds only the wait
// for a manager that never answers.
class ApiCore {
  public:
    using Lock = std::unique_lock<std::mutex>;
    using PropertyReply = XPtr<xcb_get_property_reply_t>;

    // Connects to `display` (nullptr: $DISPLAY); throws SystemError when it cannot.
    ApiCore(const char* display, std::chrono::milliseconds patience);
    ~ApiCore();
    ApiCore(const ApiCore&) = delete;
    ApiCore& operator=(const ApiCore&) = delete;

    // The request lock: held for every exchange with the server (the connection's reply counting is
    // not synchronised) and for the state the services keep beside it.
    Lock lock() const { return Lock(mutex_); }

    // The start of a call on one window: checks the handle and takes the lock; with Watch::kYes it
    // also makes this connection hear the window's structure and property changes (a round trip that
    // fails for a window that does not exist), for calls that wait on the manager.
    enum class Watch { kNo, kYes };
    struct WindowCall {
        Lock lock;
        xcb_window_t w;
    };
    WindowCall enter(const char* call, Hwnd hwnd, Watch watch = Watch::kNo);

    // The EWMH atoms; fixed once connected, so readable without the lock.
    const xcb_ewmh_connection_t& atoms() const { return *conn_.ewmh(); }
    xcb_window_t root() const { return conn_.root(); }
    // This host's name, as WM_CLIENT_MACHINE of a local client gives it.
    const std::string& host_name() const { return host_name_; }
    std::chrono::milliseconds patience() const { return patience_; }

    Connection& conn_locked() { return conn_; }
    xcb_ewmh_connection_t* ewmh_locked() { return conn_.ewmh(); }
    int screen_locked() const { return conn_.screen_number(); }
    xcb_get_property_cookie_t request_property_locked(xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                                                      std::uint32_t max_words = 1u << 16);
    PropertyReply property_locked(const char* call, xcb_get_property_cookie_t cookie);
    // A root property of one 32-bit value (CARDINAL or WINDOW); throws when it is unset.
    std::uint32_t root_cardinal_locked(const char* call, xcb_atom_t atom);
    // The window's _NET_WM_DESKTOP; throws when it is unset.
    std::uint32_t wm_desktop_locked(const char* call, xcb_window_t w);

    // Asks the manager to show desktop `index` and waits until it does; throws when the patience
    // runs out first.
    void show_desktop(Lock& lock, const char* call, std::uint32_t index);

    // Sends a barrier after the requests sent so far; returns its token for wait_for_answer.
    std::uint64_t send_barrier_locked();
    // Waits until the manager has answered the barrier `token`; false when the patience ran out.
    bool wait_for_answer(Lock& lock, std::uint64_t token);
    // Re-evaluates `done` (with the lock held) each time the server reports an event, until it holds
    // or the patience has run out; returns its last answer.
    bool wait_until(Lock& lock, const std::function<bool()>& done);

    // Waits for the server on this connection since the start (see Connection::round_trips), the
    // waits for the manager's answer to a barrier included.
    std::uint64_t round_trips() const;

  private:
    void read_events();
    void handle_event_locked(const xcb_generic_event_t& event);  // needs events_mutex_
    // Waits until an event after `seen` arrived, the connection broke or `deadline` passed.
    void wait_for_event_after(std::uint64_t seen, std::chrono::steady_clock::time_point deadline);
    std::uint64_t events_seen() const;

    mutable std::mutex mutex_;  // the request lock
    Connection conn_;
    std::string host_name_;
    const std::chrono::milliseconds patience_;
    xcb_window_t barrier_window_ = XCB_NONE;
    std::uint64_t barriers_sent_ = 0;    // under mutex_
    std::uint64_t answers_awaited_ = 0;  // under mutex_: calls of wait_for_answer
    std::atomic<std::uint64_t> barriers_issued_{0};

    // What the reader thread reports, guarded by events_mutex_ (never held while taking mutex_).
    mutable std::mutex events_mutex_;
    std::condition_variable events_changed_;
    std::uint64_t events_ = 0;
    std::uint64_t barriers_answered_ = 0;
    bool reader_done_ = false;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

}  // namespace krv::platform::x11
