// The simulated world as a WindowApi: its windows in Z order, their queries, moves and keys.
#include "platform/sim/sim_world.h"

#include "platform/sim/sim_world_impl.h"

namespace krv::sim {

namespace {

// Answers window queries and carries out moves, shows and key chords on the in-memory state in
// Impl. Queries on one handle mostly go through Impl::field, which takes the lock, applies
// injected faults and rejects dead handles before it copies a value out. The four calls that alter
// a window lock first and then hand a lambda to Impl::change, which writes the result to the call
// log whether it worked or threw. Key chords go to a separate key log, stamped with the foreground
// window. Since the mutex is not recursive, nothing here may call another public method while
// holding it.
std::string window_detail(int x, int y, int cx, int cy, unsigned flags) {
    return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(cx) + "," + std::to_string(cy) +
           ",flags=" + hex(flags);
}

}  // namespace

// --- WindowApi ---

void SimWorld::enum_windows(const std::function<bool(Hwnd)>& visit) {
    // These copies let the loop below run without touching shared state, apart from the moment it
    // closes the victim.
    std::vector<Hwnd> snapshot;
    std::optional<std::size_t> fail_after;
    std::optional<std::pair<Hwnd, std::size_t>> victim;
    {
        std::lock_guard lock(impl_->mu);
        impl_->check_fault("enum_windows", platform::kNoWindow);
        snapshot = impl_->z;
        fail_after = impl_->fail_enum_after;
        // Taking the value out disarms it, so it affects one enumeration only, even if the visitor
        // stops before the victim's turn. The fault check comes first, so an enumeration that
        // fails there leaves it armed. fail_enum_after is merely copied and applies again next
        // time.
        victim = std::exchange(impl_->close_during_enum, std::nullopt);
    }
    // The visitor runs without the lock: it calls back into the world. Like EnumWindows, the list is
    // taken first, so a window closed meanwhile is still visited and its queries fail.
    for (std::size_t visited = 0;; ++visited) {
        // With a count of 2, the visitor sees snapshot[0] and snapshot[1], then the victim closes
        // before snapshot[2]. The count check guards against a victim that is already gone.
        if (victim && victim->second == visited) {
            std::lock_guard lock(impl_->mu);
            if (impl_->windows.count(victim->first) != 0) impl_->close(victim->first);
        }
        // Tested before the end of the list, so k equal to the number of windows still throws
        // after the last visit, and k = 0 throws before the first. A larger k never triggers.
        if (fail_after && *fail_after == visited) throw SystemError("enum_windows", "enumeration failed");
        if (visited == snapshot.size() || !visit(snapshot[visited])) return;
    }
}

// Unlike the other handle queries, a dead handle is an ordinary false here, not a SystemError;
// only an injected fault throws.
bool SimWorld::is_window(Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
    impl_->check_fault("is_window", hwnd);
    return hwnd != platform::kNoWindow && impl_->windows.count(hwnd) != 0;
}

bool SimWorld::is_window_visible(Hwnd hwnd) {
    return impl_->field("is_window_visible", hwnd, &WindowState::visible);
}

bool SimWorld::is_iconic(Hwnd hwnd) {
    return impl_->field("is_iconic", hwnd, &WindowState::minimized);
}

Hwnd SimWorld::get_parent(Hwnd hwnd) {
    return impl_->field("get_parent", hwnd, &WindowState::owner);
}

std::string SimWorld::get_window_text(Hwnd hwnd) {
    return impl_->field("get_window_text", hwnd, &WindowState::title);
}

std::string SimWorld::get_class_name(Hwnd hwnd) {
    return impl_->field("get_class_name", hwnd, &WindowState::class_name);
}

bool SimWorld::is_shell_window(Hwnd hwnd) {
    return impl_->field("is_shell_window", hwnd, &WindowState::shell);
}

ProcessId SimWorld::get_window_process_id(Hwnd hwnd) {
    return impl_->field("get_window_process_id", hwnd, &WindowState::pid);
}

// A pid is not a window handle, so the fault check passes kNoWindow and only a fault set for every
// window applies. An unknown pid and an unreadable image path both throw, with different reasons.
std::string SimWorld::get_process_image_path(ProcessId pid) {
    std::lock_guard lock(impl_->mu);
    impl_->check_fault("get_process_image_path", platform::kNoWindow);
    auto it = impl_->processes.find(pid);
    if (it == impl_->processes.end()) throw SystemError("get_process_image_path", "no such process");
    if (!it->second.image_path) throw SystemError("get_process_image_path", "access denied");
    return *it->second.image_path;
}

Rect SimWorld::get_window_rect(Hwnd hwnd) {
    return impl_->field("get_window_rect", hwnd, &WindowState::rect);
}

void SimWorld::set_window_pos(Hwnd hwnd, int x, int y, int cx, int cy, unsigned flags) {
    std::lock_guard lock(impl_->mu);
    impl_->change("set_window_pos", hwnd, window_detail(x, y, cx, cy, flags), [&] {
        // The handle is checked before anything is written, so a call logged as failed has left
        // the window as it was.
        Rect& r = impl_->live("set_window_pos", hwnd).state.rect;
        // The old size is read before left and top change, because right and bottom are rebuilt
        // from it. A negative cx or cy counts as 0, giving an empty rectangle.
        const int width = (flags & platform::swp::kNoSize) != 0 ? r.width() : std::max(cx, 0);
        const int height = (flags & platform::swp::kNoSize) != 0 ? r.height() : std::max(cy, 0);
        if ((flags & platform::swp::kNoMove) == 0) {
            r.left = x;
            r.top = y;
        }
        // Runs even when only the size changes: with left at 100, kNoMove and cx = 300, right
        // becomes 400.
        r.right = r.left + width;
        r.bottom = r.top + height;
        // Without a z-order partner the window goes to the top (HWND_TOP), and it is activated unless told
        // not to.
        if ((flags & platform::swp::kNoActivate) == 0) {
            // Activation raises the window as well, so kNoZOrder makes no difference on this path.
            impl_->activate(hwnd);
        } else if ((flags & platform::swp::kNoZOrder) == 0) {
            impl_->raise(hwnd);
        }
    });
}

void SimWorld::show_window(Hwnd hwnd, platform::ShowCommand command) {
    std::lock_guard lock(impl_->mu);
    const bool restore = command == platform::ShowCommand::kRestore;
    impl_->change("show_window", hwnd, restore ? "restore" : "show_no_activate", [&] {
        WindowState& s = impl_->live("show_window", hwnd).state;
        // Both commands make the window visible and end minimizing; only kRestore also changes the
        // Z order and the foreground.
        s.visible = true;
        s.minimized = false;
        if (restore) impl_->activate(hwnd);
    });
}

void SimWorld::set_foreground_window(Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
    impl_->change("set_foreground_window", hwnd, "", [&] {
        // The returned reference is not needed: the call is there to throw on a dead handle, which
        // activate would otherwise put into the Z order.
        impl_->live("set_foreground_window", hwnd);
        impl_->activate(hwnd);
    });
}

void SimWorld::bring_window_to_top(Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
    impl_->change("bring_window_to_top", hwnd, "", [&] {
        impl_->live("bring_window_to_top", hwnd);
        impl_->activate(hwnd);
    });
}

Size SimWorld::virtual_screen_size() {
    std::lock_guard lock(impl_->mu);
    impl_->check_fault("virtual_screen_size", platform::kNoWindow);
    return impl_->virtual_screen;
}

Size SimWorld::primary_screen_size() {
    std::lock_guard lock(impl_->mu);
    impl_->check_fault("primary_screen_size", platform::kNoWindow);
    return impl_->primary_screen;
}

ProcessId SimWorld::current_process_id() {
    return kOwnPid;
}

Hwnd SimWorld::foreground_window() {
    std::lock_guard lock(impl_->mu);
    impl_->check_fault("foreground_window", platform::kNoWindow);
    return impl_->foreground.value_or(platform::kNoWindow);
}

std::uint32_t SimWorld::held_modifiers() {
    std::lock_guard lock(impl_->mu);
    impl_->check_fault("held_modifiers", platform::kNoWindow);
    return impl_->held_modifiers;
}

void SimWorld::send_key_chord(std::uint32_t modifiers, std::uint32_t virtual_key) {
    std::lock_guard lock(impl_->mu);
    // A refused chord (a fault here) sends nothing, as a batch the system does not take.
    impl_->check_fault("send_key_chord", platform::kNoWindow);
    // Read once, so the whole chord carries the same focus; kNoWindow when no window has the
    // foreground.
    const Hwnd focus = impl_->foreground.value_or(platform::kNoWindow);
    std::vector<std::uint32_t> keys;
    // The table fixes the order of the presses, whatever the caller had in mind; bits that match
    // no entry are ignored.
    for (const platform::ModifierKey& m : platform::kModifierKeys) {
        if (modifiers & m.flag) keys.push_back(m.virtual_key);
    }
    // Modifiers go down first and come up in reverse, around the key itself. A chord with two
    // modifiers logs six events: two downs, key down, key up, two ups. The held field records what
    // the user holds and is not altered by the chord.
    for (std::uint32_t key : keys)
        impl_->key_log.push_back({key, false, focus, impl_->held_modifiers});
    impl_->key_log.push_back({virtual_key, false, focus, impl_->held_modifiers});
    impl_->key_log.push_back({virtual_key, true, focus, impl_->held_modifiers});
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        impl_->key_log.push_back({*it, true, focus, impl_->held_modifiers});
}

void SimWorld::set_app_identity(const std::string& /*identity*/) {
    std::lock_guard lock(impl_->mu);
    // Nothing asks the world for the identity again; a test may still make the call fail.
    impl_->check_fault("set_app_identity", platform::kNoWindow);
}

}  // namespace krv::sim
