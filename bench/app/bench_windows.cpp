// Opens N real top-level windows from one process (500 xterms would need gigabytes), writes the layout
// file that puts each one somewhere else, and reports on standard output when every window has arrived
// there. Commands on standard input:
//   scatter   move every window back to where it opened ("scattered"), then report again once they are
//             all placed
//   (end of input)  close the windows and exit
// Output lines: "ready", then "placed <CLOCK_REALTIME ns>" each time all windows are at their targets.
// The windows belong to this process, so their process name in the layout file is this program's name.
// Usage: krv_bench_windows N LAYOUT.csv TARGETS.txt
//   LAYOUT.csv   the layout file of the windows' target rectangles (frame, as the program stores them)
//   TARGETS.txt  one "window-id x y client-width client-height" line per window, for wmctrl -e

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/layout_rows.h"
#include "support/x11/xcb_reply.h"

namespace {

using krv::test::x11::take_reply;
using krv::test::x11::XcbReply;

struct Window {
    xcb_window_t id = 0;
    int open_x = 0;
    int open_y = 0;
    int target_x = 0;  // frame corner
    int target_y = 0;
    int left = 0;  // frame extents
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool placed = false;
};

constexpr int kClientWidth = 200;
constexpr int kClientHeight = 100;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const auto reply = take_reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

long long now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Asks where every window's contents are now, all requests first, then the replies.
bool all_placed(xcb_connection_t* c, xcb_window_t root, const std::vector<Window>& windows) {
    std::vector<xcb_translate_coordinates_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const auto& w : windows) {
        cookies.push_back(xcb_translate_coordinates(c, w.id, root, 0, 0));
    }
    bool all = true;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto reply = take_reply(xcb_translate_coordinates_reply(c, cookies[i], nullptr));
        const auto& w = windows[i];
        all = all && reply && reply->dst_x == w.target_x + w.left && reply->dst_y == w.target_y + w.top;
    }
    return all;
}

// The frame extents of a window, once its window manager has set them.
bool read_extents(xcb_connection_t* c, xcb_atom_t extents, Window& w) {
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
    const xcb_atom_t net_wm_name = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const xcb_atom_t net_wm_pid = atom(c, "_NET_WM_PID");
    const xcb_atom_t frame_extents = atom(c, "_NET_FRAME_EXTENTS");
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    const char wm_class[] = "krvbench\0KrvBench";

    std::vector<Window> windows(static_cast<std::size_t>(count));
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
    std::vector<std::string> rows;
    std::ofstream targets(argv[3], std::ios::trunc);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto& w = windows[i];
        char title[32];
        std::snprintf(title, sizeof title, "Bench %04zu", i + 1);
        rows.push_back(krv::test::layout_row(process, title, w.target_x, w.target_y,
                                             kClientWidth + w.left + w.right,
                                             kClientHeight + w.top + w.bottom));
        targets << w.id << " " << w.target_x << " " << w.target_y << " " << kClientWidth << " "
                << kClientHeight << "\n";
    }
    krv::test::write_layout(argv[2], rows);
    targets.close();
    std::printf("ready\n");
    std::fflush(stdout);

    bool reported = false;
    int placed_count = 0;
    const int xfd = xcb_get_file_descriptor(c);
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {xfd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            return 1;
        }
        // The window manager tells a client where its window went with a synthetic ConfigureNotify in
        // root coordinates; counting those costs no round trip while the program under test works.
        while (const XcbReply<xcb_generic_event_t> e{xcb_poll_for_event(c)}) {
            if (e->response_type == (XCB_CONFIGURE_NOTIFY | 0x80)) {
                const auto* ce = reinterpret_cast<const xcb_configure_notify_event_t*>(e.get());
                const auto it = index.find(ce->window);
                if (it != index.end()) {
                    auto& w = windows[it->second];
                    const bool now = ce->x == w.target_x + w.left && ce->y == w.target_y + w.top;
                    placed_count += static_cast<int>(now) - static_cast<int>(w.placed);
                    w.placed = now;
                }
            }
        }
        if (xcb_connection_has_error(c) != 0) {
            return 1;
        }
        if (!reported && placed_count == count && all_placed(c, screen->root, windows)) {
            std::printf("placed %lld\n", now_ns());
            std::fflush(stdout);
            reported = true;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            char line[64];
            if (std::fgets(line, sizeof line, stdin) == nullptr) {
                break;
            }
            if (std::strncmp(line, "scatter", 7) == 0) {
                for (const auto& w : windows) {
                    const std::uint32_t pos[] = {static_cast<std::uint32_t>(w.open_x),
                                                 static_cast<std::uint32_t>(w.open_y)};
                    xcb_configure_window(c, w.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, pos);
                }
                xcb_flush(c);
                reported = false;
                for (auto& w : windows) {
                    w.placed = false;
                }
                placed_count = 0;
                // A round trip: the server has handled the moves before the caller starts its own.
                take_reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                std::printf("scattered\n");
                std::fflush(stdout);
            }
        }
    }
    xcb_disconnect(c);
    return 0;
}
