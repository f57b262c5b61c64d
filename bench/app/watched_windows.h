// What the benchmark helpers share: windows with a target frame corner, watched through the window
// manager's ConfigureNotify events, and the protocol that reports when all are in place.
// Commands on standard input:
//   scatter   move every window back to where it was first, answer "scattered" once the window manager
//             has put every frame there, then report again once they are all placed
//   (end of input)  stop
// Output lines: "placed <CLOCK_REALTIME ns>" each time all windows are at their targets.
#pragma once

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/x11/xcb_reply.h"

namespace krv::bench {

using test::x11::take_reply;
using test::x11::XcbReply;

struct WatchedWindow {
    xcb_window_t id = 0;
    xcb_window_t frame = 0;  // the window manager's frame around it, a child of the root
    int open_x = 0;          // where a scatter sends it (a configure request's corner: the frame's)
    int open_y = 0;
    int target_x = 0;  // frame corner
    int target_y = 0;
    int left = 0;  // frame extents
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool placed = false;
};

inline xcb_atom_t intern_atom(xcb_connection_t* c, const char* name) {
    const auto reply = take_reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// CLOCK_REALTIME, as `date +%s%N` in the scripts reads it.
inline long long now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The frame extents of a window, once its window manager has set them.
inline bool read_extents(xcb_connection_t* c, xcb_atom_t extents, WatchedWindow& w) {
    const auto reply = take_reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w.id, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    bool ok = false;
    if (reply && xcb_get_property_value_length(reply.get()) == 16) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        w.left = static_cast<int>(v[0]);
        w.right = static_cast<int>(v[1]);
        w.top = static_cast<int>(v[2]);
        w.bottom = static_cast<int>(v[3]);
        ok = true;
    }
    return ok;
}

// Where every window's contents are now, in root coordinates: all requests first, then the replies.
inline std::vector<std::pair<int, int>> client_corners(xcb_connection_t* c, xcb_window_t root,
                                                       const std::vector<WatchedWindow>& windows) {
    std::vector<xcb_translate_coordinates_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const auto& w : windows)
        cookies.push_back(xcb_translate_coordinates(c, w.id, root, 0, 0));
    std::vector<std::pair<int, int>> corners;
    corners.reserve(windows.size());
    for (const auto cookie : cookies) {
        const auto reply = take_reply(xcb_translate_coordinates_reply(c, cookie, nullptr));
        corners.emplace_back(reply ? reply->dst_x : -1000000, reply ? reply->dst_y : -1000000);
    }
    return corners;
}

// The window manager's answer to everything sent before: a configure request of a private unmapped window
// (not override-redirect, so it goes through the manager), which every ICCCM manager carries out in the
// order it reads its requests. Its ConfigureNotify with the width asked for is the answer.
class Barrier {
  public:
    Barrier(xcb_connection_t* c, xcb_window_t root) : c_(c), window_(xcb_generate_id(c)) {
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, root, -100, -100, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    }

    // Sends the next barrier; answered(event) tells its answer.
    void send() {
        const std::uint32_t width = ++width_;
        xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_WIDTH, &width);
        xcb_flush(c_);
    }
    bool answered(const xcb_generic_event_t& e) const {
        if ((e.response_type & 0x7F) != XCB_CONFIGURE_NOTIFY) return false;
        const auto& ce = reinterpret_cast<const xcb_configure_notify_event_t&>(e);
        return ce.window == window_ && ce.width == width_;
    }

    // Sends the next barrier and waits until the manager has answered it, and so everything sent before;
    // other events are dropped.
    bool pass() {
        send();
        while (const XcbReply<xcb_generic_event_t> e{xcb_wait_for_event(c_)}) {
            if (answered(*e)) return true;
        }
        return false;
    }

  private:
    xcb_connection_t* c_;
    xcb_window_t window_;
    std::uint32_t width_ = 1;
};

// Whether every window's contents are where its frame corner (x, y) of `corner` puts them.
template <class Corner>
bool all_at(xcb_connection_t* c, xcb_window_t root, const std::vector<WatchedWindow>& windows,
            Corner corner) {
    const auto corners = client_corners(c, root, windows);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto& w = windows[i];
        const auto [x, y] = corner(w);
        if (corners[i] != std::pair{x + w.left, y + w.top}) return false;
    }
    return true;
}

inline bool all_placed(xcb_connection_t* c, xcb_window_t root, const std::vector<WatchedWindow>& windows) {
    return all_at(c, root, windows, [](const WatchedWindow& w) { return std::pair{w.target_x, w.target_y}; });
}

inline bool all_scattered(xcb_connection_t* c, xcb_window_t root, const std::vector<WatchedWindow>& windows) {
    return all_at(c, root, windows, [](const WatchedWindow& w) { return std::pair{w.open_x, w.open_y}; });
}

// The frame that holds `window`: its ancestor that is a child of the root.
inline xcb_window_t frame_of(xcb_connection_t* c, xcb_window_t window) {
    for (;;) {
        const auto tree = take_reply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree || tree->parent == tree->root || tree->parent == XCB_NONE) return window;
        window = tree->parent;
    }
}

// Finds every window's frame and listens to its moves; done before anything that is to be seen moves.
inline void watch_frames(xcb_connection_t* c, std::vector<WatchedWindow>& windows) {
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (auto& w : windows) {
        w.frame = frame_of(c, w.id);
        xcb_change_window_attributes(c, w.frame, XCB_CW_EVENT_MASK, &mask);
    }
    // A round trip: the server has taken the selections.
    take_reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Asks the window manager to move every window's frame back to where it opened, the way a pager (and the
// program) asks: _NET_MOVERESIZE_WINDOW, NorthWest gravity. A plain configure request from the client
// would do too, but openbox answers each of those with focus changes that it is still working through
// for a second or more after the last request was sent: a measurement started then would time the
// manager's backlog. The scatter ends with a barrier, so that whatever the manager had still to do
// (the windows it has just mapped, say) is done before the next measurement starts.
inline void send_scatter(xcb_connection_t* c, xcb_window_t root, const std::vector<WatchedWindow>& windows) {
    static const xcb_atom_t moveresize = intern_atom(c, "_NET_MOVERESIZE_WINDOW");
    constexpr std::uint32_t kNorthWest = 1;
    constexpr std::uint32_t kXY = (1U << 8) | (1U << 9);
    constexpr std::uint32_t kFromPager = 2U << 12;
    for (const auto& w : windows) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = w.id;
        m.type = moveresize;
        m.data.data32[0] = kNorthWest | kXY | kFromPager;
        m.data.data32[1] = static_cast<std::uint32_t>(w.open_x);
        m.data.data32[2] = static_cast<std::uint32_t>(w.open_y);
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&m));
    }
    xcb_flush(c);
}

// Reports "placed" whenever every window has reached its target, and scatters them on request, until
// standard input ends. Returns the process's exit code. The frames must be watched (watch_frames).
inline int watch_until_end_of_input(xcb_connection_t* c, xcb_window_t root,
                                    std::vector<WatchedWindow>& windows) {
    // The manager tells a client where its window went with a synthetic ConfigureNotify in root
    // coordinates (less the border width the client asked for), but not when it resized the window as
    // well: then only the client window's real event comes, relative to the frame. So the frames' own
    // events are counted: they always say where a frame went. Counting events costs no round trip while the
    // program under test works; a pipelined pass confirms the positions once the events say all are there.
    std::unordered_map<xcb_window_t, std::size_t> frames;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        frames[windows[i].frame] = i;
        windows[i].placed = false;
    }
    bool reported = false;
    std::size_t placed_count = 0;
    // While a scatter is under way: how many frames are back where they opened, and the barrier after it.
    Barrier barrier(c, root);
    bool scattering = false;
    bool barrier_answered = false;
    std::vector<bool> back(windows.size(), false);
    std::size_t back_count = 0;
    const int xfd = xcb_get_file_descriptor(c);
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {xfd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) return 1;
        while (const XcbReply<xcb_generic_event_t> e{xcb_poll_for_event(c)}) {
            if (barrier.answered(*e)) barrier_answered = true;
            if ((e->response_type & 0x7F) != XCB_CONFIGURE_NOTIFY) continue;
            const auto* ce = reinterpret_cast<const xcb_configure_notify_event_t*>(e.get());
            const auto frame = frames.find(ce->window);
            // The frame's own events: its parent is the root, so they give its corner.
            if ((e->response_type & 0x80) != 0 || frame == frames.end()) continue;
            const std::size_t i = frame->second;
            auto& w = windows[i];
            const bool now = ce->x == w.target_x && ce->y == w.target_y;
            placed_count = placed_count + static_cast<std::size_t>(now) - static_cast<std::size_t>(w.placed);
            w.placed = now;
            const bool home = ce->x == w.open_x && ce->y == w.open_y;
            back_count = back_count + static_cast<std::size_t>(home) - static_cast<std::size_t>(back[i]);
            back[i] = home;
        }
        if (xcb_connection_has_error(c) != 0) return 1;
        if (scattering) {
            if (!barrier_answered || back_count != windows.size() || !all_scattered(c, root, windows))
                continue;
            scattering = false;
            std::printf("scattered\n");
            std::fflush(stdout);
        }
        // The events only say that the last window moved; one pipelined pass confirms them all.
        if (!reported && placed_count == windows.size() && all_placed(c, root, windows)) {
            std::printf("placed %lld\n", now_ns());
            std::fflush(stdout);
            reported = true;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) == 0) continue;
        char line[64];
        if (std::fgets(line, sizeof line, stdin) == nullptr) return 0;
        if (std::strncmp(line, "scatter", 7) != 0) continue;
        reported = false;
        for (auto& w : windows)
            w.placed = false;
        placed_count = 0;
        // Every window is reported back by its frame's event; one that is there already gets none.
        const auto corners = client_corners(c, root, windows);
        back_count = 0;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            back[i] = corners[i] ==
                      std::pair{windows[i].open_x + windows[i].left, windows[i].open_y + windows[i].top};
            back_count += static_cast<std::size_t>(back[i]);
        }
        send_scatter(c, root, windows);
        barrier.send();
        barrier_answered = false;
        scattering = true;
    }
}

}  // namespace krv::bench
