// The shared API connection: its lock, its event reader thread and the waits on the window manager.
#include "platform/x11/api_core.h"

#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <limits>

#include "platform/x11/properties.h"

namespace krv::platform::x11 {

namespace {

// Barrier tokens travel as the private window's width, 2..kBarrierWidths + 1 (it is created 1 wide,
// so every barrier changes the width and the server reports it). Fewer barriers than this are ever
// unanswered at once.
constexpr std::uint64_t kBarrierWidths = 30000;

// A manager that has read a request may still sleep on it: openbox, just started, leaves requests
// it read during its start-up unhandled until its connection brings something new. A wait that
// hears nothing for this long sends another barrier, which wakes such a manager and costs a
// working one a configure request of an unmapped window.
constexpr std::chrono::milliseconds kNudgeAfter{100};

std::uint32_t barrier_width(std::uint64_t token) {
    return static_cast<std::uint32_t>(2 + token % kBarrierWidths);
}

}  // namespace

ApiCore::ApiCore(const char* display, std::chrono::milliseconds patience)
    : conn_(display), patience_(patience) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) host_name_ = host;
    if (!conn_.has_extension(&xcb_test_id)) throw SystemError("make_x11_platform", "the server has no XTEST");
    if (!conn_.has_extension(&xcb_randr_id))
        throw SystemError("make_x11_platform", "the server has no RandR");
    // The shown desktop, the active window and the desktop count are root properties.
    const std::uint32_t root_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    auto root_events = conn_.sent(
        xcb_change_window_attributes_checked(conn_.get(), conn_.root(), XCB_CW_EVENT_MASK, &root_mask));
    // Never mapped, so never managed; not override-redirect, so its configure requests go through the
    // manager (see the class comment).
    barrier_window_ = xcb_generate_id(conn_.get());
    const std::uint32_t barrier_mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    auto barrier = conn_.sent(xcb_create_window_checked(
        conn_.get(), XCB_COPY_FROM_PARENT, barrier_window_, conn_.root(), -100, -100, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &barrier_mask));
    conn_.check("select root events", root_events);
    conn_.check("create the barrier window", barrier);
    reader_ = std::thread([this] { read_events(); });
}

ApiCore::~ApiCore() {
    stopping_ = true;
    {
        // An event to ourselves (no event mask: it goes to the window's creator) ends the reader's wait.
        Lock lock(mutex_);
        xcb_client_message_event_t wake{};
        wake.response_type = XCB_CLIENT_MESSAGE;
        wake.format = 32;
        wake.window = barrier_window_;
        wake.type = XCB_ATOM_NONE;
        xcb_send_event(conn_.get(), 0, barrier_window_, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&wake));
        xcb_flush(conn_.get());
    }
    reader_.join();
}

std::uint64_t ApiCore::round_trips() const {
    Lock lock(mutex_);
    return conn_.round_trips() + answers_awaited_;
}

ApiCore::WindowCall ApiCore::enter(const char* call, Hwnd hwnd, Watch watch) {
    if (hwnd == kNoWindow) throw SystemError(call, "handle 0 names no window");
    if (hwnd > std::numeric_limits<xcb_window_t>::max()) throw SystemError(call, "not an X window id");
    Lock lock(mutex_);
    const auto w = static_cast<xcb_window_t>(hwnd);
    if (watch == Watch::kYes) {
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        conn_.check(
            call, conn_.sent(xcb_change_window_attributes_checked(conn_.get(), w, XCB_CW_EVENT_MASK, &mask)));
    }
    return WindowCall{std::move(lock), w};
}

xcb_get_property_cookie_t ApiCore::request_property_locked(xcb_window_t w, xcb_atom_t property,
                                                           xcb_atom_t type, std::uint32_t max_words) {
    return conn_.sent(xcb_get_property(conn_.get(), 0, w, property, type, 0, max_words));
}

ApiCore::PropertyReply ApiCore::property_locked(const char* call, xcb_get_property_cookie_t cookie) {
    return conn_.reply(call, cookie, xcb_get_property_reply);
}

std::uint32_t ApiCore::root_cardinal_locked(const char* call, xcb_atom_t atom) {
    auto r = property_locked(call, request_property_locked(conn_.root(), atom, XCB_GET_PROPERTY_TYPE_ANY, 1));
    const std::optional<std::uint32_t> value = cardinal(r.get());
    if (!value) throw SystemError(call, "the window manager does not publish virtual desktops");
    return *value;
}

std::uint32_t ApiCore::wm_desktop_locked(const char* call, xcb_window_t w) {
    auto r = property_locked(call, request_property_locked(w, atoms()._NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1));
    const std::optional<std::uint32_t> value = cardinal(r.get());
    if (!value) throw SystemError(call, "the window is on no desktop (_NET_WM_DESKTOP unset)");
    return *value;
}

void ApiCore::show_desktop(Lock& lock, const char* call, std::uint32_t index) {
    const xcb_atom_t current = atoms()._NET_CURRENT_DESKTOP;
    if (root_cardinal_locked(call, current) == index) return;
    xcb_ewmh_request_change_current_desktop(conn_.ewmh(), conn_.screen_number(), index, XCB_CURRENT_TIME);
    if (!wait_until(lock, [&] { return root_cardinal_locked(call, current) == index; })) {
        throw SystemError(call, "the window manager did not switch the desktop");
    }
}

// ---- barriers and waits ----

std::uint64_t ApiCore::send_barrier_locked() {
    const std::uint64_t token = ++barriers_sent_;
    barriers_issued_.store(token);
    const std::uint32_t width = barrier_width(token);
    xcb_configure_window(conn_.get(), barrier_window_, XCB_CONFIG_WINDOW_WIDTH, &width);
    xcb_flush(conn_.get());
    return token;
}

bool ApiCore::wait_for_answer(Lock& lock, std::uint64_t token) {
    ++answers_awaited_;
    const auto deadline = std::chrono::steady_clock::now() + patience_;
    for (;;) {
        const auto until = std::min(deadline, std::chrono::steady_clock::now() + kNudgeAfter);
        lock.unlock();
        bool answered;
        {
            std::unique_lock<std::mutex> events(events_mutex_);
            events_changed_.wait_until(events, until,
                                       [&] { return barriers_answered_ >= token || reader_done_; });
            answered = barriers_answered_ >= token;
        }
        lock.lock();
        if (answered) return true;
        conn_.ensure_alive("wait for the window manager");
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Answered in order: the answer to a later barrier answers this one too.
        send_barrier_locked();
    }
}

bool ApiCore::wait_until(Lock& lock, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + patience_;
    auto nudge = std::chrono::steady_clock::now() + kNudgeAfter;
    for (;;) {
        // Counted before looking, so that a change reported while `done` reads is not slept through.
        const std::uint64_t seen = events_seen();
        if (done()) return true;
        conn_.ensure_alive("wait for the window manager");
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        if (now >= nudge) {
            send_barrier_locked();
            nudge = now + kNudgeAfter;
        }
        lock.unlock();
        wait_for_event_after(seen, std::min(deadline, nudge));
        lock.lock();
    }
}

std::uint64_t ApiCore::events_seen() const {
    std::lock_guard<std::mutex> events(events_mutex_);
    return events_;
}

void ApiCore::wait_for_event_after(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> events(events_mutex_);
    events_changed_.wait_until(events, deadline, [&] { return events_ != seen || reader_done_; });
}

void ApiCore::read_events() {
    // xcb hands replies to the threads that wait for them; only events come here.
    while (XPtr<xcb_generic_event_t> event{xcb_wait_for_event(conn_.get())}) {
        const auto type = static_cast<std::uint8_t>(event->response_type & 0x7F);
        if (type == XCB_CLIENT_MESSAGE && stopping_) break;
        std::lock_guard<std::mutex> events(events_mutex_);
        handle_event_locked(*event);
        events_changed_.notify_all();
    }
    std::lock_guard<std::mutex> events(events_mutex_);
    reader_done_ = true;
    events_changed_.notify_all();
}

void ApiCore::handle_event_locked(const xcb_generic_event_t& event) {
    ++events_;
    if ((event.response_type & 0x7F) != XCB_CONFIGURE_NOTIFY) return;
    const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
    if (e.window != barrier_window_) return;
    // The manager handles requests in order: the width names the newest barrier answered (the
    // smallest token after the last one known with that width).
    const std::uint64_t issued = barriers_issued_.load();
    const std::uint64_t residue = (e.width + kBarrierWidths - 2) % kBarrierWidths;
    const std::uint64_t next = barriers_answered_ + 1;
    const std::uint64_t token = next + (residue + kBarrierWidths - next % kBarrierWidths) % kBarrierWidths;
    if (token <= issued) barriers_answered_ = token;
}

}  // namespace krv::platform::x11
