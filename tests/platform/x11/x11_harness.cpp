// The X11 harness: opening client windows at exact frames, key names, hotkeys held by other clients.
#include "x11_harness.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "support/wait.h"
#include "support/x11/xcb_reply.h"

namespace krv::x11test {

using test::x11::XcbReply;

// Covers F1 to F24, digits, letters and the eight keys listed in the switch; any other virtual key
// throws std::invalid_argument. The pair serves two routes to the same key: press_hotkey sends the
// name through xdotool, while hold_hotkey_elsewhere looks up a keycode from the symbol.
KeyName key_name(std::uint32_t vk) {
    // Both ranges are contiguous, so one offset serves name and symbol: 0x70 gives "F1" and
    // 0xFFBE, 0x87 gives "F24" and 0xFFD5.
    if (vk >= 0x70 && vk <= 0x87) return {"F" + std::to_string(vk - 0x70 + 1), 0xFFBE + (vk - 0x70)};
    if (vk >= '0' && vk <= '9') return {std::string(1, static_cast<char>(vk)), vk};
    if (vk >= 'A' && vk <= 'Z') {
        // The lower-case symbol is the unshifted one: 'A' (0x41) becomes "a" with 0x61. An
        // upper-case name would make xdotool add Shift to the combination.
        const char lower = static_cast<char>(vk - 'A' + 'a');
        return {std::string(1, lower), static_cast<std::uint32_t>(lower)};
    }
    switch (vk) {
        case 0x09:
            return {"Tab", 0xFF09};
        case 0x20:
            return {"space", 0x20};
        case 0x0D:
            return {"Return", 0xFF0D};
        case 0x1B:
            return {"Escape", 0xFF1B};
        case 0x25:
            return {"Left", 0xFF51};
        case 0x26:
            return {"Up", 0xFF52};
        case 0x27:
            return {"Right", 0xFF53};
        case 0x28:
            return {"Down", 0xFF54};
        default:
            throw std::invalid_argument("no key name for virtual key " + std::to_string(vk));
    }
}

// The session must come up first, because the backend connects to its display name. The member
// order in the class guarantees this, and also that the backend is destroyed before the session it
// is connected to.
X11Harness::X11Harness(test::x11::SessionOptions options, platform::x11::X11Options backend_options)
    : session_(options),
      platform_(platform::x11::make_x11_platform(session_.display().c_str(), backend_options)) {}

// Translating the window's own (0, 0) to the root gives the client area's corner; the frame
// extents then push each edge outwards. A 300x200 client at (104, 130) with extents 4, 4, 30, 4
// gives left 100, top 100, right 408, bottom 334. Throws if either request gets no reply.
platform::Rect X11Harness::frame_of(platform::Hwnd hwnd) {
    xcb_connection_t* c = session_.connection();
    const auto w = static_cast<xcb_window_t>(hwnd);
    XcbReply<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, session_.root(), 0, 0), nullptr));
    XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    if (!t || !g) throw std::runtime_error("frame_of: no such window");
    std::vector<std::uint32_t> e = session_.cardinals(w, "_NET_FRAME_EXTENTS");
    // Padding with zeros keeps the four indexes valid; a window with no extents then has a frame
    // equal to its client area.
    e.resize(4, 0);
    return platform::Rect{t->dst_x - static_cast<int>(e[0]), t->dst_y - static_cast<int>(e[2]),
                          t->dst_x + g->width + static_cast<int>(e[1]),
                          t->dst_y + g->height + static_cast<int>(e[3])};
}

platform::Hwnd X11Harness::open_client_window(const test::x11::ClientWindow& desc) {
    return session_.client().open(desc);
}

// The requested rectangle is the outer frame, while the client is given a client-area size, so the
// extents come off first: a 400x300 frame with extents 4, 4, 30, 4 needs a 392x266 client. The
// position is passed unchanged, as the frame's corner.
platform::Hwnd X11Harness::open_window(const contract::TestWindow& desc) {
    test::x11::ClientWindow w;
    w.title = desc.title;
    w.class_name = desc.class_name;
    w.owner = static_cast<std::uint32_t>(desc.owner);
    w.x = desc.rect.left;
    w.y = desc.rect.top;
    // Until the extents are learnt they count as zero, so the first window's client area gets the
    // full frame size.
    const std::array<int, 4> e = extents_.value_or(std::array<int, 4>{0, 0, 0, 0});
    w.width = desc.rect.width() - e[0] - e[1];
    w.height = desc.rect.height() - e[2] - e[3];
    const platform::Hwnd hwnd = open_client_window(w);
    if (!extents_) {
        // The first window tells the decoration size; this one is re-opened at the right size.
        std::vector<std::uint32_t> got =
            session_.cardinals(static_cast<xcb_window_t>(hwnd), "_NET_FRAME_EXTENTS");
        got.resize(4, 0);
        extents_ = std::array<int, 4>{static_cast<int>(got[0]), static_cast<int>(got[1]),
                                      static_cast<int>(got[2]), static_cast<int>(got[3])};
        // With no decoration the first window already has the right size and is kept.
        if (*extents_ != std::array<int, 4>{0, 0, 0, 0}) {
            close_window(hwnd);
            // Recurses once at most: extents_ is set by now, so the second pass skips this block.
            return open_window(desc);
        }
    }
    // Compares the whole rectangle, so a wrong size fails here as well as a wrong position.
    if (frame_of(hwnd) != desc.rect)
        throw std::runtime_error("open_window: the window manager moved the window");
    return hwnd;
}

void X11Harness::close_window(platform::Hwnd hwnd) {
    session_.client().close(static_cast<std::uint32_t>(hwnd));
}

void X11Harness::minimize_window(platform::Hwnd hwnd) {
    session_.client().minimize(static_cast<std::uint32_t>(hwnd));
}

void X11Harness::set_title(platform::Hwnd hwnd, const std::string& title) {
    session_.client().set_title(static_cast<std::uint32_t>(hwnd), title);
}

// The window manager keeps this property on the root window; if it can't be read, the result is
// kNoWindow.
platform::Hwnd X11Harness::active_window() {
    return session_.cardinal(session_.root(), "_NET_ACTIVE_WINDOW").value_or(platform::kNoWindow);
}

platform::ProcessId X11Harness::expected_pid() {
    return static_cast<platform::ProcessId>(session_.client().pid());
}

std::string X11Harness::expected_image_path() {
    return session_.client().image_path();
}

// The keys stay down after xdotool exits, so a call with down set needs a later one with the same
// flags and down false. Control and Shift together are sent as "ctrl+shift".
void X11Harness::set_modifiers_held(std::uint32_t modifiers, bool down) {
    std::string keys;
    const auto add = [&](std::uint32_t flag, const char* name) {
        if (!(modifiers & flag)) return;
        if (!keys.empty()) keys += '+';
        keys += name;
    };
    add(platform::mod::kControl, "ctrl");
    add(platform::mod::kAlt, "alt");
    add(platform::mod::kShift, "shift");
    add(platform::mod::kWin, "super");
    // An empty set is valid and does nothing; xdotool would have no key to act on.
    if (keys.empty()) return;
    const char* verb = down ? "keydown" : "keyup";
    const test::x11::CommandResult r = session_.run({"xdotool", verb, keys});
    if (r.exit_code != 0)
        throw std::runtime_error(std::string("xdotool ") + verb + " " + keys + ": " + r.output);
}

// Returns everything recorded for the window so far, so count is a running total and not a number
// of new presses. If the deadline passes first, the shorter list is returned without an error.
std::vector<contract::KeyPress> X11Harness::key_presses(platform::Hwnd hwnd, std::size_t count) {
    xcb_connection_t* c = session_.connection();
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> syms(xcb_key_symbols_alloc(c),
                                                                             &xcb_key_symbols_free);
    // The client reports "key <window> press <keycode> <state>"; the key symbol names the virtual key.
    const auto virtual_key = [&](xcb_keycode_t code) -> std::optional<std::uint32_t> {
        // Column 0 is the symbol without modifiers, so a press with Shift held still yields 'a',
        // which becomes 0x41 below.
        const xcb_keysym_t sym = xcb_key_symbols_get_keysym(syms.get(), code, 0);
        if (sym >= '0' && sym <= '9') return sym;
        if (sym >= 'a' && sym <= 'z') return sym - 'a' + 'A';
        if (sym == 0xFF09) return platform::vk::kTab;
        return std::nullopt;  // a modifier, or a key the cases do not send
    };
    // This reference stays valid while the loop adds entries for other windows, since std::map
    // doesn't move its elements on insertion.
    std::vector<contract::KeyPress>& presses = key_presses_[hwnd];
    // Fixed once for the whole call, so unrelated events can't prolong the wait.
    const auto until = test::deadline();
    while (presses.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const std::optional<std::string> e = session_.client().next_event(left);
        if (!e) break;
        std::istringstream in(*e);
        std::string kind, action;
        std::uint64_t window = 0;
        unsigned code = 0, state = 0;
        if (!(in >> kind >> window >> action >> code >> state) || kind != "key" || action != "press")
            continue;
        const std::optional<std::uint32_t> vk = virtual_key(static_cast<xcb_keycode_t>(code));
        if (!vk) continue;
        // Other state bits, such as Caps Lock, are ignored: a state of 5 (Shift 1 plus Control 4)
        // gives kControl and kShift.
        std::uint32_t modifiers = 0;
        if (state & XCB_MOD_MASK_CONTROL) modifiers |= platform::mod::kControl;
        if (state & XCB_MOD_MASK_1) modifiers |= platform::mod::kAlt;
        if (state & XCB_MOD_MASK_SHIFT) modifiers |= platform::mod::kShift;
        if (state & XCB_MOD_MASK_4) modifiers |= platform::mod::kWin;
        // Filed under the window named in the event, not hwnd, so presses read while waiting for
        // one window are kept for a later call about another.
        key_presses_[window].push_back({*vk, modifiers});
    }
    return presses;
}

// X lets one client at a time grab a given key and modifier set on a window, so while this grab
// lasts, the same grab by another client is refused.
void X11Harness::hold_hotkey_elsewhere(std::uint32_t modifiers, std::uint32_t virtual_key) {
    // The session's own connection is a client of its own, apart from the backend's.
    xcb_connection_t* c = session_.connection();
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> syms(xcb_key_symbols_alloc(c),
                                                                             &xcb_key_symbols_free);
    XcbReply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(syms.get(), key_name(virtual_key).keysym));
    // The keycode list ends with 0, so a leading 0 means the current keyboard mapping has no key
    // for this symbol.
    if (!codes || codes.get()[0] == 0) throw std::runtime_error("hold_hotkey_elsewhere: no keycode");
    std::uint16_t mask = 0;
    if (modifiers & platform::mod::kAlt) mask |= XCB_MOD_MASK_1;
    if (modifiers & platform::mod::kControl) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & platform::mod::kShift) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & platform::mod::kWin) mask |= XCB_MOD_MASK_4;
    // Waiting for the check means the server has handled the grab before this returns; a null
    // error is success.
    XcbReply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_grab_key_checked(c, 1, session_.root(), mask, codes.get()[0],
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    if (error) throw std::runtime_error("hold_hotkey_elsewhere: the grab failed");
}

// Sends a full press and release, unlike set_modifiers_held. Control and Shift with virtual key
// 'A' become "ctrl+shift+a".
void X11Harness::press_hotkey(std::uint32_t modifiers, std::uint32_t virtual_key) {
    std::string combo;
    if (modifiers & platform::mod::kControl) combo += "ctrl+";
    if (modifiers & platform::mod::kAlt) combo += "alt+";
    if (modifiers & platform::mod::kShift) combo += "shift+";
    if (modifiers & platform::mod::kWin) combo += "super+";
    combo += key_name(virtual_key).xdotool;
    const test::x11::CommandResult r = session_.run({"xdotool", "key", combo});
    if (r.exit_code != 0) throw std::runtime_error("xdotool key " + combo + ": " + r.output);
}

// Only ever raises the number of desktops; a session that already has enough is left alone.
void X11Harness::ensure_desktops(int count) {
    if (session_.desktop_count() < count) session_.set_desktop_count(count);
}

void X11Harness::set_screen_size(platform::Size size) {
    session_.set_screen_size(size.width, size.height);
}

}  // namespace krv::x11test
