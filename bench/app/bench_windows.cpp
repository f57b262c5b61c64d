// Opens N real top-level windows from one process (500 xterms would need gigabytes), writes the layout
// file that puts each one somewhere else, and reports on standard output when every window has arrived
// there. Commands on standard input:
//   scatter   move every window back to where it opened ("scattered"), then report again once they are
//             all placed
//   (end of input)  close the windows and exit
// Output lines: "ready", then "placed <CLOCK_REALTIME ns>" each time all windows are at their targets.
// The windows belong to this process, so their process name in the layout file is this program's name.
// Usage: krv_bench_windows N LAYOUT.csv TARGETS.txt
//   LAYOUT.csv   the layout file of the windows' target rectangles (frame, as the program stores them),
//                topmost window first
//   TARGETS.txt  one "window-id x y client-width client-height" line per window, for wmctrl -e and the
//                floor, bottom window first

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/watched_windows.h"
#include "support/layout_rows.h"

namespace {

using krv::bench::intern_atom;
using krv::bench::read_extents;
using krv::bench::WatchedWindow;
using krv::bench::XcbReply;

constexpr int kClientWidth = 200;
constexpr int kClientHeight = 100;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s N LAYOUT.csv TARGETS.txt\n", argv[0]);
        return 2;
    }
    const int count = std::atoi(argv[1]);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t net_wm_name = intern_atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = intern_atom(c, "UTF8_STRING");
    const xcb_atom_t net_wm_pid = intern_atom(c, "_NET_WM_PID");
    const xcb_atom_t frame_extents = intern_atom(c, "_NET_FRAME_EXTENTS");
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    const char wm_class[] = "krvbench\0KrvBench";

    std::vector<WatchedWindow> windows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto& w = windows[static_cast<std::size_t>(i)];
        w.id = xcb_generate_id(c);
        w.open_x = 20 + (i % 40) * 8;
        w.open_y = 60 + (i / 40) * 8;
        w.target_x = 40 + (i % 25) * 90;
        w.target_y = 60 + (i / 25) * 60;
        const std::uint32_t values[] = {screen->white_pixel,
                                        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w.id, screen->root, static_cast<std::int16_t>(w.open_x),
                          static_cast<std::int16_t>(w.open_y), kClientWidth, kClientHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        char title[32];
        std::snprintf(title, sizeof title, "Bench %04d", i + 1);
        const auto len = static_cast<std::uint32_t>(std::strlen(title));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, len, title);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, net_wm_name, utf8, 8, len, title);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof wm_class, wm_class);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, net_wm_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(c, w.id);
    }
    xcb_flush(c);

    std::unordered_map<xcb_window_t, std::size_t> index;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        index[windows[i].id] = i;
    }
    // Managed once the window manager has given every window its frame extents.
    std::size_t managed = 0;
    std::vector<bool> has_extents(windows.size(), false);
    while (managed < windows.size()) {
        const XcbReply<xcb_generic_event_t> e(xcb_wait_for_event(c));
        if (!e) {
            return 1;
        }
        if ((e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e.get());
            const auto it = index.find(p->window);
            if (p->atom == frame_extents && it != index.end() && !has_extents[it->second] &&
                read_extents(c, frame_extents, windows[it->second])) {
                has_extents[it->second] = true;
                ++managed;
            }
        }
    }

    const std::string process = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    std::vector<krv::test::LayoutRow> rows;
    std::ofstream targets(argv[3], std::ios::trunc);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto& w = windows[i];
        targets << w.id << " " << w.target_x << " " << w.target_y << " " << kClientWidth << " "
                << kClientHeight << "\n";
    }
    // The layout lists the windows topmost (last opened) first, as the program saves its inventory;
    // the targets go bottom first, the order that costs the window manager least (docs/performance.md).
    for (std::size_t i = windows.size(); i-- > 0;) {
        const auto& w = windows[i];
        char title[32];
        std::snprintf(title, sizeof title, "Bench %04zu", i + 1);
        rows.push_back(krv::test::layout_row(process, title, w.target_x, w.target_y,
                                             kClientWidth + w.left + w.right,
                                             kClientHeight + w.top + w.bottom));
    }
    krv::test::write_layout(argv[2], rows);
    targets.close();
    krv::bench::watch_frames(c, windows);
    std::printf("ready\n");
    std::fflush(stdout);

    const int status = krv::bench::watch_until_end_of_input(c, screen->root, windows);
    xcb_disconnect(c);
    return status;
}
