// The virtual-desktop service on X11 over _NET_NUMBER_OF_DESKTOPS, _NET_DESKTOP_NAMES,
// _NET_CURRENT_DESKTOP and _NET_WM_DESKTOP.
#include "platform/x11/x11_desktops.h"

#include <algorithm>
#include <limits>

#include "platform/x11/properties.h"

namespace krv::platform::x11 {

namespace {

using Lock = ApiCore::Lock;

// Translates between desktop indices, which are what the X properties carry, and the string ids
// handed to callers, and moves windows and the view between desktops. An id holds an index and a
// generation, so each path that builds ids for callers first reads the desktop count through
// note_count_locked, which brings the shared generations up to date. Listings send their requests
// together before they read replies. Changes are requests to the window manager, and
// put_on_desktop waits until the window's property shows the result. The _locked helpers expect
// the caller to hold the lock of core_.
constexpr const char* kDesktopIdPrefix = "x11-desktop:";
// Has no index or generation in it, so it equals no id that desktop_id_locked builds for a
// numbered desktop. Passing it to desktop_index_locked ends in the exception there; pinning goes
// through pin_window instead.
constexpr const char* kPinnedDesktopId = "x11-desktop:all";

}  // namespace

xcb_get_property_cookie_t X11Desktops::request_count_locked() {
    return core_.request_property_locked(core_.root(), core_.atoms()._NET_NUMBER_OF_DESKTOPS,
                                         XCB_ATOM_CARDINAL, 1);
}

// With 4 desktops known and a new count of 2, the loop raises the generations of indices 2 and 3.
// When the count is 4 again, index 2 is "x11-desktop:2:1", and the old "x11-desktop:2:0" matches
// nothing.
std::uint32_t X11Desktops::note_count_locked(const char* call, xcb_get_property_cookie_t cookie) {
    const std::optional<std::uint32_t> value = cardinal(core_.property_locked(call, cookie).get());
    if (!value) throw SystemError(call, "the window manager does not publish virtual desktops");
    const std::uint32_t count = *value;
    // The vector grows but never shrinks, so a generation outlives its desktop. It also keeps
    // desktop_count_ within the vector's size, which the loop below needs for its indexing.
    if (desktop_generation_.size() < count) desktop_generation_.resize(count, 0);
    for (std::uint32_t i = count; i < desktop_count_; ++i)
        ++desktop_generation_[i];
    desktop_count_ = count;
    return count;
}

std::uint32_t X11Desktops::desktop_count_locked(const char* call) {
    return note_count_locked(call, request_count_locked());
}

std::string X11Desktops::desktop_id_locked(std::uint32_t index) const {
    if (index == kAllDesktops) return kPinnedDesktopId;
    // A window's property may hold an index at or beyond any count seen so far; it gets generation
    // 0 instead of a read past the vector.
    const std::uint64_t generation = index < desktop_generation_.size() ? desktop_generation_[index] : 0;
    return kDesktopIdPrefix + std::to_string(index) + ":" + std::to_string(generation);
}

// Builds the id of each present desktop and compares, so a malformed, outdated or pinned id needs
// no parsing and simply matches none. The count is read first because it may raise the generations
// the ids are built from.
std::uint32_t X11Desktops::desktop_index_locked(const char* call, const Desktop& desktop) {
    const std::uint32_t count = desktop_count_locked(call);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (desktop_id_locked(i) == desktop.id) return i;
    }
    throw SystemError(call, "no desktop with id \"" + desktop.id + "\"");
}

std::vector<Desktop> X11Desktops::list_desktops_locked(const char* call) {
    // Both requests leave before the first reply is read, so the two properties cost one wait.
    auto count_cookie = request_count_locked();
    auto names_cookie = core_.request_property_locked(core_.root(), core_.atoms()._NET_DESKTOP_NAMES,
                                                      core_.atoms().UTF8_STRING);
    const std::uint32_t count = note_count_locked(call, count_cookie);
    const std::string names = bytes(core_.property_locked(call, names_cookie).get());
    std::vector<Desktop> result;
    std::size_t pos = 0;
    // The names are one string with NUL between them, and there may be fewer names than desktops.
    // "Web\0Mail\0" with a count of 3 gives Web, Mail and an empty name, numbered 1 to 3.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (pos < names.size()) {
            // Without a closing NUL find returns npos, and min turns that into the end of the
            // string. The last name is then taken whole and pos ends up past the size, which
            // leaves later names empty.
            const std::size_t end = std::min(names.find('\0', pos), names.size());
            name = names.substr(pos, end - pos);
            pos = end + 1;
        }
        result.push_back(Desktop{desktop_id_locked(i), static_cast<int>(i) + 1, name});
    }
    return result;
}

std::vector<Desktop> X11Desktops::list_desktops() {
    Lock lock = core_.lock();
    return list_desktops_locked("list_desktops");
}

Desktop X11Desktops::current_desktop() {
    const char* call = "current_desktop";
    Lock lock = core_.lock();
    const std::uint32_t current = core_.root_cardinal_locked(call, core_.atoms()._NET_CURRENT_DESKTOP);
    std::vector<Desktop> all = list_desktops_locked(call);
    // The index and the list come from separate exchanges, so the desktop may have been removed in
    // between.
    if (current >= all.size()) throw SystemError(call, "the current desktop is not in the list");
    return all[current];
}

void X11Desktops::switch_to_desktop(const Desktop& desktop) {
    const char* call = "switch_to_desktop";
    Lock lock = core_.lock();
    core_.show_desktop(lock, call, desktop_index_locked(call, desktop));
}

std::string X11Desktops::window_desktop_id(Hwnd hwnd) {
    const char* call = "window_desktop_id";
    auto [lock, w] = core_.enter(call, hwnd);
    // The count comes in the same wait, so the id carries the generation of this moment.
    auto desktop = core_.request_property_locked(w, core_.atoms()._NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1);
    auto count = request_count_locked();
    // The root's reply first: a failure on the window then leaves no reply behind.
    note_count_locked(call, count);
    const std::optional<std::uint32_t> index = cardinal(core_.property_locked(call, desktop).get());
    if (!index) throw SystemError(call, "the window is on no desktop (_NET_WM_DESKTOP unset)");
    // A pinned window has kAllDesktops in the property and gets the pinned id here.
    return desktop_id_locked(*index);
}

bool X11Desktops::is_window_pinned(Hwnd hwnd) {
    const char* call = "is_window_pinned";
    auto [lock, w] = core_.enter(call, hwnd);
    return core_.wm_desktop_locked(call, w) == kAllDesktops;
}

// Sends nothing when the window is there already, since there would be no change to wait for.
void X11Desktops::put_on_desktop(Lock& lock, const char* call, xcb_window_t w, std::uint32_t index) {
    if (core_.wm_desktop_locked(call, w) == index) return;
    xcb_ewmh_request_change_wm_desktop(core_.ewmh_locked(), core_.screen_locked(), w, index,
                                       XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    if (!core_.wait_until(lock, [&] { return core_.wm_desktop_locked(call, w) == index; })) {
        throw SystemError(call, "the window manager did not change the window's desktop");
    }
}

void X11Desktops::pin_window(Hwnd hwnd) {
    const char* call = "pin_window";
    auto [lock, w] = core_.enter(call, hwnd, ApiCore::Watch::kYes);
    put_on_desktop(lock, call, w, kAllDesktops);
}

void X11Desktops::unpin_window(Hwnd hwnd) {
    const char* call = "unpin_window";
    auto [lock, w] = core_.enter(call, hwnd, ApiCore::Watch::kYes);
    // A window that is not pinned keeps its desktop; without this return it would be moved to the
    // current one.
    if (core_.wm_desktop_locked(call, w) != kAllDesktops) return;
    // It stays where the user sees it: on the desktop shown now.
    put_on_desktop(lock, call, w, core_.root_cardinal_locked(call, core_.atoms()._NET_CURRENT_DESKTOP));
}

void X11Desktops::move_window_to_desktop(Hwnd hwnd, const Desktop& desktop) {
    const char* call = "move_window_to_desktop";
    auto [lock, w] = core_.enter(call, hwnd, ApiCore::Watch::kYes);
    // A pinned window is unpinned by this too, because its kAllDesktops differs from the index of
    // a real desktop.
    put_on_desktop(lock, call, w, desktop_index_locked(call, desktop));
}

// The result has one entry per handle in the same order, empty where no desktop could be read, so
// callers can match the two by position.
std::vector<std::optional<WindowDesktop>> X11Desktops::window_desktops(const std::vector<Hwnd>& hwnds) {
    const char* call = "window_desktops";
    Lock lock = core_.lock();
    std::vector<std::optional<xcb_get_property_cookie_t>> cookies;
    cookies.reserve(hwnds.size());
    for (Hwnd hwnd : hwnds) {
        // The check comes before the cast, which would cut a wider handle to 32 bits and ask about
        // another window: 0x100000005 would become 5.
        if (hwnd == kNoWindow || hwnd > std::numeric_limits<xcb_window_t>::max()) {
            cookies.emplace_back();
        } else {
            cookies.emplace_back(core_.request_property_locked(
                static_cast<xcb_window_t>(hwnd), core_.atoms()._NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1));
        }
    }
    auto count = request_count_locked();
    Connection& conn = core_.conn_locked();
    std::vector<std::optional<std::uint32_t>> indices;
    indices.reserve(hwnds.size());
    for (const auto& cookie : cookies) {
        if (!cookie) {
            indices.emplace_back();
            continue;
        }
        auto r = conn.try_reply(*cookie, xcb_get_property_reply);
        indices.push_back(cardinal(r.get()));
    }
    // Ids are built only after this, in a second loop, because the count may raise generations.
    // That is why the indices are collected first.
    note_count_locked(call, count);
    std::vector<std::optional<WindowDesktop>> result;
    result.reserve(hwnds.size());
    for (const auto& index : indices) {
        if (!index) {
            result.emplace_back();
        } else {
            result.push_back(WindowDesktop{desktop_id_locked(*index), *index == kAllDesktops});
        }
    }
    return result;
}

}  // namespace krv::platform::x11
