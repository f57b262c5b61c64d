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

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "app/watched_windows.h"

namespace {

using krv::bench::Barrier;
using krv::bench::now_ns;

struct Target {
    xcb_window_t id = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// How the requests go out: the restore's shape is a move, then a size, per window, two requests each.
struct Shape {
    bool split = false;       // a move-only and a size-only request per window, all moves before all sizes
    bool interleave = false;  // with split: window by window, the move then the size
    std::size_t chunk = 0;    // a barrier after every `chunk` windows (0: one barrier per batch)
    bool each = false;        // one wait per window (chunk 1)
    bool reverse = false;     // the last line first: the topmost window first, as the program lists them
};

std::optional<Shape> parse_shape(int argc, char** argv) {
    Shape shape;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--each") == 0) {
            shape.each = true;
        } else if (std::strcmp(argv[i], "--split") == 0) {
            shape.split = true;
        } else if (std::strcmp(argv[i], "--interleave") == 0) {
            shape.split = shape.interleave = true;
        } else if (std::strcmp(argv[i], "--reverse") == 0) {
            shape.reverse = true;
        } else if (std::strcmp(argv[i], "--chunk") == 0 && i + 1 < argc) {
            shape.chunk = static_cast<std::size_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            return std::nullopt;
        }
    }
    if (shape.each) shape.chunk = 1;
    return shape;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Shape> shape = argc >= 2 ? parse_shape(argc, argv) : std::nullopt;
    if (!shape) {
        std::fprintf(stderr, "usage: %s TARGETS.txt [--each | --chunk K] [--split | --interleave]\n",
                     argv[0]);
        return 2;
    }
    std::vector<Target> targets;
    std::ifstream in(argv[1]);
    for (Target t; in >> t.id >> t.x >> t.y >> t.width >> t.height;)
        targets.push_back(t);
    if (shape->reverse) std::reverse(targets.begin(), targets.end());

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

    using Flags = xcb_ewmh_moveresize_window_opt_flags_t;
    constexpr auto kMove = static_cast<Flags>(XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y);
    constexpr auto kSize =
        static_cast<Flags>(XCB_EWMH_MOVERESIZE_WINDOW_WIDTH | XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT);
    const auto send = [&](const Target& t, Flags flags) {
        xcb_ewmh_request_moveresize_window(&ewmh, 0, t.id, XCB_GRAVITY_NORTH_WEST,
                                           XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, flags, t.x, t.y, t.width,
                                           t.height);
    };
    // One pass over the windows with the given requests, a barrier after every chunk and at the end.
    const auto pass = [&](const std::vector<Flags>& per_window) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            for (const Flags flags : per_window)
                send(targets[i], flags);
            if (shape->chunk != 0 && (i + 1) % shape->chunk == 0 && !barrier.pass()) return false;
        }
        return barrier.pass();
    };
    const long long sent = now_ns();
    bool ok;
    if (!shape->split) {
        ok = pass({static_cast<Flags>(kMove | kSize)});
    } else if (shape->interleave) {
        ok = pass({kMove, kSize});
    } else {
        ok = pass({kMove}) && pass({kSize});
    }
    if (!ok) return 1;
    const long long answered = now_ns();
    std::printf("sent %lld\nanswered %lld\n", sent, answered);
    xcb_ewmh_connection_wipe(&ewmh);
    xcb_disconnect(c);
    return 0;
}
