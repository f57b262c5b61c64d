// The simulated world's virtual desktops: as tests build them, and as a VirtualDesktopService.
#include "platform/sim/sim_world.h"

#include "platform/sim/sim_world_impl.h"

namespace krv::sim {

// Models virtual desktops as an ordered list of ids and names, the id of the current one, and a
// desktop id and pinned flag in each window's state. The first group of methods lets a test shape
// that world directly. The service methods work on the same data, but first ask whether the
// desktop service is available, and those that alter something do it inside a callback given to
// the shared change helper.
std::string SimWorld::add_desktop(const std::string& name) {
    std::lock_guard lock(impl_->mu);
    std::string id = impl_->new_desktop_id();
    impl_->desktops.push_back({id, name});
    return id;
}

// Gives every desktop a fresh id while names and order stay, so ids a caller kept from before no
// longer match. The old-to-new map is filled first, because the windows and the current desktop
// still refer to the old ids.
void SimWorld::recreate_desktops() {
    std::lock_guard lock(impl_->mu);
    std::map<std::string, std::string> renamed;
    for (auto& d : impl_->desktops) {
        std::string fresh = impl_->new_desktop_id();
        renamed[d.id] = fresh;
        d.id = std::move(fresh);
    }
    for (auto& [hwnd, w] : impl_->windows) {
        auto it = renamed.find(w.state.desktop_id);
        if (it != renamed.end()) w.state.desktop_id = it->second;
    }
    // The current id must name a listed desktop, since at() throws std::out_of_range for an
    // unknown key.
    impl_->current = renamed.at(impl_->current);
}

void SimWorld::set_current_desktop(const std::string& id) {
    std::lock_guard lock(impl_->mu);
    // An unknown id throws before the assignment, so the current desktop stays as it was.
    if (impl_->find_desktop(id) == nullptr) throw std::invalid_argument("SimWorld: no desktop " + id);
    impl_->current = id;
}

std::string SimWorld::current_desktop_id() const {
    std::lock_guard lock(impl_->mu);
    return impl_->current;
}

void SimWorld::set_desktop_service_available(bool available) {
    std::lock_guard lock(impl_->mu);
    // Only the flag changes: desktops, window assignments and the current id are kept for when the
    // service returns.
    impl_->desktop_service = available;
}

// --- VirtualDesktopService ---

std::vector<platform::Desktop> SimWorld::list_desktops() {
    std::lock_guard lock(impl_->mu);
    impl_->check_fault("list_desktops", platform::kNoWindow);
    impl_->check_desktop_service("list_desktops");
    std::vector<platform::Desktop> out;
    // Numbers follow list order from 1: the third desktop finds two entries in the result and gets
    // 3.
    for (const auto& d : impl_->desktops)
        out.push_back({d.id, static_cast<int>(out.size()) + 1, d.name});
    return out;
}

platform::Desktop SimWorld::current_desktop() {
    std::lock_guard lock(impl_->mu);
    impl_->check_fault("current_desktop", platform::kNoWindow);
    impl_->check_desktop_service("current_desktop");
    return impl_->descriptor(impl_->current);
}

void SimWorld::switch_to_desktop(const platform::Desktop& desktop) {
    std::lock_guard lock(impl_->mu);
    impl_->change("switch_to_desktop", platform::kNoWindow, desktop.id, [&] {
        impl_->check_desktop_service("switch_to_desktop");
        impl_->current = impl_->desktop_for("switch_to_desktop", desktop).id;
    });
}

std::string SimWorld::window_desktop_id(Hwnd hwnd) {
    return impl_->query("window_desktop_id", hwnd, [this](const WindowState& s) {
        impl_->check_desktop_service("window_desktop_id");
        // A pinned window reports the special id, though its own desktop_id stays stored beneath
        // it.
        return s.pinned ? std::string(kPinnedDesktopId) : s.desktop_id;
    });
}

bool SimWorld::is_window_pinned(Hwnd hwnd) {
    return impl_->query("is_window_pinned", hwnd, [this](const WindowState& s) {
        impl_->check_desktop_service("is_window_pinned");
        return s.pinned;
    });
}

void SimWorld::pin_window(Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
    impl_->change("pin_window", hwnd, "", [&] {
        impl_->check_desktop_service("pin_window");
        impl_->live("pin_window", hwnd).state.pinned = true;
    });
}

void SimWorld::unpin_window(Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
    impl_->change("unpin_window", hwnd, "", [&] {
        impl_->check_desktop_service("unpin_window");
        WindowState& s = impl_->live("unpin_window", hwnd).state;
        // An unpinned window stays where the user sees it: on the desktop shown now.
        if (s.pinned) s.desktop_id = impl_->current;
        // Cleared last, because the test above needs the old value. A window pinned on A and
        // unpinned while B is shown ends up on B; one that was not pinned keeps its desktop.
        s.pinned = false;
    });
}

void SimWorld::move_window_to_desktop(Hwnd hwnd, const platform::Desktop& desktop) {
    std::lock_guard lock(impl_->mu);
    impl_->change("move_window_to_desktop", hwnd, desktop.id, [&] {
        impl_->check_desktop_service("move_window_to_desktop");
        Impl::Window& w = impl_->live("move_window_to_desktop", hwnd);
        impl_->place(w, impl_->desktop_for("move_window_to_desktop", desktop).id);
    });
}

}  // namespace krv::sim
