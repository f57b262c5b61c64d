// One X connection with the atoms the backend uses, turning X errors into SystemError and counting
// round trips.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/system_error.h"

namespace krv::platform::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// Replies and events of XCB are malloc'ed and owned by the caller.
template <class T>
using XPtr = std::unique_ptr<T, FreeDeleter>;

std::string describe_error(const xcb_generic_error_t& error);

// One X connection with the atoms the backend uses.
//
// Not synchronised: each owner guards its own connection. Replies go through reply() / check(),
// which turn X errors into SystemError and count the round trips: a wait for a request sent after
// the previous counted wait is one round trip, so a batch of requests sent before collecting their
// replies counts once.
class Connection {
  public:
    explicit Connection(const char* display);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return conn_; }
    xcb_ewmh_connection_t* ewmh() { return &ewmh_; }
    const xcb_ewmh_connection_t* ewmh() const { return &ewmh_; }
    xcb_window_t root() const { return root_; }
    int screen_number() const { return screen_number_; }
    int fd() const { return xcb_get_file_descriptor(conn_); }

    xcb_atom_t wm_state() const { return wm_state_; }
    xcb_atom_t net_wm_pid() const { return net_wm_pid_; }
    // Whether the server has the extension (asked at connection time, so no wait here).
    bool has_extension(xcb_extension_t* extension);

    // Remembers a sent request, so that waiting for it counts as a round trip.
    template <class Cookie>
    Cookie sent(Cookie cookie) {
        if (cookie.sequence > last_sent_) last_sent_ = cookie.sequence;
        return cookie;
    }

    // Collects the reply of a request sent through sent(); throws SystemError naming `call` on an
    // X error.
    template <class Reply, class Cookie>
    XPtr<Reply> reply(const char* call, Cookie cookie,
                      Reply* (*fetch)(xcb_connection_t*, Cookie, xcb_generic_error_t**)) {
        XPtr<Reply> r = try_reply(cookie, fetch, call);
        return r;
    }

    // Like reply(), but an X error gives nullptr and is stored in *error (when given).
    template <class Reply, class Cookie>
    XPtr<Reply> try_reply(Cookie cookie, Reply* (*fetch)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                          const char* call_if_throwing = nullptr,
                          XPtr<xcb_generic_error_t>* error = nullptr) {
        note_wait(cookie.sequence);
        xcb_generic_error_t* raw = nullptr;
        XPtr<Reply> r(fetch(conn_, cookie, &raw));
        XPtr<xcb_generic_error_t> err(raw);
        if (!r) {
            if (call_if_throwing) fail(call_if_throwing, err.get());
            if (error) *error = std::move(err);
        }
        return r;
    }

    // Waits for a checked void request; throws SystemError naming `call` on an X error.
    void check(const char* call, xcb_void_cookie_t cookie);
    // Same, returning the error instead of throwing.
    XPtr<xcb_generic_error_t> check_error(xcb_void_cookie_t cookie);

    [[noreturn]] void fail(const char* call, const xcb_generic_error_t* error) const;
    // Throws when the connection is broken (the server went away).
    void ensure_alive(const char* call) const;

    std::uint64_t round_trips() const { return round_trips_; }

    // A ready event, read from the socket if needed, or nullptr.
    XPtr<xcb_generic_event_t> poll_event() { return XPtr<xcb_generic_event_t>(xcb_poll_for_event(conn_)); }

  private:
    void start();
    void note_wait(unsigned int sequence) {
        if (sequence > counted_up_to_) {
            ++round_trips_;
            counted_up_to_ = last_sent_ > sequence ? last_sent_ : sequence;
        }
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmh_ready_ = false;
    xcb_window_t root_ = XCB_NONE;
    int screen_number_ = 0;
    xcb_atom_t wm_state_ = XCB_NONE;
    xcb_atom_t net_wm_pid_ = XCB_NONE;
    unsigned int last_sent_ = 0;
    unsigned int counted_up_to_ = 0;
    std::uint64_t round_trips_ = 0;
};

// Interns one atom (a round trip).
xcb_atom_t intern_atom(Connection& conn, const char* name);

}  // namespace krv::platform::x11
