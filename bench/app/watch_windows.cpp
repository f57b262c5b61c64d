// Watches other programs' windows (the xterms of bench/app/xterms.sh) and reports on standard output when
// every one has its frame corner at its target; the sizes are left out, as a window with resize steps
// takes the nearest size it can. Prints "ready" once it watches, then speaks the protocol of
// app/watched_windows.h ("scatter" puts the windows back where they were when it started).
// Usage: krv_bench_watch TARGETS.txt
//   TARGETS.txt  one "window-id frame-x frame-y" line per window
#include <xcb/xcb.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "app/watched_windows.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TARGETS.txt\n", argv[0]);
        return 2;
    }
    std::vector<krv::bench::WatchedWindow> windows;
    std::ifstream in(argv[1]);
    for (krv::bench::WatchedWindow w; in >> w.id >> w.target_x >> w.target_y;)
        windows.push_back(w);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t frame_extents = krv::bench::intern_atom(c, "_NET_FRAME_EXTENTS");
    for (auto& w : windows) {
        if (!krv::bench::read_extents(c, frame_extents, w)) {
            std::fprintf(stderr, "window %u has no frame extents\n", w.id);
            return 1;
        }
    }
    const auto corners = krv::bench::client_corners(c, root, windows);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        windows[i].open_x = corners[i].first - windows[i].left;
        windows[i].open_y = corners[i].second - windows[i].top;
    }
    krv::bench::watch_frames(c, windows);
    std::printf("ready\n");
    std::fflush(stdout);
    const int status = krv::bench::watch_until_end_of_input(c, root, windows);
    xcb_disconnect(c);
    return status;
}
