// The window API on X11: queries, the batch listing, changes through the window manager, keys and screens.
#include "platform/x11/x11_api.h"

#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include "platform/linux/process.h"
#include "platform/x11/keys.h"
#include "platform/x11/properties.h"

namespace krv::platform::x11 {

namespace {

using Lock = ApiCore::Lock;
using PropertyReply = ApiCore::PropertyReply;

bool listed(const std::vector<std::uint32_t>& ids, xcb_window_t w) {
    return std::find(ids.begin(), ids.end(), w) != ids.end();
}

}  // namespace

// ---- enumeration and queries ----

std::vector<xcb_window_t> X11Api::stacking_bottom_to_top_locked(const char* call) {
    // Sends and waits in one step; the caller holds the core's lock.
    auto r = core_.property_locked(
        call, core_.request_property_locked(core_.root(), core_.atoms()._NET_CLIENT_LIST_STACKING,
                                            XCB_ATOM_WINDOW));
    // An absent property has type NONE. A manager without windows has the property with no values,
    // which gives an empty list and no error.
    if (r->type == XCB_NONE) throw SystemError(call, "no _NET_CLIENT_LIST_STACKING: no EWMH window manager");
    std::vector<std::uint32_t> ids = cardinals(r.get());
    return {ids.begin(), ids.end()};
}

// Visits a copy of the stack from its end, so the topmost window comes first. A window may have
// closed by the time it is visited.
void X11Api::enum_windows(const std::function<bool(Hwnd)>& visit) {
    std::vector<xcb_window_t> stack;
    {
        Lock lock = core_.lock();
        stack = stacking_bottom_to_top_locked("enum_windows");
    }
    // The callback runs unlocked: it usually queries the windows it is given.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (!visit(*it)) break;
    }
}

bool X11Api::is_window(Hwnd hwnd) {
    // Hwnd can hold more than an X id. Without the range test the cast below would cut a large
    // value down to some other window's id.
    if (hwnd == kNoWindow || hwnd > std::numeric_limits<xcb_window_t>::max()) return false;
    Lock lock = core_.lock();
    Connection& conn = core_.conn_locked();
    auto cookie = conn.sent(xcb_get_window_attributes(conn.get(), static_cast<xcb_window_t>(hwnd)));
    // No call name is passed, so an X error gives null, and thus false, instead of an exception.
    return conn.try_reply(cookie, xcb_get_window_attributes_reply) != nullptr;
}

bool X11Api::is_window_visible(Hwnd hwnd) {
    const char* call = "is_window_visible";
    auto [lock, w] = core_.enter(call, hwnd);
    Connection& conn = core_.conn_locked();
    // The three requests go out before the first reply is awaited, so they share one wait.
    auto attrs = conn.sent(xcb_get_window_attributes(conn.get(), w));
    auto state = core_.request_property_locked(w, conn.wm_state(), conn.wm_state(), 2);
    auto clients =
        core_.request_property_locked(core_.root(), core_.atoms()._NET_CLIENT_LIST, XCB_ATOM_WINDOW);
    // The reply is dropped; it is collected so that a window which no longer exists throws here.
    conn.reply(call, attrs, xcb_get_window_attributes_reply);
    auto state_reply = core_.property_locked(call, state);
    // A window outside the manager's list, such as a popup menu that bypasses it, is not visible
    // whatever its WM_STATE says.
    const bool managed = listed(cardinals(core_.property_locked(call, clients).get()), w);
    return visible_from(managed, state_reply.get());
}

bool X11Api::iconic_locked(const char* call, xcb_window_t w) {
    const xcb_ewmh_connection_t& atoms = core_.atoms();
    // The four requests are sent before any reply is read. That matters because show_window calls
    // this repeatedly while it waits.
    auto net_state = core_.request_property_locked(w, atoms._NET_WM_STATE, XCB_ATOM_ATOM, 64);
    auto state =
        core_.request_property_locked(w, core_.conn_locked().wm_state(), core_.conn_locked().wm_state(), 2);
    auto desktop = core_.request_property_locked(w, atoms._NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1);
    auto current =
        core_.request_property_locked(core_.root(), atoms._NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL, 1);
    auto net_state_reply = core_.property_locked(call, net_state);
    auto state_reply = core_.property_locked(call, state);
    auto desktop_reply = core_.property_locked(call, desktop);
    // The current desktop is read from the root; nullopt, when the manager sets none, makes
    // iconic_from take the window's desktop as shown.
    const std::optional<std::uint32_t> shown = cardinal(core_.property_locked(call, current).get());
    return iconic_from(atoms, net_state_reply.get(), state_reply.get(), desktop_reply.get(), shown);
}

bool X11Api::is_iconic(Hwnd hwnd) {
    const char* call = "is_iconic";
    auto [lock, w] = core_.enter(call, hwnd);
    return iconic_locked(call, w);
}

bool X11Api::is_shell_window(Hwnd hwnd) {
    const char* call = "is_shell_window";
    auto [lock, w] = core_.enter(call, hwnd);
    auto reply = core_.property_locked(
        call, core_.request_property_locked(w, core_.atoms()._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 64));
    return shell_type_from(core_.atoms(), reply.get());
}

Hwnd X11Api::get_parent(Hwnd hwnd) {
    const char* call = "get_parent";
    auto [lock, w] = core_.enter(call, hwnd);
    // WM_TRANSIENT_FOR is the window a dialog belongs to, the nearest X11 has to an owner. The X
    // parent would be no use, since it is often the manager's frame.
    auto r = core_.property_locked(
        call, core_.request_property_locked(w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1));
    return cardinal(r.get()).value_or(0);
}

std::string X11Api::get_window_text(Hwnd hwnd) {
    const char* call = "get_window_text";
    auto [lock, w] = core_.enter(call, hwnd);
    // Both at once: one wait, whichever the window sets.
    auto net_name = core_.request_property_locked(w, core_.atoms()._NET_WM_NAME, core_.atoms().UTF8_STRING);
    // Any type is accepted because clients store WM_NAME as UTF8_STRING, STRING or otherwise;
    // title_from picks the decoding by the type in the reply.
    auto name = core_.request_property_locked(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
    auto net_reply = core_.property_locked(call, net_name);
    auto reply = core_.property_locked(call, name);
    return title_from(core_.atoms(), net_reply.get(), reply.get());
}

std::string X11Api::get_class_name(Hwnd hwnd) {
    const char* call = "get_class_name";
    auto [lock, w] = core_.enter(call, hwnd);
    auto r =
        core_.property_locked(call, core_.request_property_locked(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING));
    return class_from(r.get());
}

ProcessId X11Api::get_window_process_id(Hwnd hwnd) {
    const char* call = "get_window_process_id";
    auto [lock, w] = core_.enter(call, hwnd);
    // The pid means something only together with the client's host, so both are fetched in one
    // batch and pid_from weighs them, throwing when the pid is unset or foreign.
    auto pid = core_.request_property_locked(w, core_.conn_locked().net_wm_pid(), XCB_ATOM_CARDINAL, 1);
    auto machine = core_.request_property_locked(w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING);
    auto pid_reply = core_.property_locked(call, pid);
    auto machine_reply = core_.property_locked(call, machine);
    return pid_from(call, pid_reply.get(), machine_reply.get(), core_.host_name());
}

std::string X11Api::get_process_image_path(ProcessId pid) {
    return linux_os::read_image_path(pid);
}

Rect X11Api::window_rect_locked(const char* call, xcb_window_t w) {
    Connection& conn = core_.conn_locked();
    // Translating the client's (0, 0) to the root gives its place on the screen. The x and y of
    // GetGeometry would not do: they are relative to the parent, which may be the manager's frame.
    auto translate = conn.sent(xcb_translate_coordinates(conn.get(), w, core_.root(), 0, 0));
    auto geometry = conn.sent(xcb_get_geometry(conn.get(), w));
    auto extents = core_.request_property_locked(w, core_.atoms()._NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL, 4);
    auto t = conn.reply(call, translate, xcb_translate_coordinates_reply);
    auto g = conn.reply(call, geometry, xcb_get_geometry_reply);
    // The extents reply is a temporary that lives until outer_rect has returned its Rect by value.
    return outer_rect(*t, *g, core_.property_locked(call, extents).get());
}

Rect X11Api::get_window_rect(Hwnd hwnd) {
    const char* call = "get_window_rect";
    auto [lock, w] = core_.enter(call, hwnd);
    return window_rect_locked(call, w);
}

// ---- changes ----

bool X11Api::activate(Lock& lock, const char* call, xcb_window_t w) {
    xcb_ewmh_request_change_active_window(core_.ewmh_locked(), core_.screen_locked(), w,
                                          XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, XCB_NONE);
    const xcb_atom_t active = core_.atoms()._NET_ACTIVE_WINDOW;
    // The window may be active already while the manager still has a focus change of its own to make
    // (a window mapped a moment ago): only once it has answered the request does "active" mean ours.
    if (!core_.wait_for_answer(lock, core_.send_barrier_locked())) return false;
    // It reports the activation once the focus has arrived.
    return core_.wait_until(lock, [&] { return core_.root_cardinal_locked(call, active) == w; });
}

void X11Api::set_window_pos(Hwnd hwnd, int x, int y, int cx, int cy, unsigned flags) {
    const char* call = "set_window_pos";
    auto [lock, w] = core_.enter(call, hwnd);
    const xcb_ewmh_connection_t& atoms = core_.atoms();
    const bool move = !(flags & swp::kNoMove);
    const bool size = !(flags & swp::kNoSize);
    const bool raise = !(flags & swp::kNoZOrder);
    bool activating = !(flags & swp::kNoActivate);

    // One wait for what the request needs; it also fails for a window that does not exist.
    auto extents_cookie = core_.request_property_locked(w, atoms._NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL, 4);
    std::optional<xcb_get_property_cookie_t> net_state, wm_state, desktop, current;
    if (activating) {
        net_state = core_.request_property_locked(w, atoms._NET_WM_STATE, XCB_ATOM_ATOM, 64);
        wm_state = core_.request_property_locked(w, core_.conn_locked().wm_state(),
                                                 core_.conn_locked().wm_state(), 2);
        desktop = core_.request_property_locked(w, atoms._NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1);
        current =
            core_.request_property_locked(core_.root(), atoms._NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL, 1);
    }
    const std::vector<int> e = frame_extents(core_.property_locked(call, extents_cookie).get());
    if (activating) {
        auto net_state_reply = core_.property_locked(call, *net_state);
        auto wm_state_reply = core_.property_locked(call, *wm_state);
        auto desktop_reply = core_.property_locked(call, *desktop);
        const std::optional<std::uint32_t> on = cardinal(desktop_reply.get());
        const std::optional<std::uint32_t> shown = cardinal(core_.property_locked(call, *current).get());
        // SetWindowPos activates a window without un-minimising it or showing its desktop; on X11 the
        // manager would do both (or only mark the window), so such a window is not activated.
        const bool on_shown_desktop = !on || !shown || *on == kAllDesktops || *on == *shown;
        activating = on_shown_desktop && !iconic_from(atoms, net_state_reply.get(), wm_state_reply.get(),
                                                      desktop_reply.get(), shown);
    }
    if (!move && !size && !activating && !raise) return;

    if (move || size) request_move_resize_locked(w, e, x, y, cx, cy, move, size);
    // Without a z-order partner the window goes to the top (HWND_TOP); activating raises it as well.
    if (raise && !activating) {
        xcb_ewmh_request_restack_window(core_.ewmh_locked(), core_.screen_locked(), w, XCB_NONE,
                                        XCB_STACK_MODE_ABOVE);
    }
    // The manager may bound the rectangle (resize steps, screen edges): the call ends when it has
    // acted, with the window where it put it, as SetWindowPos does.
    core_.wait_for_answer(lock, core_.send_barrier_locked());
    if (activating) activate(lock, call, w);
}

void X11Api::request_move_resize_locked(xcb_window_t w, const std::vector<int>& e, int x, int y, int cx,
                                        int cy, bool move, bool size) {
    // The manager takes the frame's corner and the client's size (NorthWest gravity), so the outer size
    // loses the frame extents here and gets them back when read.
    const int client_w = std::max(1, cx - e[0] - e[1]);
    const int client_h = std::max(1, cy - e[2] - e[3]);
    int which = 0;
    if (move) which |= XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y;
    if (size) which |= XCB_EWMH_MOVERESIZE_WINDOW_WIDTH | XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT;
    xcb_ewmh_request_moveresize_window(
        core_.ewmh_locked(), core_.screen_locked(), w, XCB_GRAVITY_NORTH_WEST,
        XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(which),
        static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(client_w),
        static_cast<std::uint32_t>(client_h));
}

std::vector<bool> X11Api::set_window_positions(const std::vector<WindowPos>& requests) {
    constexpr unsigned kQuiet = swp::kNoZOrder | swp::kNoActivate;
    std::vector<bool> done(requests.size(), false);
    // Requests that neither raise nor activate go together: one wait for every window's frame extents,
    // one for the manager's answer. One that raises or activates waits on its own, as set_window_pos
    // does, after those before it.
    std::vector<std::size_t> run;
    const auto send_run = [&] {
        if (run.empty()) return;
        send_together(requests, run, done);
        run.clear();
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const WindowPos& r = requests[i];
        if ((r.flags & kQuiet) == kQuiet) {
            if (r.hwnd != kNoWindow && r.hwnd <= std::numeric_limits<xcb_window_t>::max()) run.push_back(i);
            continue;
        }
        send_run();
        try {
            set_window_pos(r.hwnd, r.x, r.y, r.cx, r.cy, r.flags);
            done[i] = true;
        } catch (const SystemError&) {
        }
    }
    send_run();
    return done;
}

void X11Api::send_together(const std::vector<WindowPos>& requests, const std::vector<std::size_t>& run,
                           std::vector<bool>& done) {
    const char* call = "set_window_positions";
    Lock lock = core_.lock();
    Connection& conn = core_.conn_locked();
    std::vector<xcb_get_property_cookie_t> extents;
    extents.reserve(run.size());
    for (std::size_t i : run) {
        extents.push_back(core_.request_property_locked(static_cast<xcb_window_t>(requests[i].hwnd),
                                                        core_.atoms()._NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL,
                                                        4));
    }
    xcb_flush(conn.get());
    bool sent = false;
    for (std::size_t k = 0; k < run.size(); ++k) {
        const WindowPos& r = requests[run[k]];
        // Every reply is collected; a window that does not exist fails here and is left out.
        auto reply = conn.try_reply(extents[k], xcb_get_property_reply);
        if (!reply) continue;
        const bool move = (r.flags & swp::kNoMove) == 0;
        const bool size = (r.flags & swp::kNoSize) == 0;
        if (move || size) {
            request_move_resize_locked(static_cast<xcb_window_t>(r.hwnd), frame_extents(reply.get()), r.x,
                                       r.y, r.cx, r.cy, move, size);
            sent = true;
        }
        done[run[k]] = true;
    }
    conn.ensure_alive(call);
    if (sent) core_.wait_for_answer(lock, core_.send_barrier_locked());
}

void X11Api::show_window(Hwnd hwnd, ShowCommand command) {
    const char* call = "show_window";
    auto [lock, w] = core_.enter(call, hwnd, ApiCore::Watch::kYes);
    // An activation request also un-minimises, so restoring needs no separate step. It is sent
    // even when the window is not minimised.
    if (command == ShowCommand::kRestore) {
        xcb_ewmh_request_change_active_window(core_.ewmh_locked(), core_.screen_locked(), w,
                                              XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, XCB_NONE);
    } else {
        // The other commands only bring back a minimised window; for one already shown there is
        // nothing to do.
        if (!iconic_locked(call, w)) return;
        // Dropping _NET_WM_STATE_HIDDEN un-minimises without moving the focus (openbox honours it);
        // a manager that answers without doing so gets the ICCCM way, mapping the window, which may
        // activate it.
        xcb_ewmh_request_change_wm_state(core_.ewmh_locked(), core_.screen_locked(), w,
                                         XCB_EWMH_WM_STATE_REMOVE, core_.atoms()._NET_WM_STATE_HIDDEN,
                                         XCB_NONE, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
        // Without this wait the next look at the state could come before the manager had handled
        // the request, and the window would be mapped needlessly.
        core_.wait_for_answer(lock, core_.send_barrier_locked());
        if (!iconic_locked(call, w)) return;
        Connection& conn = core_.conn_locked();
        // Under ICCCM, mapping an iconic window asks the manager to make it normal again. The
        // checked form makes an X error throw here under this call's name.
        conn.check(call, conn.sent(xcb_map_window_checked(conn.get(), w)));
    }
    // Both branches end here. The state is read anew at each test, since the manager changes it
    // some time after the request.
    if (!core_.wait_until(lock, [&] { return !iconic_locked(call, w); })) {
        throw SystemError(call, "the window manager did not restore the window");
    }
}

void X11Api::set_foreground_window(Hwnd hwnd) {
    const char* call = "set_foreground_window";
    auto [lock, w] = core_.enter(call, hwnd, ApiCore::Watch::kYes);
    // The manager only marks a window of a hidden desktop as demanding attention: show its desktop.
    const std::uint32_t desktop = core_.wm_desktop_locked(call, w);
    // A window on all desktops is already on the shown one, and its marker value is no desktop to
    // switch to.
    if (desktop != kAllDesktops) core_.show_desktop(lock, call, desktop);
    if (!activate(lock, call, w)) throw SystemError(call, "the window manager did not activate the window");
}

void X11Api::bring_window_to_top(Hwnd hwnd) {
    const char* call = "bring_window_to_top";
    auto [lock, w] = core_.enter(call, hwnd, ApiCore::Watch::kYes);
    // Windows of a higher layer (docks, always-on-top) stay above it; the manager decides.
    xcb_ewmh_request_restack_window(core_.ewmh_locked(), core_.screen_locked(), w, XCB_NONE,
                                    XCB_STACK_MODE_ABOVE);
    core_.wait_for_answer(lock, core_.send_barrier_locked());
}

// ---- screen, process, keys ----

Size X11Api::virtual_screen_size() {
    Lock lock = core_.lock();
    Connection& conn = core_.conn_locked();
    // The root window spans the whole X screen, so with several monitors this is the area that
    // holds them together.
    auto g = conn.reply("virtual_screen_size", conn.sent(xcb_get_geometry(conn.get(), core_.root())),
                        xcb_get_geometry_reply);
    return Size{g->width, g->height};
}

// Candidates in order: the primary output's CRTC, the other CRTCs as the server lists them, and
// last the root window's size.
Size X11Api::primary_screen_size() {
    const char* call = "primary_screen_size";
    Lock lock = core_.lock();
    Connection& conn = core_.conn_locked();
    auto primary = conn.sent(xcb_randr_get_output_primary(conn.get(), core_.root()));
    auto resources = conn.sent(xcb_randr_get_screen_resources_current(conn.get(), core_.root()));
    // The reply is freed at the end of this statement; only the output id is kept.
    const xcb_randr_output_t output = conn.reply(call, primary, xcb_randr_get_output_primary_reply)->output;
    auto res = conn.reply(call, resources, xcb_randr_get_screen_resources_current_reply);
    const xcb_timestamp_t stamp = res->config_timestamp;

    // Without a primary output (Xvfb has none) the first lit CRTC stands for it.
    std::vector<xcb_randr_crtc_t> crtcs;
    if (output != XCB_NONE) {
        auto info = conn.reply(call, conn.sent(xcb_randr_get_output_info(conn.get(), output, stamp)),
                               xcb_randr_get_output_info_reply);
        // An output that is switched off has no CRTC and adds no candidate.
        if (info->crtc != XCB_NONE) crtcs.push_back(info->crtc);
    }
    // Points into the reply held by `res`, which therefore has to live until the ids are copied on
    // the next line. The primary's CRTC may then be listed twice, which does no harm as the first
    // match returns.
    const xcb_randr_crtc_t* all = xcb_randr_get_screen_resources_current_crtcs(res.get());
    crtcs.insert(crtcs.end(), all, all + xcb_randr_get_screen_resources_current_crtcs_length(res.get()));
    for (xcb_randr_crtc_t crtc : crtcs) {
        auto info = conn.reply(call, conn.sent(xcb_randr_get_crtc_info(conn.get(), crtc, stamp)),
                               xcb_randr_get_crtc_info_reply);
        // A CRTC without a mode is dark. One request per step is acceptable because the loop stops
        // at the first lit one.
        if (info->mode != XCB_NONE && info->width && info->height) return Size{info->width, info->height};
    }
    // No CRTC is lit, so the whole X screen stands in for the primary one.
    auto g = conn.reply(call, conn.sent(xcb_get_geometry(conn.get(), core_.root())), xcb_get_geometry_reply);
    return Size{g->width, g->height};
}

ProcessId X11Api::current_process_id() {
    return static_cast<ProcessId>(::getpid());
}

Hwnd X11Api::foreground_window() {
    const char* call = "foreground_window";
    Lock lock = core_.lock();
    auto reply = core_.property_locked(
        call,
        core_.request_property_locked(core_.root(), core_.atoms()._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 1));
    // Unset, or None: no window has the focus.
    return cardinal(reply.get()).value_or(XCB_NONE);
}

std::uint32_t X11Api::held_modifiers() {
    const char* call = "held_modifiers";
    Lock lock = core_.lock();
    Connection& conn = core_.conn_locked();
    // The keys that make each modifier, and the keys down now, in one wait. The server's own mapping,
    // not key symbols, so that any key the user's keymap made a Control key counts as one.
    auto mapping_cookie = conn.sent(xcb_get_modifier_mapping(conn.get()));
    auto keymap_cookie = conn.sent(xcb_query_keymap(conn.get()));
    auto mapping = conn.reply(call, mapping_cookie, xcb_get_modifier_mapping_reply);
    auto keymap = conn.reply(call, keymap_cookie, xcb_query_keymap_reply);
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int per_modifier = mapping->keycodes_per_modifier;
    // X modifier indices (Shift 0, Lock 1, Control 2, Mod1 3 ... Mod5 7): Alt is Mod1 and Win is Mod4, as
    // for the hotkeys' grabs.
    struct Index {
        int x_index;
        std::uint32_t flag;
    };
    constexpr Index kIndices[] = {{0, mod::kShift}, {2, mod::kControl}, {3, mod::kAlt}, {6, mod::kWin}};
    std::uint32_t held = 0;
    for (const Index& index : kIndices) {
        for (int i = 0; i < per_modifier; ++i) {
            const xcb_keycode_t code = codes[index.x_index * per_modifier + i];
            if (code != 0 && ((keymap->keys[code / 8] >> (code % 8)) & 1U) != 0) held |= index.flag;
        }
    }
    return held;
}

void X11Api::send_key_chord(std::uint32_t modifiers, std::uint32_t virtual_key) {
    const char* call = "send_key_chord";
    Lock lock = core_.lock();
    Connection& conn = core_.conn_locked();
    // Read the keyboard map afresh: xmodmap may have changed it since the last chord.
    const auto keycode = [&](std::uint32_t vk) {
        const std::optional<xcb_keysym_t> keysym = keysym_of(vk);
        if (!keysym) throw SystemError(call, "no key symbol for virtual key " + std::to_string(vk));
        const xcb_keycode_t code = keycode_of(conn, *keysym);
        if (code == 0)
            throw SystemError(call, "the keyboard has no key for virtual key " + std::to_string(vk));
        return code;
    };
    std::vector<xcb_keycode_t> held;
    for (const ModifierKey& m : kModifierKeys) {
        if (modifiers & m.flag) held.push_back(keycode(m.virtual_key));
    }
    const xcb_keycode_t key = keycode(virtual_key);
    std::vector<std::pair<std::uint8_t, xcb_keycode_t>> events;
    for (xcb_keycode_t code : held)
        events.emplace_back(XCB_KEY_PRESS, code);
    events.emplace_back(XCB_KEY_PRESS, key);
    events.emplace_back(XCB_KEY_RELEASE, key);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        events.emplace_back(XCB_KEY_RELEASE, *it);
    // Every event goes out before the first answer is read: one request batch, one wait.
    std::vector<xcb_void_cookie_t> cookies;
    for (const auto& [type, code] : events) {
        cookies.push_back(conn.sent(
            xcb_test_fake_input_checked(conn.get(), type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0)));
    }
    XPtr<xcb_generic_error_t> first_error;
    for (const xcb_void_cookie_t cookie : cookies) {
        XPtr<xcb_generic_error_t> error = conn.check_error(cookie);
        if (error && !first_error) first_error = std::move(error);
    }
    if (first_error) {
        // No key of ours stays down for every program.
        for (const auto& [type, code] : events) {
            if (type == XCB_KEY_PRESS)
                xcb_test_fake_input(conn.get(), XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        xcb_flush(conn.get());
        conn.fail(call, first_error.get());
    }
}

void X11Api::set_app_identity(const std::string&) {
    // X11 names an application through WM_CLASS of its own windows, which the UI toolkit sets.
}

// ---- the batch listing ----

namespace {

// What the whole desktop says before any window is read.
struct DesktopState {
    std::vector<xcb_window_t> stack;  // topmost first
    std::optional<std::uint32_t> current;
    // A manager that marks minimised windows _NET_WM_STATE_HIDDEN, as EWMH asks, needs no WM_STATE or
    // desktop read: every window it lists is managed, and HIDDEN alone tells minimised.
    bool hidden_supported = false;
};

// The first wait: the windows, the shown desktop and what the manager supports.
DesktopState read_desktop_state_locked(ApiCore& core, const char* call) {
    const xcb_ewmh_connection_t& atoms = core.atoms();
    auto stacking =
        core.request_property_locked(core.root(), atoms._NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW);
    auto current =
        core.request_property_locked(core.root(), atoms._NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL, 1);
    auto supported = core.request_property_locked(core.root(), atoms._NET_SUPPORTED, XCB_ATOM_ATOM);
    auto stacking_reply = core.property_locked(call, stacking);
    if (stacking_reply->type == XCB_NONE) throw SystemError(call, "no _NET_CLIENT_LIST_STACKING");
    DesktopState state;
    const std::vector<std::uint32_t> bottom_to_top = cardinals(stacking_reply.get());
    state.stack.assign(bottom_to_top.rbegin(), bottom_to_top.rend());
    state.current = cardinal(core.property_locked(call, current).get());
    state.hidden_supported =
        listed(cardinals(core.property_locked(call, supported).get()), atoms._NET_WM_STATE_HIDDEN);
    return state;
}

// The requests for everything a listing reads of one window.
struct PendingReads {
    std::optional<xcb_get_property_cookie_t> wm_state, desktop;
    xcb_get_property_cookie_t net_state, transient, net_name, wm_class, window_type, pid, machine, extents;
    xcb_translate_coordinates_cookie_t translate;
    xcb_get_geometry_cookie_t geometry;
};

PendingReads send_reads_locked(ApiCore& core, xcb_window_t w, bool hidden_supported) {
    Connection& conn = core.conn_locked();
    const xcb_ewmh_connection_t& atoms = core.atoms();
    const auto request = [&](xcb_atom_t property, xcb_atom_t type, std::uint32_t max_words = 1u << 16) {
        return core.request_property_locked(w, property, type, max_words);
    };
    PendingReads p{};
    if (!hidden_supported) {
        p.wm_state = request(conn.wm_state(), conn.wm_state(), 2);
        p.desktop = request(atoms._NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1);
    }
    p.net_state = request(atoms._NET_WM_STATE, XCB_ATOM_ATOM, 64);
    p.transient = request(XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
    p.net_name = request(atoms._NET_WM_NAME, atoms.UTF8_STRING);
    p.wm_class = request(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    p.window_type = request(atoms._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 64);
    p.pid = request(conn.net_wm_pid(), XCB_ATOM_CARDINAL, 1);
    p.machine = request(XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING);
    p.extents = request(atoms._NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL, 4);
    p.translate = conn.sent(xcb_translate_coordinates(conn.get(), w, core.root(), 0, 0));
    p.geometry = conn.sent(xcb_get_geometry(conn.get(), w));
    return p;
}

// One window's replies. Every one is collected, also after a failure, so none is left behind in the
// connection; a window closed during the pass lacks some.
struct WindowReplies {
    PropertyReply wm_state, desktop, net_state, transient, net_name, wm_class, window_type, pid, machine,
        extents;
    XPtr<xcb_translate_coordinates_reply_t> translate;
    XPtr<xcb_get_geometry_reply_t> geometry;

    bool complete(const PendingReads& asked) const {
        return (!asked.wm_state || wm_state) && (!asked.desktop || desktop) && net_state && transient &&
               net_name && wm_class && window_type && pid && machine && extents && translate && geometry;
    }
};

WindowReplies collect_replies_locked(Connection& conn, const PendingReads& p) {
    WindowReplies r;
    if (p.wm_state) r.wm_state = conn.try_reply(*p.wm_state, xcb_get_property_reply);
    if (p.desktop) r.desktop = conn.try_reply(*p.desktop, xcb_get_property_reply);
    r.net_state = conn.try_reply(p.net_state, xcb_get_property_reply);
    r.transient = conn.try_reply(p.transient, xcb_get_property_reply);
    r.net_name = conn.try_reply(p.net_name, xcb_get_property_reply);
    r.wm_class = conn.try_reply(p.wm_class, xcb_get_property_reply);
    r.window_type = conn.try_reply(p.window_type, xcb_get_property_reply);
    r.pid = conn.try_reply(p.pid, xcb_get_property_reply);
    r.machine = conn.try_reply(p.machine, xcb_get_property_reply);
    r.extents = conn.try_reply(p.extents, xcb_get_property_reply);
    r.translate = conn.try_reply(p.translate, xcb_translate_coordinates_reply);
    r.geometry = conn.try_reply(p.geometry, xcb_get_geometry_reply);
    return r;
}

// The executable of each process once: windows of one process share the answer, and /proc is the dearest
// part of a large listing.
class ImagePaths {
  public:
    const std::optional<std::string>& of(ProcessId pid) {
        auto known = paths_.find(pid);
        if (known == paths_.end()) {
            std::optional<std::string> path;
            try {
                path = linux_os::read_image_path(pid);
            } catch (const SystemError&) {
                // Unreadable (another user's process, or it ended): left absent, as documented.
            }
            known = paths_.emplace(pid, std::move(path)).first;
        }
        return known->second;
    }

  private:
    std::unordered_map<ProcessId, std::optional<std::string>> paths_;
};

// The snapshot the replies give; its title stays empty when the window has no UTF-8 title (then WM_NAME
// is read afterwards).
WindowSnapshot snapshot_from(ApiCore& core, const char* call, xcb_window_t w, const WindowReplies& r,
                             std::optional<std::uint32_t> current, ImagePaths& image_paths) {
    const xcb_ewmh_connection_t& atoms = core.atoms();
    WindowSnapshot s;
    s.hwnd = w;
    s.visible = visible_from(true, r.wm_state.get());
    s.iconic = iconic_from(atoms, r.net_state.get(), r.wm_state.get(), r.desktop.get(), current);
    s.parent = cardinal(r.transient.get()).value_or(0);
    if (has_utf8_title(atoms, r.net_name.get())) s.title = title_from(atoms, r.net_name.get(), nullptr);
    s.class_name = class_from(r.wm_class.get());
    s.shell = shell_type_from(atoms, r.window_type.get());
    try {
        const ProcessId pid = pid_from(call, r.pid.get(), r.machine.get(), core.host_name());
        s.pid = pid;
        s.image_path = image_paths.of(pid);
    } catch (const SystemError&) {
        // The window names no process of this host: the fields stay absent, as documented.
    }
    s.rect = outer_rect(*r.translate, *r.geometry, r.extents.get());
    return s;
}

// The third wait, only when some window names itself the old way (WM_NAME) alone: those titles, and the
// windows that closed meanwhile dropped.
void read_legacy_titles_locked(ApiCore& core, const char* call, std::vector<WindowSnapshot>& listing,
                               const std::vector<std::size_t>& without_utf8_title) {
    if (without_utf8_title.empty()) return;
    Connection& conn = core.conn_locked();
    std::vector<xcb_get_property_cookie_t> names;
    names.reserve(without_utf8_title.size());
    for (std::size_t index : without_utf8_title) {
        names.push_back(core.request_property_locked(static_cast<xcb_window_t>(listing[index].hwnd),
                                                     XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY));
    }
    std::vector<bool> closed(listing.size(), false);
    for (std::size_t k = 0; k < names.size(); ++k) {
        auto name = conn.try_reply(names[k], xcb_get_property_reply);
        if (!name) {
            closed[without_utf8_title[k]] = true;
        } else {
            listing[without_utf8_title[k]].title = title_from(core.atoms(), nullptr, name.get());
        }
    }
    conn.ensure_alive(call);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        if (closed[i]) continue;
        if (kept != i) listing[kept] = std::move(listing[i]);
        ++kept;
    }
    listing.resize(kept);
}

}  // namespace

std::vector<WindowSnapshot> X11Api::snapshot_windows() {
    const char* call = "snapshot_windows";
    Lock lock = core_.lock();
    Connection& conn = core_.conn_locked();
    const DesktopState desktop = read_desktop_state_locked(core_, call);

    // The second wait: everything of every window, all sent before the first reply is read.
    std::vector<PendingReads> pending;
    pending.reserve(desktop.stack.size());
    for (xcb_window_t w : desktop.stack)
        pending.push_back(send_reads_locked(core_, w, desktop.hidden_supported));
    xcb_flush(conn.get());

    std::vector<WindowSnapshot> listing;
    listing.reserve(desktop.stack.size());
    std::vector<std::size_t> without_utf8_title;
    ImagePaths image_paths;
    for (std::size_t i = 0; i < desktop.stack.size(); ++i) {
        const WindowReplies replies = collect_replies_locked(conn, pending[i]);
        if (!replies.complete(pending[i])) {
            conn.ensure_alive(call);
            continue;  // closed during the pass
        }
        if (!has_utf8_title(core_.atoms(), replies.net_name.get()))
            without_utf8_title.push_back(listing.size());
        listing.push_back(
            snapshot_from(core_, call, desktop.stack[i], replies, desktop.current, image_paths));
    }
    read_legacy_titles_locked(core_, call, listing, without_utf8_title);
    return listing;
}

}  // namespace krv::platform::x11
