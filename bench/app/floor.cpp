// The floor of a restore: the least any client can spend moving and sizing N managed windows. It sends
// the requests the program sends (_NET_MOVERESIZE_WINDOW, frame corner and client size, NorthWest
// gravity) and waits for the window manager's answer the way the program does, with a barrier: a
// configure request of a private unmapped window, answered by the manager in order after the ones before.
// Usage: krv_bench_floor TARGETS.txt [--each]
//   TARGETS.txt  one "window-id x y client-width client-height" line per window (krv_bench_windows)
//   --each       one window at a time, each move waiting for its answer, as a restore moves them;
//                without it every request is sent first and one barrier waits for them all
// Prints "sent <ns>" and "answered <ns>" (CLOCK_REALTIME) once the manager has acted on every request.
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "app/watched_windows.h"

namespace {

using krv::bench::now_ns;
using krv::bench::XcbReply;

struct Target {
    xcb_window_t id = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class Barrier {
  public:
    explicit Barrier(xcb_connection_t* c, xcb_window_t root) : c_(c), window_(xcb_generate_id(c)) {
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, root, -100, -100, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    }

    // Sends the next barrier and waits until the manager has answered it, and so everything sent before.
    bool pass() {
        const std::uint32_t width = ++width_;
        xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_WIDTH, &width);
        xcb_flush(c_);
        while (const XcbReply<xcb_generic_event_t> e{xcb_wait_for_event(c_)}) {
            if ((e->response_type & 0x7F) != XCB_CONFIGURE_NOTIFY) continue;
            const auto* ce = reinterpret_cast<const xcb_configure_notify_event_t*>(e.get());
            if (ce->window == window_ && ce->width == width) return true;
        }
        return false;
    }

  private:
    xcb_connection_t* c_;
    xcb_window_t window_;
    std::uint32_t width_ = 1;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--each") != 0)) {
        std::fprintf(stderr, "usage: %s TARGETS.txt [--each]\n", argv[0]);
        return 2;
    }
    const bool each = argc == 3;
    std::vector<Target> targets;
    std::ifstream in(argv[1]);
    for (Target t; in >> t.id >> t.x >> t.y >> t.width >> t.height;)
        targets.push_back(t);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    xcb_ewmh_connection_t ewmh{};
    if (xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(c, &ewmh), nullptr) == 0) {
        std::fprintf(stderr, "cannot read the EWMH atoms\n");
        return 1;
    }
    Barrier barrier(c, ewmh.screens[0]->root);
    // The barrier window exists and earlier events are read before the clock starts.
    if (!barrier.pass()) return 1;

    const auto flags = static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(
        XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y | XCB_EWMH_MOVERESIZE_WINDOW_WIDTH |
        XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT);
    const long long sent = now_ns();
    for (const auto& t : targets) {
        xcb_ewmh_request_moveresize_window(&ewmh, 0, t.id, XCB_GRAVITY_NORTH_WEST,
                                           XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, flags, t.x, t.y, t.width,
                                           t.height);
        if (each && !barrier.pass()) return 1;
    }
    if (!each && !barrier.pass()) return 1;
    const long long answered = now_ns();
    std::printf("sent %lld\nanswered %lld\n", sent, answered);
    xcb_ewmh_connection_wipe(&ewmh);
    xcb_disconnect(c);
    return 0;
}
