// Times a right click on a tray icon until the program's main window is on screen, from outside the
// program: the moment the click is sent (XTest: pointer to the icon's middle, button 3 pressed and
// released), then the main window's MapNotify, its first Expose and the first drawing into it that the
// Damage extension reports. Nothing polls: every stamp is taken as the server's event arrives.
// Usage: krv_bench_main_window ICON-WINDOW TITLE [SECONDS]
//   ICON-WINDOW  the docked icon's window (krv_desktop start prints it)
//   TITLE        the main window's title (_NET_WM_NAME, else WM_NAME)
// Prints "clicked <ns>", "mapped <ns>", "exposed <ns>" and "drawn <ns>" (CLOCK_REALTIME, as date +%s%N),
// or "timeout" after SECONDS (default 10) without them. The window must not be shown when it starts.
#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>

#include "app/watched_windows.h"

namespace {

using krv::bench::now_ns;
using krv::bench::take_reply;
using krv::bench::XcbReply;

std::string name_of(xcb_connection_t* c, xcb_window_t w, xcb_atom_t net_wm_name) {
    auto net = xcb_get_property(c, 0, w, net_wm_name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    auto plain = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    const auto net_reply = take_reply(xcb_get_property_reply(c, net, nullptr));
    const auto plain_reply = take_reply(xcb_get_property_reply(c, plain, nullptr));
    for (const auto* r : {net_reply.get(), plain_reply.get()}) {
        if (r != nullptr && r->type != XCB_NONE && xcb_get_property_value_length(r) > 0) {
            return {static_cast<const char*>(xcb_get_property_value(r)),
                    static_cast<std::size_t>(xcb_get_property_value_length(r))};
        }
    }
    return {};
}

class Watcher {
  public:
    Watcher(xcb_connection_t* c, std::uint8_t damage_event) : c_(c), damage_event_(damage_event) {}

    // Hears the window's own map and expose events and every drawing into it. The main window is created
    // on its first showing or exists already, unmapped, as a child of the root: every child is watched.
    void watch(xcb_window_t w) {
        if (!watched_.insert(w).second) return;
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE;
        xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
        xcb_damage_create(c_, xcb_generate_id(c_), w, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    }

    // Returns true once the window has been drawn into.
    bool handle(const xcb_generic_event_t& e, const std::string& title, xcb_atom_t net_wm_name) {
        const auto type = static_cast<std::uint8_t>(e.response_type & 0x7F);
        if (type == XCB_CREATE_NOTIFY) {
            watch(reinterpret_cast<const xcb_create_notify_event_t&>(e).window);
        } else if (type == XCB_MAP_NOTIFY && !main_) {
            const auto& m = reinterpret_cast<const xcb_map_notify_event_t&>(e);
            const long long at = now_ns();
            // The window's own event (not the copy its parent hears), and its name only now: a toolkit
            // names a window after it has created it.
            if (m.event == m.window && name_of(c_, m.window, net_wm_name) == title) {
                main_ = m.window;
                std::printf("mapped %lld\n", at);
            }
        } else if (type == XCB_EXPOSE && main_ && !exposed_) {
            if (reinterpret_cast<const xcb_expose_event_t&>(e).window == *main_) {
                exposed_ = true;
                std::printf("exposed %lld\n", now_ns());
            }
        } else if (type == damage_event_ + XCB_DAMAGE_NOTIFY && main_) {
            if (reinterpret_cast<const xcb_damage_notify_event_t&>(e).drawable == *main_) {
                std::printf("drawn %lld\n", now_ns());
                return true;
            }
        }
        return false;
    }

  private:
    xcb_connection_t* c_;
    std::uint8_t damage_event_;
    std::unordered_set<xcb_window_t> watched_;
    std::optional<xcb_window_t> main_;
    bool exposed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s ICON-WINDOW TITLE [SECONDS]\n", argv[0]);
        return 2;
    }
    const auto icon = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const std::string title = argv[2];
    const int seconds = argc == 4 ? std::atoi(argv[3]) : 10;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
    if (damage == nullptr || damage->present == 0 ||
        !take_reply(xcb_damage_query_version_reply(
            c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr))) {
        std::fprintf(stderr, "the X server has no Damage extension\n");
        return 1;
    }
    const xcb_atom_t net_wm_name = krv::bench::intern_atom(c, "_NET_WM_NAME");
    Watcher watcher(c, damage->first_event);

    const std::uint32_t root_mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &root_mask);
    const auto tree = take_reply(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return 1;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        watcher.watch(children[i]);
    const auto geometry = take_reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, icon), nullptr));
    const auto middle = take_reply(xcb_translate_coordinates_reply(
        c,
        xcb_translate_coordinates(c, icon, root,
                                  static_cast<std::int16_t>(geometry ? geometry->width / 2 : 0),
                                  static_cast<std::int16_t>(geometry ? geometry->height / 2 : 0)),
        nullptr));
    if (!geometry || !middle) {
        std::fprintf(stderr, "no icon window 0x%x\n", icon);
        return 1;
    }
    // The pointer is over the icon before the clock starts; the selections above have been taken.
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, middle->dst_x, middle->dst_y, 0);
    take_reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    while (const XcbReply<xcb_generic_event_t> e{xcb_poll_for_event(c)})
        watcher.handle(*e, title, net_wm_name);

    const long long clicked = now_ns();
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 3, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 3, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    std::printf("clicked %lld\n", clicked);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const int fd = xcb_get_file_descriptor(c);
    for (;;) {
        while (const XcbReply<xcb_generic_event_t> e{xcb_poll_for_event(c)}) {
            if (watcher.handle(*e, title, net_wm_name)) {
                xcb_disconnect(c);
                return 0;
            }
        }
        xcb_flush(c);
        if (xcb_connection_has_error(c) != 0) return 1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{fd, POLLIN, 0};
        poll(&pfd, 1, static_cast<int>(left.count()));
    }
    std::printf("timeout\n");
    xcb_disconnect(c);
    return 1;
}
