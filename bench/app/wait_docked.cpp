// Reports when a program's tray icon has docked: a window whose WM_CLASS instance is the given name shown
// (viewable) among the tray's own windows. Watches the tray's windows for changes instead of polling, so
// that the watching costs the X server nothing while it waits; unlike `xdotool search --onlyvisible`,
// which walks and asks every window of the screen on every try.
// Usage: krv_bench_docked INSTANCE [SECONDS]
//   prints "ready" once it watches, then "docked <ns since the epoch>" (or "timeout") and ends.
// Also: krv_bench_docked --managed COUNT PREFIX [SECONDS]
//   waits the same way until the window manager lists COUNT windows whose title starts with PREFIX, and
//   prints "managed <ns since the epoch>".
// And: krv_bench_docked --tray [SECONDS]
//   waits until a tray owns the selection _NET_SYSTEM_TRAY_S0 (it announces that to the root), and prints
//   "tray <ns since the epoch>".
#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/x11/xcb_reply.h"

namespace {

using krv::test::x11::take_reply;
using krv::test::x11::XcbReply;

struct Watch {
    xcb_connection_t* c;
    xcb_window_t root;
    xcb_atom_t selection;
    std::string instance;

    // The tray's windows: the root's children (and openbox's frames' children) made by the client that
    // owns the tray selection; the icons are embedded somewhere below them.
    std::vector<xcb_window_t> tray_windows() {
        auto owner =
            take_reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
        if (!owner || owner->owner == XCB_NONE) return {};
        const std::uint32_t client_bits = ~xcb_get_setup(c)->resource_id_mask;
        const auto same_client = [&](xcb_window_t w) {
            return (w & client_bits) == (owner->owner & client_bits);
        };
        std::vector<xcb_window_t> found;
        auto top = take_reply(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (!top) return {};
        const xcb_window_t* children = xcb_query_tree_children(top.get());
        const int count = xcb_query_tree_children_length(top.get());
        std::vector<xcb_query_tree_cookie_t> frames;
        for (int i = 0; i < count; ++i) {
            if (same_client(children[i])) found.push_back(children[i]);
            frames.push_back(xcb_query_tree(c, children[i]));
        }
        for (auto cookie : frames) {
            auto frame = take_reply(xcb_query_tree_reply(c, cookie, nullptr));
            if (!frame) continue;
            const xcb_window_t* inner = xcb_query_tree_children(frame.get());
            for (int j = 0; j < xcb_query_tree_children_length(frame.get()); ++j) {
                if (same_client(inner[j])) found.push_back(inner[j]);
            }
        }
        return found;
    }

    bool has_tray() {
        auto owner = take_reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
        return owner && owner->owner != XCB_NONE;
    }

    // Walks below the tray's windows, asks to hear of changes in each, and says whether the icon is shown.
    bool docked() {
        std::vector<xcb_window_t> level = tray_windows();
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        bool found = false;
        while (!level.empty()) {
            std::vector<xcb_query_tree_cookie_t> trees;
            std::vector<xcb_get_property_cookie_t> classes;
            std::vector<xcb_get_window_attributes_cookie_t> attributes;
            for (xcb_window_t w : level) {
                xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
                trees.push_back(xcb_query_tree(c, w));
                classes.push_back(xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64));
                attributes.push_back(xcb_get_window_attributes(c, w));
            }
            std::vector<xcb_window_t> next;
            for (std::size_t i = 0; i < level.size(); ++i) {
                auto tree = take_reply(xcb_query_tree_reply(c, trees[i], nullptr));
                auto wm_class = take_reply(xcb_get_property_reply(c, classes[i], nullptr));
                auto attrs = take_reply(xcb_get_window_attributes_reply(c, attributes[i], nullptr));
                if (wm_class) {
                    const auto* value = static_cast<const char*>(xcb_get_property_value(wm_class.get()));
                    const std::string names(value, value + xcb_get_property_value_length(wm_class.get()));
                    if (names.substr(0, names.find('\0')) == instance && attrs &&
                        attrs->map_state == XCB_MAP_STATE_VIEWABLE)
                        found = true;
                }
                if (tree) {
                    const xcb_window_t* children = xcb_query_tree_children(tree.get());
                    next.insert(next.end(), children, children + xcb_query_tree_children_length(tree.get()));
                }
            }
            level = std::move(next);
        }
        xcb_flush(c);
        return found;
    }
};

// The window manager's list of the windows it manages, and how many of them bear a title that starts with
// `prefix`.
int managed_with_prefix(xcb_connection_t* c, xcb_window_t root, xcb_atom_t client_list,
                        xcb_atom_t net_wm_name, const std::string& prefix) {
    auto list = take_reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, client_list, XCB_ATOM_WINDOW, 0, 1u << 16), nullptr));
    if (!list) return 0;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / 4;
    // Whichever the program sets: _NET_WM_NAME (GTK) or WM_NAME alone (xterm).
    std::vector<xcb_get_property_cookie_t> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(xcb_get_property(c, 0, windows[i], net_wm_name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256));
        names.push_back(
            xcb_get_property(c, 0, windows[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256));
    }
    int matching = 0;
    bool counted = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i % 2 == 0) counted = false;
        auto name = take_reply(xcb_get_property_reply(c, names[i], nullptr));
        if (!name || counted) continue;
        const auto* value = static_cast<const char*>(xcb_get_property_value(name.get()));
        const std::string title(value, value + xcb_get_property_value_length(name.get()));
        if (!title.empty() && title.compare(0, prefix.size(), prefix) == 0) {
            ++matching;
            counted = true;
        }
    }
    return matching;
}

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    auto reply = take_reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

}  // namespace

int main(int argc, char** argv) {
    const bool managed_mode = argc >= 4 && std::string(argv[1]) == "--managed";
    const bool tray_mode = argc >= 2 && std::string(argv[1]) == "--tray";
    if (argc < 2 || (std::string(argv[1]) == "--managed" && !managed_mode)) {
        std::fprintf(stderr,
                     "usage: %s INSTANCE [SECONDS] | --managed COUNT PREFIX [SECONDS] | --tray [SECONDS]\n",
                     argv[0]);
        return 2;
    }
    const int seconds_arg = managed_mode ? 4 : 2;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::seconds(argc > seconds_arg ? std::atoi(argv[seconds_arg]) : 60);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The root's children come and go as the tray starts or a frame is made; its properties change as the
    // manager lists windows; a new tray announces itself to it (a MANAGER client message).
    const std::uint32_t root_mask =
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &root_mask);
    Watch watch{c, root, intern(c, "_NET_SYSTEM_TRAY_S0"), argv[1]};
    const xcb_atom_t client_list = intern(c, "_NET_CLIENT_LIST");
    const xcb_atom_t net_wm_name = intern(c, "_NET_WM_NAME");
    const int wanted = managed_mode ? std::atoi(argv[2]) : 0;
    const std::string prefix = managed_mode ? argv[3] : "";
    const auto check = [&] {
        if (tray_mode) return watch.has_tray();
        return managed_mode ? managed_with_prefix(c, root, client_list, net_wm_name, prefix) >= wanted
                            : watch.docked();
    };
    bool done = check();
    std::printf("ready\n");
    std::fflush(stdout);
    while (!done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            std::printf("timeout\n");
            return 1;
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        bool any = false;
        while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            any = true;
        }
        if (xcb_connection_has_error(c) != 0) return 1;
        if (any) done = check();
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::printf("%s %lld\n",
                tray_mode      ? "tray"
                : managed_mode ? "managed"
                               : "docked",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    xcb_disconnect(c);
    return 0;
}
