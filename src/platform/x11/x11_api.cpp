#include "platform/x11/x11_api.h"

#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "platform/x11/keys.h"

namespace krv::platform::x11 {

namespace {

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr std::uint32_t kWmStateWithdrawn = 0;
constexpr std::uint32_t kWmStateIconic = 3;
constexpr const char* kDesktopIdPrefix = "x11-desktop:";
constexpr const char* kPinnedDesktopId = "x11-desktop:all";

xcb_window_t to_window(Hwnd hwnd) {
    return static_cast<xcb_window_t>(hwnd);
}

std::vector<std::uint32_t> cardinals(const xcb_get_property_reply_t* r) {
    if (!r || r->format != 32) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    const int n = xcb_get_property_value_length(r) / 4;
    return {data, data + n};
}

std::optional<std::uint32_t> cardinal(const xcb_get_property_reply_t* r) {
    std::vector<std::uint32_t> values = cardinals(r);
    if (values.empty()) return std::nullopt;
    return values.front();
}

std::string bytes(const xcb_get_property_reply_t* r) {
    if (!r || r->format != 8) return {};
    const auto* data = static_cast<const char*>(xcb_get_property_value(r));
    return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(r)));
}

std::string latin1_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// WM_CLASS is "instance\0class\0"; the class part is what GetClassName gives on Windows.
std::string class_part(const std::string& wm_class) {
    const std::size_t nul = wm_class.find('\0');
    if (nul == std::string::npos) return {};
    std::string cls = wm_class.substr(nul + 1);
    if (const std::size_t end = cls.find('\0'); end != std::string::npos) cls.resize(end);
    return cls;
}

// The frame in root coordinates: the client's origin (TranslateCoordinates) and size, widened by
// its border and the manager's decorations (_NET_FRAME_EXTENTS: left, right, top, bottom).
Rect outer_rect(const xcb_translate_coordinates_reply_t& origin, const xcb_get_geometry_reply_t& geometry,
                const xcb_get_property_reply_t* extents) {
    std::vector<std::uint32_t> e = cardinals(extents);
    e.resize(4, 0);
    const int bw = geometry.border_width;
    return Rect{origin.dst_x - bw - static_cast<int>(e[0]), origin.dst_y - bw - static_cast<int>(e[2]),
                origin.dst_x + geometry.width + bw + static_cast<int>(e[1]),
                origin.dst_y + geometry.height + bw + static_cast<int>(e[3])};
}

// Whether WM_CLIENT_MACHINE names this host: a client of another host (ssh -X) carries that host's
// process id, which names an unrelated process here. Short and full names match ("vm" and
// "vm.example.org"); no WM_CLIENT_MACHINE at all means local.
bool names_this_host(const std::string& machine, const std::string& local) {
    if (machine.empty() || machine == "localhost") return true;
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    const std::size_t n = std::min(machine.size(), local.size());
    if (!std::equal(machine.begin(), machine.begin() + static_cast<std::ptrdiff_t>(n), local.begin(), same))
        return false;
    const std::string& longer = machine.size() > local.size() ? machine : local;
    return machine.size() == local.size() || longer[n] == '.';
}

std::string read_image_path(ProcessId pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) throw SystemError("get_process_image_path", link + ": " + std::strerror(errno));
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

}  // namespace

X11Api::X11Api(const char* display) : conn_(display) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) host_name_ = host;
    if (!conn_.has_extension(&xcb_test_id)) throw SystemError("make_x11_platform", "the server has no XTEST");
    if (!conn_.has_extension(&xcb_randr_id))
        throw SystemError("make_x11_platform", "the server has no RandR");
    // Desktop-count changes arrive as root property events (see drain_events).
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    conn_.check("select root events", conn_.sent(xcb_change_window_attributes_checked(
                                          conn_.get(), conn_.root(), XCB_CW_EVENT_MASK, &mask)));
}

std::uint64_t X11Api::round_trips() const {
    Lock lock(mutex_);
    return conn_.round_trips();
}

xcb_get_property_cookie_t X11Api::request_property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                                   std::uint32_t max_words) {
    return conn_.sent(xcb_get_property(conn_.get(), 0, w, prop, type, 0, max_words));
}

X11Api::PropertyReply X11Api::property(const char* call, xcb_get_property_cookie_t cookie) {
    return conn_.reply(call, cookie, xcb_get_property_reply);
}

X11Api::WindowCall X11Api::enter(const char* call, Hwnd hwnd, Watch watching) {
    if (hwnd == kNoWindow) throw SystemError(call, "handle 0 names no window");
    if (hwnd > std::numeric_limits<xcb_window_t>::max()) throw SystemError(call, "not an X window id");
    std::unique_lock<std::mutex> lock(mutex_);
    drain_events();
    const auto w = static_cast<xcb_window_t>(hwnd);
    if (watching == Watch::kYes) watch(call, w);
    return WindowCall{std::move(lock), w};
}

// ---- events and waits ----

void X11Api::watch(const char* call, xcb_window_t w) {
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    conn_.check(call,
                conn_.sent(xcb_change_window_attributes_checked(conn_.get(), w, XCB_CW_EVENT_MASK, &mask)));
}

void X11Api::handle_event(const xcb_generic_event_t& event) {
    if ((event.response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
        const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (e.window == conn_.root() && e.atom == conn_.ewmh()->_NET_NUMBER_OF_DESKTOPS)
            desktop_count_dirty_ = true;
    }
}

void X11Api::drain_events() {
    while (XPtr<xcb_generic_event_t> e = conn_.poll_event())
        handle_event(*e);
}

bool X11Api::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        // Events read together with the last reply may report a change made after the server
        // answered; look again before sleeping on the socket.
        bool had_event = false;
        while (XPtr<xcb_generic_event_t> e = conn_.poll_queued_event()) {
            handle_event(*e);
            had_event = true;
        }
        if (had_event) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (conn_.wait_readable(left)) drain_events();
        conn_.ensure_alive("wait for the window manager");
    }
}

// ---- enumeration and queries ----

std::vector<xcb_window_t> X11Api::stacking_bottom_to_top() {
    auto r = property("enum_windows", request_property(conn_.root(), conn_.ewmh()->_NET_CLIENT_LIST_STACKING,
                                                       XCB_ATOM_WINDOW));
    if (r->type == XCB_NONE)
        throw SystemError("enum_windows", "no _NET_CLIENT_LIST_STACKING: no EWMH window manager");
    std::vector<std::uint32_t> ids = cardinals(r.get());
    return {ids.begin(), ids.end()};
}

std::vector<xcb_window_t> X11Api::client_list() {
    auto r = property("client list",
                      request_property(conn_.root(), conn_.ewmh()->_NET_CLIENT_LIST, XCB_ATOM_WINDOW));
    std::vector<std::uint32_t> ids = cardinals(r.get());
    return {ids.begin(), ids.end()};
}

void X11Api::enum_windows(const std::function<bool(Hwnd)>& visit) {
    std::vector<xcb_window_t> stack;
    {
        Lock lock(mutex_);
        drain_events();
        stack = stacking_bottom_to_top();
    }
    // The callback runs unlocked: it usually queries the windows it is given.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (!visit(*it)) break;
    }
}

bool X11Api::is_window(Hwnd hwnd) {
    if (hwnd == kNoWindow || hwnd > std::numeric_limits<xcb_window_t>::max()) return false;
    Lock lock(mutex_);
    drain_events();
    auto cookie = conn_.sent(xcb_get_window_attributes(conn_.get(), to_window(hwnd)));
    return conn_.try_reply(cookie, xcb_get_window_attributes_reply) != nullptr;
}

bool X11Api::is_window_visible(Hwnd hwnd) {
    const char* call = "is_window_visible";
    auto [lock, w] = enter(call, hwnd);
    auto attrs = conn_.sent(xcb_get_window_attributes(conn_.get(), w));
    auto state = request_property(w, conn_.wm_state(), conn_.wm_state(), 2);
    auto clients = request_property(conn_.root(), conn_.ewmh()->_NET_CLIENT_LIST, XCB_ATOM_WINDOW);
    conn_.reply(call, attrs, xcb_get_window_attributes_reply);
    auto state_reply = property(call, state);
    const std::vector<std::uint32_t> managed = cardinals(property(call, clients).get());
    if (std::find(managed.begin(), managed.end(), w) == managed.end()) return false;
    const std::optional<std::uint32_t> wm_state = cardinal(state_reply.get());
    return !wm_state || *wm_state != kWmStateWithdrawn;
}

bool X11Api::iconic_from(const xcb_get_property_reply_t* net_state, const xcb_get_property_reply_t* wm_state,
                         const xcb_get_property_reply_t* desktop,
                         std::optional<std::uint32_t> current) const {
    const std::vector<std::uint32_t> atoms = cardinals(net_state);
    const xcb_ewmh_connection_t* ewmh = conn_.ewmh();
    if (std::find(atoms.begin(), atoms.end(), ewmh->_NET_WM_STATE_HIDDEN) != atoms.end()) return true;
    // WM_STATE Iconic also marks windows the manager hid for being on another desktop (openbox) or
    // shaded; only a window on the shown desktop, not shaded, is minimised by that sign alone.
    if (cardinal(wm_state) != kWmStateIconic) return false;
    if (std::find(atoms.begin(), atoms.end(), ewmh->_NET_WM_STATE_SHADED) != atoms.end()) return false;
    const std::optional<std::uint32_t> on = cardinal(desktop);
    return !on || !current || *on == kAllDesktops || *on == *current;
}

// Panels, docks and the desktop background belong to the desktop itself, not to an application.
bool X11Api::shell_type_from(const xcb_get_property_reply_t* window_type) const {
    const xcb_ewmh_connection_t* ewmh = conn_.ewmh();
    for (std::uint32_t type : cardinals(window_type)) {
        if (type == ewmh->_NET_WM_WINDOW_TYPE_DOCK || type == ewmh->_NET_WM_WINDOW_TYPE_DESKTOP) return true;
    }
    return false;
}

bool X11Api::is_shell_window(Hwnd hwnd) {
    const char* call = "is_shell_window";
    auto [lock, w] = enter(call, hwnd);
    auto reply = property(call, request_property(w, conn_.ewmh()->_NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 64));
    return shell_type_from(reply.get());
}

bool X11Api::iconic_locked(const char* call, xcb_window_t w) {
    auto net_state = request_property(w, conn_.ewmh()->_NET_WM_STATE, XCB_ATOM_ATOM, 64);
    auto state = request_property(w, conn_.wm_state(), conn_.wm_state(), 2);
    auto desktop = request_property(w, conn_.ewmh()->_NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1);
    auto current = request_property(conn_.root(), conn_.ewmh()->_NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL, 1);
    auto net_state_reply = property(call, net_state);
    auto state_reply = property(call, state);
    auto desktop_reply = property(call, desktop);
    const std::optional<std::uint32_t> shown = cardinal(property(call, current).get());
    return iconic_from(net_state_reply.get(), state_reply.get(), desktop_reply.get(), shown);
}

bool X11Api::is_iconic(Hwnd hwnd) {
    const char* call = "is_iconic";
    auto [lock, w] = enter(call, hwnd);
    return iconic_locked(call, w);
}

Hwnd X11Api::get_parent(Hwnd hwnd) {
    const char* call = "get_parent";
    auto [lock, w] = enter(call, hwnd);
    auto r = property(call, request_property(w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1));
    return cardinal(r.get()).value_or(0);
}

std::string X11Api::get_window_text(Hwnd hwnd) {
    const char* call = "get_window_text";
    auto [lock, w] = enter(call, hwnd);
    auto net_name = request_property(w, conn_.ewmh()->_NET_WM_NAME, conn_.ewmh()->UTF8_STRING);
    auto name = request_property(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
    auto net_reply = property(call, net_name);
    auto reply = property(call, name);
    if (net_reply->type == conn_.ewmh()->UTF8_STRING) return bytes(net_reply.get());
    if (reply->type == conn_.ewmh()->UTF8_STRING) return bytes(reply.get());
    return latin1_to_utf8(bytes(reply.get()));
}

std::string X11Api::get_class_name(Hwnd hwnd) {
    const char* call = "get_class_name";
    auto [lock, w] = enter(call, hwnd);
    auto r = property(call, request_property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING));
    return class_part(bytes(r.get()));
}

ProcessId X11Api::get_window_process_id(Hwnd hwnd) {
    const char* call = "get_window_process_id";
    auto [lock, w] = enter(call, hwnd);
    auto pid_cookie = request_property(w, conn_.net_wm_pid(), XCB_ATOM_CARDINAL, 1);
    auto machine_cookie = request_property(w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING);
    const std::optional<std::uint32_t> pid = cardinal(property(call, pid_cookie).get());
    const std::string machine = bytes(property(call, machine_cookie).get());
    if (!pid || *pid == 0) throw SystemError(call, "the window has no _NET_WM_PID");
    if (!names_this_host(machine, host_name_)) {
        throw SystemError(call, "the window's process runs on another host (" + machine + ")");
    }
    return *pid;
}

std::string X11Api::get_process_image_path(ProcessId pid) {
    return read_image_path(pid);
}

Rect X11Api::window_rect_locked(const char* call, xcb_window_t w) {
    auto translate = conn_.sent(xcb_translate_coordinates(conn_.get(), w, conn_.root(), 0, 0));
    auto geometry = conn_.sent(xcb_get_geometry(conn_.get(), w));
    auto extents = request_property(w, conn_.ewmh()->_NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL, 4);
    auto t = conn_.reply(call, translate, xcb_translate_coordinates_reply);
    auto g = conn_.reply(call, geometry, xcb_get_geometry_reply);
    return outer_rect(*t, *g, property(call, extents).get());
}

Rect X11Api::get_window_rect(Hwnd hwnd) {
    const char* call = "get_window_rect";
    auto [lock, w] = enter(call, hwnd);
    return window_rect_locked(call, w);
}

// ---- changes ----

void X11Api::set_window_pos(Hwnd hwnd, int x, int y, int cx, int cy, unsigned flags) {
    const char* call = "set_window_pos";
    auto [lock, w] = enter(call, hwnd, Watch::kYes);
    const Rect before = window_rect_locked(call, w);
    const bool move = !(flags & swp::kNoMove);
    const bool size = !(flags & swp::kNoSize);
    if (!move && !size) return;
    // The window manager takes the frame's corner and the client's size (NorthWest gravity), so the
    // outer size loses the frame extents here and gets them back when read.
    auto extents =
        property(call, request_property(w, conn_.ewmh()->_NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL, 4));
    std::vector<std::uint32_t> e = cardinals(extents.get());
    e.resize(4, 0);
    const int client_w = std::max(1, cx - static_cast<int>(e[0] + e[1]));
    const int client_h = std::max(1, cy - static_cast<int>(e[2] + e[3]));
    int ewmh_flags = 0;
    if (move) ewmh_flags |= XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y;
    if (size) ewmh_flags |= XCB_EWMH_MOVERESIZE_WINDOW_WIDTH | XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT;
    xcb_ewmh_request_moveresize_window(
        conn_.ewmh(), conn_.screen_number(), w, XCB_GRAVITY_NORTH_WEST, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
        static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(ewmh_flags), static_cast<std::uint32_t>(x),
        static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(client_w),
        static_cast<std::uint32_t>(client_h));
    Rect want = before;
    if (move) want = Rect{x, y, x + before.width(), y + before.height()};
    if (size) want.right = want.left + client_w + static_cast<int>(e[0] + e[1]);
    if (size) want.bottom = want.top + client_h + static_cast<int>(e[2] + e[3]);
    // The window manager may bound the size (size hints, screen edges); then the call still returns
    // once it stops answering, with the window where the manager put it, as SetWindowPos would.
    wait_until([&] { return window_rect_locked(call, w) == want; }, std::chrono::milliseconds(1000));
}

void X11Api::show_window(Hwnd hwnd, ShowCommand command) {
    const char* call = "show_window";
    auto [lock, w] = enter(call, hwnd, Watch::kYes);
    if (command == ShowCommand::kRestore) {
        xcb_ewmh_request_change_active_window(conn_.ewmh(), conn_.screen_number(), w,
                                              XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, XCB_NONE);
    } else {
        if (!iconic_locked(call, w)) return;
        // Dropping _NET_WM_STATE_HIDDEN un-minimises without moving the focus (openbox honours it);
        // a manager that ignores it gets the ICCCM way, mapping the window, which may activate it.
        xcb_ewmh_request_change_wm_state(conn_.ewmh(), conn_.screen_number(), w, XCB_EWMH_WM_STATE_REMOVE,
                                         conn_.ewmh()->_NET_WM_STATE_HIDDEN, XCB_NONE,
                                         XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
        if (wait_until([&] { return !iconic_locked(call, w); }, std::chrono::milliseconds(500))) return;
        conn_.check(call, conn_.sent(xcb_map_window_checked(conn_.get(), w)));
    }
    if (!wait_until([&] { return !iconic_locked(call, w); })) {
        throw SystemError(call, "the window manager did not restore the window");
    }
}

void X11Api::set_foreground_window(Hwnd hwnd) {
    const char* call = "set_foreground_window";
    auto [lock, w] = enter(call, hwnd, Watch::kYes);
    // The manager only marks a window of a hidden desktop as demanding attention: show its desktop.
    const std::uint32_t desktop = wm_desktop(call, w);
    const std::uint32_t current = root_cardinal(call, conn_.ewmh()->_NET_CURRENT_DESKTOP);
    if (desktop != kAllDesktops && desktop != current) {
        xcb_ewmh_request_change_current_desktop(conn_.ewmh(), conn_.screen_number(), desktop,
                                                XCB_CURRENT_TIME);
        if (!wait_until([&] { return root_cardinal(call, conn_.ewmh()->_NET_CURRENT_DESKTOP) == desktop; })) {
            throw SystemError(call, "the window manager did not show the window's desktop");
        }
    }
    xcb_ewmh_request_change_active_window(conn_.ewmh(), conn_.screen_number(), w,
                                          XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, XCB_NONE);
    if (!wait_until([&] { return root_cardinal(call, conn_.ewmh()->_NET_ACTIVE_WINDOW) == w; })) {
        throw SystemError(call, "the window manager did not activate the window");
    }
}

void X11Api::bring_window_to_top(Hwnd hwnd) {
    const char* call = "bring_window_to_top";
    auto [lock, w] = enter(call, hwnd, Watch::kYes);
    xcb_ewmh_request_restack_window(conn_.ewmh(), conn_.screen_number(), w, XCB_NONE, XCB_STACK_MODE_ABOVE);
    // Windows above it in a higher layer (docks, always-on-top) stay above, so "on top" means: last
    // among the windows of its layer; waiting for a change of the stacking list is the best sign.
    auto top_of_stack = [&] {
        std::vector<xcb_window_t> stack = stacking_bottom_to_top();
        return !stack.empty() && stack.back() == w;
    };
    if (!top_of_stack()) wait_until(top_of_stack, std::chrono::milliseconds(500));
}

// ---- screen, process, keys ----

Size X11Api::virtual_screen_size() {
    Lock lock(mutex_);
    drain_events();
    auto g = conn_.reply("virtual_screen_size", conn_.sent(xcb_get_geometry(conn_.get(), conn_.root())),
                         xcb_get_geometry_reply);
    return Size{g->width, g->height};
}

Size X11Api::primary_screen_size() {
    const char* call = "primary_screen_size";
    Lock lock(mutex_);
    drain_events();
    auto primary = conn_.sent(xcb_randr_get_output_primary(conn_.get(), conn_.root()));
    auto resources = conn_.sent(xcb_randr_get_screen_resources_current(conn_.get(), conn_.root()));
    const xcb_randr_output_t output = conn_.reply(call, primary, xcb_randr_get_output_primary_reply)->output;
    auto res = conn_.reply(call, resources, xcb_randr_get_screen_resources_current_reply);
    const xcb_timestamp_t stamp = res->config_timestamp;

    // Without a primary output (Xvfb has none) the first lit CRTC stands for it.
    std::vector<xcb_randr_crtc_t> crtcs;
    if (output != XCB_NONE) {
        auto info = conn_.reply(call, conn_.sent(xcb_randr_get_output_info(conn_.get(), output, stamp)),
                                xcb_randr_get_output_info_reply);
        if (info->crtc != XCB_NONE) crtcs.push_back(info->crtc);
    }
    const xcb_randr_crtc_t* all = xcb_randr_get_screen_resources_current_crtcs(res.get());
    crtcs.insert(crtcs.end(), all, all + xcb_randr_get_screen_resources_current_crtcs_length(res.get()));
    for (xcb_randr_crtc_t crtc : crtcs) {
        auto info = conn_.reply(call, conn_.sent(xcb_randr_get_crtc_info(conn_.get(), crtc, stamp)),
                                xcb_randr_get_crtc_info_reply);
        if (info->mode != XCB_NONE && info->width && info->height) return Size{info->width, info->height};
    }
    auto g =
        conn_.reply(call, conn_.sent(xcb_get_geometry(conn_.get(), conn_.root())), xcb_get_geometry_reply);
    return Size{g->width, g->height};
}

ProcessId X11Api::current_process_id() {
    return static_cast<ProcessId>(::getpid());
}

void X11Api::send_key_event(std::uint32_t virtual_key, bool key_up) {
    const char* call = "send_key_event";
    const std::optional<xcb_keysym_t> keysym = keysym_of(virtual_key);
    if (!keysym) throw SystemError(call, "no key symbol for virtual key " + std::to_string(virtual_key));
    Lock lock(mutex_);
    drain_events();
    // Read the keyboard map afresh: xmodmap may have changed it since the last key.
    const xcb_keycode_t keycode = keycode_of(conn_, *keysym);
    if (keycode == 0)
        throw SystemError(call, "the keyboard has no key for virtual key " + std::to_string(virtual_key));
    conn_.check(call,
                conn_.sent(xcb_test_fake_input_checked(conn_.get(), key_up ? XCB_KEY_RELEASE : XCB_KEY_PRESS,
                                                       keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0)));
}

void X11Api::set_app_identity(const std::string&) {
    // X11 names an application through WM_CLASS of its own windows, which the UI toolkit sets.
}

// ---- the batch listing ----

std::vector<WindowSnapshot> X11Api::snapshot_windows() {
    const char* call = "snapshot_windows";
    Lock lock(mutex_);
    drain_events();
    xcb_ewmh_connection_t* ewmh = conn_.ewmh();

    // First wait: the windows, the shown desktop and what the manager supports.
    auto stacking = request_property(conn_.root(), ewmh->_NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW);
    auto current_cookie = request_property(conn_.root(), ewmh->_NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL, 1);
    auto supported_cookie = request_property(conn_.root(), ewmh->_NET_SUPPORTED, XCB_ATOM_ATOM);
    auto stacking_reply = property(call, stacking);
    if (stacking_reply->type == XCB_NONE) throw SystemError(call, "no _NET_CLIENT_LIST_STACKING");
    std::vector<std::uint32_t> stack = cardinals(stacking_reply.get());
    std::reverse(stack.begin(), stack.end());
    const std::optional<std::uint32_t> current = cardinal(property(call, current_cookie).get());
    const std::vector<std::uint32_t> supported = cardinals(property(call, supported_cookie).get());
    // A manager that marks minimised windows _NET_WM_STATE_HIDDEN, as EWMH asks, needs no WM_STATE
    // or desktop read: every window it lists is managed, and HIDDEN alone tells minimised.
    const bool hidden_supported =
        std::find(supported.begin(), supported.end(), ewmh->_NET_WM_STATE_HIDDEN) != supported.end();

    // Second wait: everything of every window, all sent before the first reply is read.
    struct Pending {
        std::optional<xcb_get_property_cookie_t> wm_state, desktop;
        xcb_get_property_cookie_t net_state, transient, net_name, wm_class, window_type, pid, machine,
            extents;
        xcb_translate_coordinates_cookie_t translate;
        xcb_get_geometry_cookie_t geometry;
    };
    std::vector<Pending> pending;
    pending.reserve(stack.size());
    for (xcb_window_t w : stack) {
        Pending p{};
        if (!hidden_supported) {
            p.wm_state = request_property(w, conn_.wm_state(), conn_.wm_state(), 2);
            p.desktop = request_property(w, ewmh->_NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1);
        }
        p.net_state = request_property(w, ewmh->_NET_WM_STATE, XCB_ATOM_ATOM, 64);
        p.transient = request_property(w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
        p.net_name = request_property(w, ewmh->_NET_WM_NAME, ewmh->UTF8_STRING);
        p.wm_class = request_property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        p.window_type = request_property(w, ewmh->_NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 64);
        p.pid = request_property(w, conn_.net_wm_pid(), XCB_ATOM_CARDINAL, 1);
        p.machine = request_property(w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING);
        p.extents = request_property(w, ewmh->_NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL, 4);
        p.translate = conn_.sent(xcb_translate_coordinates(conn_.get(), w, conn_.root(), 0, 0));
        p.geometry = conn_.sent(xcb_get_geometry(conn_.get(), w));
        pending.push_back(p);
    }
    xcb_flush(conn_.get());

    std::vector<WindowSnapshot> result;
    result.reserve(stack.size());
    std::vector<std::size_t> without_net_name;
    std::unordered_map<ProcessId, std::optional<std::string>> image_paths;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        const Pending& p = pending[i];
        // Every reply is collected, also after a failure, so none is left behind in the connection.
        PropertyReply wm_state;
        PropertyReply desktop;
        if (p.wm_state) wm_state = conn_.try_reply(*p.wm_state, xcb_get_property_reply);
        if (p.desktop) desktop = conn_.try_reply(*p.desktop, xcb_get_property_reply);
        auto net_state = conn_.try_reply(p.net_state, xcb_get_property_reply);
        auto transient = conn_.try_reply(p.transient, xcb_get_property_reply);
        auto net_name = conn_.try_reply(p.net_name, xcb_get_property_reply);
        auto wm_class = conn_.try_reply(p.wm_class, xcb_get_property_reply);
        auto window_type = conn_.try_reply(p.window_type, xcb_get_property_reply);
        auto pid = conn_.try_reply(p.pid, xcb_get_property_reply);
        auto machine = conn_.try_reply(p.machine, xcb_get_property_reply);
        auto extents = conn_.try_reply(p.extents, xcb_get_property_reply);
        auto t = conn_.try_reply(p.translate, xcb_translate_coordinates_reply);
        auto g = conn_.try_reply(p.geometry, xcb_get_geometry_reply);
        if ((p.wm_state && !wm_state) || (p.desktop && !desktop) || !net_state || !transient || !net_name ||
            !wm_class || !window_type || !pid || !machine || !extents || !t || !g) {
            conn_.ensure_alive(call);
            continue;  // closed during the pass
        }
        WindowSnapshot s;
        s.hwnd = stack[i];
        const std::optional<std::uint32_t> state = cardinal(wm_state.get());
        s.visible = !state || *state != kWmStateWithdrawn;
        s.iconic = iconic_from(net_state.get(), wm_state.get(), desktop.get(), current);
        s.parent = cardinal(transient.get()).value_or(0);
        if (net_name->type == ewmh->UTF8_STRING) {
            s.title = bytes(net_name.get());
        } else {
            without_net_name.push_back(result.size());
        }
        s.class_name = class_part(bytes(wm_class.get()));
        s.shell = shell_type_from(window_type.get());
        const std::optional<std::uint32_t> id = cardinal(pid.get());
        if (id && *id != 0 && names_this_host(bytes(machine.get()), host_name_)) {
            s.pid = *id;
            // Windows of one process share the answer; /proc is the dearest part of a large listing.
            auto known = image_paths.find(*id);
            if (known == image_paths.end()) {
                std::optional<std::string> path;
                try {
                    path = read_image_path(*id);
                } catch (const SystemError&) {
                    // Unreadable (another user's process, or it ended): left absent, as documented.
                }
                known = image_paths.emplace(*id, std::move(path)).first;
            }
            s.image_path = known->second;
        }
        s.rect = outer_rect(*t, *g, extents.get());
        result.push_back(std::move(s));
    }

    // A third wait only when some window names itself the old way (WM_NAME) alone.
    std::vector<xcb_get_property_cookie_t> names;
    for (std::size_t index : without_net_name) {
        names.push_back(request_property(static_cast<xcb_window_t>(result[index].hwnd), XCB_ATOM_WM_NAME,
                                         XCB_GET_PROPERTY_TYPE_ANY));
    }
    std::vector<bool> closed(result.size(), false);
    for (std::size_t k = 0; k < names.size(); ++k) {
        auto name = conn_.try_reply(names[k], xcb_get_property_reply);
        WindowSnapshot& s = result[without_net_name[k]];
        if (!name) {
            closed[without_net_name[k]] = true;
        } else if (name->type == ewmh->UTF8_STRING) {
            s.title = bytes(name.get());
        } else {
            s.title = latin1_to_utf8(bytes(name.get()));
        }
    }
    conn_.ensure_alive(call);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (closed[i]) continue;
        if (kept != i) result[kept] = std::move(result[i]);
        ++kept;
    }
    result.resize(kept);
    return result;
}

// ---- desktops ----

std::uint32_t X11Api::root_cardinal(const char* call, xcb_atom_t atom) {
    // CARDINAL or WINDOW (_NET_ACTIVE_WINDOW): both one 32-bit value.
    auto r = property(call, request_property(conn_.root(), atom, XCB_GET_PROPERTY_TYPE_ANY, 1));
    const std::optional<std::uint32_t> value = cardinal(r.get());
    if (!value) throw SystemError(call, "the window manager does not publish virtual desktops");
    return *value;
}

std::uint32_t X11Api::wm_desktop(const char* call, xcb_window_t w) {
    auto r = property(call, request_property(w, conn_.ewmh()->_NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1));
    const std::optional<std::uint32_t> value = cardinal(r.get());
    if (!value) throw SystemError(call, "the window is on no desktop (_NET_WM_DESKTOP unset)");
    return *value;
}

int X11Api::desktop_count_locked(const char* call) {
    const int count = static_cast<int>(root_cardinal(call, conn_.ewmh()->_NET_NUMBER_OF_DESKTOPS));
    // Desktops that went away get a new generation, so their ids never come back.
    if (desktop_generation_.size() < static_cast<std::size_t>(count)) desktop_generation_.resize(count, 0);
    for (int i = count; i < desktop_count_; ++i)
        ++desktop_generation_[static_cast<std::size_t>(i)];
    desktop_count_ = count;
    desktop_count_dirty_ = false;
    return count;
}

std::string X11Api::desktop_id(std::uint32_t index) const {
    if (index == kAllDesktops) return kPinnedDesktopId;
    const std::uint64_t generation = index < desktop_generation_.size() ? desktop_generation_[index] : 0;
    return kDesktopIdPrefix + std::to_string(index) + ":" + std::to_string(generation);
}

std::uint32_t X11Api::desktop_index(const char* call, const Desktop& desktop) {
    const int count = desktop_count_locked(call);
    for (int i = 0; i < count; ++i) {
        if (desktop_id(static_cast<std::uint32_t>(i)) == desktop.id) return static_cast<std::uint32_t>(i);
    }
    throw SystemError(call, "no desktop with id \"" + desktop.id + "\"");
}

std::vector<Desktop> X11Api::list_desktops_locked() {
    const char* call = "list_desktops";
    auto names_cookie =
        request_property(conn_.root(), conn_.ewmh()->_NET_DESKTOP_NAMES, conn_.ewmh()->UTF8_STRING);
    const int count = desktop_count_locked(call);
    const std::string names = bytes(property(call, names_cookie).get());
    std::vector<Desktop> result;
    std::size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (pos < names.size()) {
            const std::size_t end = std::min(names.find('\0', pos), names.size());
            name = names.substr(pos, end - pos);
            pos = end + 1;
        }
        result.push_back(Desktop{desktop_id(static_cast<std::uint32_t>(i)), i + 1, name});
    }
    return result;
}

std::vector<Desktop> X11Api::list_desktops() {
    Lock lock(mutex_);
    drain_events();
    return list_desktops_locked();
}

Desktop X11Api::current_desktop() {
    const char* call = "current_desktop";
    Lock lock(mutex_);
    drain_events();
    const std::uint32_t current = root_cardinal(call, conn_.ewmh()->_NET_CURRENT_DESKTOP);
    std::vector<Desktop> all = list_desktops_locked();
    if (current >= all.size()) throw SystemError(call, "the current desktop is not in the list");
    return all[current];
}

void X11Api::switch_to_desktop(const Desktop& desktop) {
    const char* call = "switch_to_desktop";
    Lock lock(mutex_);
    drain_events();
    const std::uint32_t index = desktop_index(call, desktop);
    xcb_ewmh_request_change_current_desktop(conn_.ewmh(), conn_.screen_number(), index, XCB_CURRENT_TIME);
    if (!wait_until([&] { return root_cardinal(call, conn_.ewmh()->_NET_CURRENT_DESKTOP) == index; })) {
        throw SystemError(call, "the window manager did not switch the desktop");
    }
}

std::string X11Api::window_desktop_id(Hwnd hwnd) {
    const char* call = "window_desktop_id";
    auto [lock, w] = enter(call, hwnd);
    const std::uint32_t index = wm_desktop(call, w);
    drain_events();
    if (desktop_count_dirty_) desktop_count_locked(call);
    return desktop_id(index);
}

bool X11Api::is_window_pinned(Hwnd hwnd) {
    const char* call = "is_window_pinned";
    auto [lock, w] = enter(call, hwnd);
    return wm_desktop(call, w) == kAllDesktops;
}

void X11Api::put_on_desktop(const char* call, xcb_window_t w, std::uint32_t index) {
    if (wm_desktop(call, w) == index) return;
    xcb_ewmh_request_change_wm_desktop(conn_.ewmh(), conn_.screen_number(), w, index,
                                       XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    if (!wait_until([&] { return wm_desktop(call, w) == index; })) {
        throw SystemError(call, "the window manager did not change the window's desktop");
    }
}

void X11Api::pin_window(Hwnd hwnd) {
    const char* call = "pin_window";
    auto [lock, w] = enter(call, hwnd, Watch::kYes);
    put_on_desktop(call, w, kAllDesktops);
}

void X11Api::unpin_window(Hwnd hwnd) {
    const char* call = "unpin_window";
    auto [lock, w] = enter(call, hwnd, Watch::kYes);
    if (wm_desktop(call, w) != kAllDesktops) return;
    // It stays where the user sees it: on the desktop shown now.
    put_on_desktop(call, w, root_cardinal(call, conn_.ewmh()->_NET_CURRENT_DESKTOP));
}

void X11Api::move_window_to_desktop(Hwnd hwnd, const Desktop& desktop) {
    const char* call = "move_window_to_desktop";
    auto [lock, w] = enter(call, hwnd, Watch::kYes);
    put_on_desktop(call, w, desktop_index(call, desktop));
}

std::vector<std::optional<WindowDesktop>> X11Api::window_desktops(const std::vector<Hwnd>& hwnds) {
    const char* call = "window_desktops";
    Lock lock(mutex_);
    drain_events();
    std::vector<std::optional<xcb_get_property_cookie_t>> cookies;
    cookies.reserve(hwnds.size());
    for (Hwnd hwnd : hwnds) {
        if (hwnd == kNoWindow || hwnd > std::numeric_limits<xcb_window_t>::max()) {
            cookies.emplace_back();
        } else {
            cookies.emplace_back(
                request_property(to_window(hwnd), conn_.ewmh()->_NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1));
        }
    }
    std::vector<std::optional<std::uint32_t>> indices;
    indices.reserve(hwnds.size());
    for (const auto& cookie : cookies) {
        if (!cookie) {
            indices.emplace_back();
            continue;
        }
        auto r = conn_.try_reply(*cookie, xcb_get_property_reply);
        indices.push_back(cardinal(r.get()));
    }
    conn_.ensure_alive(call);
    drain_events();
    if (desktop_count_dirty_) desktop_count_locked(call);
    std::vector<std::optional<WindowDesktop>> result;
    result.reserve(hwnds.size());
    for (const auto& index : indices) {
        if (!index) {
            result.emplace_back();
        } else {
            result.push_back(WindowDesktop{desktop_id(*index), *index == kAllDesktops});
        }
    }
    return result;
}

}  // namespace krv::platform::x11
