// A small X client whose windows the tests control: it opens windows with a given title, class,
// owner, geometry and pid property, minimises them, renames and closes them, and reports the key
// and focus events its windows receive.
//
// Commands arrive on stdin, one per line, fields separated by tabs; a field writes backslash, tab
// and newline as \\, \t and \n. Every command is answered by one line ("ok ...", or "error <text>")
// after a round trip to the server, so that the change has reached the server when the answer is read:
//   open <title> <class> <x> <y> <width> <height> <owner|0> <pid: self|none|number> [options]
//        -> "ok <window id>"; options: "legacy" sets only WM_NAME (in ISO 8859-1), not _NET_WM_NAME;
//        "machine=<host>" sets WM_CLIENT_MACHINE (as a client of another host would);
//        "steps=<w>x<h>" sets resize increments, as a terminal does for its character cell
//   title <window> <title>     minimize <window>     close <window>     sync     quit
// Events are reported as they come, each on its own line:
//   key <window> press|release <keycode> <state>     focus <window>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "support/line_fields.h"
#include "support/x11/xcb_reply.h"

namespace {

using krv::test::x11::take_reply;
using krv::test::x11::XcbReply;

xcb_connection_t* conn = nullptr;
xcb_screen_t* screen = nullptr;
xcb_atom_t utf8_string, net_wm_name, net_wm_pid, wm_change_state;

xcb_atom_t atom(const char* name) {
    const auto r = take_reply(xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : XCB_NONE;
}

void set_property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, int format, std::uint32_t count,
                  const void* data) {
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, property, type, static_cast<std::uint8_t>(format),
                        count, data);
}

// The ISO 8859-1 bytes of a UTF-8 text (code points above 255 become '?'), as old clients write WM_NAME.
std::string to_latin1(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += utf8[i++];
        } else if ((b & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            const unsigned cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            out += cp < 256 ? static_cast<char>(cp) : '?';
            i += 2;
        } else {
            out += '?';
            i += (b & 0xF0) == 0xE0 ? 3 : 4;
        }
    }
    return out;
}

void set_title(xcb_window_t w, const std::string& title, bool legacy) {
    if (legacy) {
        const std::string latin1 = to_latin1(title);
        xcb_delete_property(conn, w, net_wm_name);
        set_property(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(latin1.size()),
                     latin1.data());
        return;
    }
    set_property(w, net_wm_name, utf8_string, 8, static_cast<std::uint32_t>(title.size()), title.data());
    set_property(w, XCB_ATOM_WM_NAME, utf8_string, 8, static_cast<std::uint32_t>(title.size()), title.data());
}

// A round trip: the server has handled everything sent before it returns.
bool round_trip() {
    const auto r = take_reply(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    return r != nullptr;
}

std::string open_window(const std::vector<std::string>& f) {
    if (f.size() < 9) return "error open needs 8 fields";
    const xcb_window_t w = xcb_generate_id(conn);
    const std::uint32_t values[] = {screen->white_pixel,
                                    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                        XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    const auto width = static_cast<std::uint16_t>(std::stoi(f[5]));
    const auto height = static_cast<std::uint16_t>(std::stoi(f[6]));
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, screen->root, static_cast<std::int16_t>(std::stoi(f[3])),
                      static_cast<std::int16_t>(std::stoi(f[4])), width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    bool legacy = false;
    int step_w = 0;
    int step_h = 0;
    for (std::size_t i = 9; i < f.size(); ++i) {
        if (f[i] == "legacy") legacy = true;
        if (f[i].rfind("steps=", 0) == 0) {
            step_w = std::stoi(f[i].substr(6));
            step_h = std::stoi(f[i].substr(f[i].find('x') + 1));
        }
        if (f[i].rfind("machine=", 0) == 0) {
            const std::string host = f[i].substr(8);
            set_property(w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                         static_cast<std::uint32_t>(host.size()), host.data());
        }
    }
    set_title(w, f[1], legacy);
    const std::string wm_class = f[2] + '\0' + f[2] + '\0';
    set_property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(wm_class.size()),
                 wm_class.data());
    const auto owner = static_cast<xcb_window_t>(std::stoul(f[7], nullptr, 0));
    if (owner != 0) set_property(w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
    if (f[8] != "none") {
        const std::uint32_t pid = f[8] == "self" ? static_cast<std::uint32_t>(::getpid())
                                                 : static_cast<std::uint32_t>(std::stoul(f[8]));
        set_property(w, net_wm_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    // Ask the window manager to keep the requested position rather than place the window itself.
    xcb_size_hints_t hints{};
    xcb_icccm_size_hints_set_position(&hints, 1, std::stoi(f[3]), std::stoi(f[4]));
    xcb_icccm_size_hints_set_size(&hints, 1, width, height);
    if (step_w > 0 && step_h > 0) {
        xcb_icccm_size_hints_set_resize_inc(&hints, step_w, step_h);
        xcb_icccm_size_hints_set_base_size(&hints, width % step_w, height % step_h);
    }
    xcb_icccm_set_wm_normal_hints(conn, w, &hints);
    xcb_icccm_wm_hints_t wm_hints{};
    xcb_icccm_wm_hints_set_input(&wm_hints, 1);
    xcb_icccm_wm_hints_set_normal(&wm_hints);
    xcb_icccm_set_wm_hints(conn, w, &wm_hints);
    xcb_map_window(conn, w);
    return "ok " + std::to_string(w);
}

std::string run(const std::vector<std::string>& f) {
    if (f.empty()) return "error empty command";
    const std::string& cmd = f[0];
    if (cmd == "open") return open_window(f);
    if (cmd == "sync") return "ok";
    if (f.size() < 2) return "error " + cmd + " needs a window";
    const auto w = static_cast<xcb_window_t>(std::stoul(f[1], nullptr, 0));
    if (cmd == "title" && f.size() >= 3) {
        set_title(w, f[2], f.size() > 3 && f[3] == "legacy");
    } else if (cmd == "minimize") {
        // ICCCM 4.1.4: WM_CHANGE_STATE with IconicState, sent to the root.
        const xcb_client_message_event_t ev =
            krv::test::x11::client_message(w, wm_change_state, {XCB_ICCCM_WM_STATE_ICONIC});
        xcb_send_event(conn, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    } else if (cmd == "close") {
        xcb_destroy_window(conn, w);
    } else {
        return "error unknown command " + cmd;
    }
    return "ok";
}

void report_event(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7F) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            const auto& e = reinterpret_cast<const xcb_key_press_event_t&>(event);
            std::cout << "key " << e.event
                      << ((event.response_type & 0x7F) == XCB_KEY_PRESS ? " press " : " release ")
                      << int{e.detail} << ' ' << e.state << '\n';
            break;
        }
        case XCB_FOCUS_IN: {
            const auto& e = reinterpret_cast<const xcb_focus_in_event_t&>(event);
            if (e.mode == XCB_NOTIFY_MODE_NORMAL || e.mode == XCB_NOTIFY_MODE_WHILE_GRABBED) {
                std::cout << "focus " << e.event << '\n';
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

int main() {
    conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) {
        std::cerr << "krv_test_client: cannot connect to $DISPLAY\n";
        return 2;
    }
    screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    utf8_string = atom("UTF8_STRING");
    net_wm_name = atom("_NET_WM_NAME");
    net_wm_pid = atom("_NET_WM_PID");
    wm_change_state = atom("WM_CHANGE_STATE");
    std::cout << "ready " << ::getpid() << std::endl;

    std::string pending;
    for (;;) {
        while (XcbReply<xcb_generic_event_t> e{xcb_poll_for_event(conn)}) {
            if (e->response_type != 0) report_event(*e);
        }
        std::cout.flush();
        if (xcb_connection_has_error(conn)) return 3;
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(conn), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) return 0;
        pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (line == "quit") return 0;
            std::string answer;
            try {
                answer = run(krv::test::split_fields(line));
            } catch (const std::exception& e) {
                answer = std::string("error ") + e.what();
            }
            if (!round_trip()) answer = "error the X connection broke";
            // Events read during the round trip come before the answer.
            while (XcbReply<xcb_generic_event_t> e{xcb_poll_for_event(conn)}) {
                if (e->response_type != 0) report_event(*e);
            }
            std::cout << answer << std::endl;
        }
    }
}
