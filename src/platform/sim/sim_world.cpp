// The simulated world: its processes, windows and screen as tests build them, its logs and its faults.
#include "platform/sim/sim_world.h"

#include "platform/sim/sim_world_impl.h"

namespace krv::sim {

// Builds and alters the world directly for tests, and hands out copies of its state and logs. Each
// method that touches shared state locks the mutex and works on Impl; none of them goes through
// Impl::change, so this setup never shows up in the call log. A handle that does not exist is
// rejected by Impl::existing with std::invalid_argument, which keeps test mistakes apart from the
// SystemError of the simulated calls. Faults are only armed here; they take effect later, when an
// operation checks for them.
SimWorld::SimWorld() : impl_(std::make_unique<Impl>()) {
    impl_->processes[kOwnPid] = {kOwnImagePath};
    impl_->current = impl_->new_desktop_id();
    impl_->desktops.push_back({impl_->current, ""});
}

SimWorld::~SimWorld() = default;

// --- building the world ---

ProcessId SimWorld::add_process(const std::string& image_path) {
    std::lock_guard lock(impl_->mu);
    // Pids count up from kOwnPid + 1, so the first added process gets 4201 and none shares the
    // program's own pid.
    const ProcessId pid = impl_->next_pid++;
    impl_->processes[pid] = {image_path};
    return pid;
}

ProcessId SimWorld::add_unreadable_process() {
    std::lock_guard lock(impl_->mu);
    const ProcessId pid = impl_->next_pid++;
    impl_->processes[pid] = {std::nullopt};
    return pid;
}

ProcessId SimWorld::own_process_id() const {
    return kOwnPid;
}

Hwnd SimWorld::add_window(const WindowSpec& spec) {
    std::lock_guard lock(impl_->mu);
    // Checked before open, so a wrong id neither uses up a handle nor leaves a half-made window.
    // An empty id passes, and open replaces it with the current desktop.
    if (!spec.desktop_id.empty() && impl_->find_desktop(spec.desktop_id) == nullptr) {
        throw std::invalid_argument("SimWorld: no desktop " + spec.desktop_id);
    }
    WindowState state;
    state.title = spec.title;
    state.class_name = spec.class_name;
    state.pid = spec.pid;
    state.rect = spec.rect;
    state.owner = spec.owner;
    state.visible = spec.visible;
    state.minimized = spec.minimized;
    state.desktop_id = spec.desktop_id;
    state.pinned = spec.pinned;
    state.shell = spec.shell;
    return impl_->open(std::move(state), spec.reuse);
}

void SimWorld::close_window(Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
    // Needed because Impl::close silently accepts an unknown handle.
    impl_->existing(hwnd);
    impl_->close(hwnd);
}

void SimWorld::set_title(Hwnd hwnd, const std::string& title) {
    std::lock_guard lock(impl_->mu);
    impl_->existing(hwnd).state.title = title;
}

void SimWorld::set_visible(Hwnd hwnd, bool visible) {
    std::lock_guard lock(impl_->mu);
    impl_->existing(hwnd).state.visible = visible;
}

void SimWorld::set_minimized(Hwnd hwnd, bool minimized) {
    std::lock_guard lock(impl_->mu);
    impl_->existing(hwnd).state.minimized = minimized;
    // A minimized window cannot keep the foreground, and no other window inherits it. Restoring it
    // through this method does not give the foreground back.
    if (minimized && impl_->foreground == hwnd) impl_->foreground.reset();
}

void SimWorld::set_rect(Hwnd hwnd, const Rect& rect) {
    std::lock_guard lock(impl_->mu);
    impl_->existing(hwnd).state.rect = rect;
}

void SimWorld::raise(Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
    // Impl::raise inserts whatever handle it is given, so an unknown one must be stopped here.
    impl_->existing(hwnd);
    impl_->raise(hwnd);
}

void SimWorld::place_on_desktop(Hwnd hwnd, const std::string& desktop_id) {
    std::lock_guard lock(impl_->mu);
    Impl::Window& w = impl_->existing(hwnd);
    if (impl_->find_desktop(desktop_id) == nullptr)
        throw std::invalid_argument("SimWorld: no desktop " + desktop_id);
    impl_->place(w, desktop_id);
}

void SimWorld::set_pinned(Hwnd hwnd, bool pinned) {
    std::lock_guard lock(impl_->mu);
    Impl::Window& w = impl_->existing(hwnd);
    // While pinned, the window may still carry the desktop it was opened on; unpinning leaves it
    // on the one shown now. Clearing a flag that was not set keeps its desktop.
    if (!pinned && w.state.pinned) w.state.desktop_id = impl_->current;
    w.state.pinned = pinned;
}

// Returns a copy, so later changes to the world do not show in it. A closed window gives nullopt,
// not an exception.
std::optional<WindowState> SimWorld::window(Hwnd hwnd) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->windows.find(hwnd);
    if (it == impl_->windows.end()) return std::nullopt;
    return it->second.state;
}

// Tells "no foreground" apart as nullopt and ignores injected faults, whereas foreground_window
// returns kNoWindow and can be made to throw.
std::optional<Hwnd> SimWorld::foreground() const {
    std::lock_guard lock(impl_->mu);
    return impl_->foreground;
}

void SimWorld::take_foreground(Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
    impl_->existing(hwnd);
    impl_->activate(hwnd);
}

void SimWorld::hold_modifiers(std::uint32_t modifiers) {
    std::lock_guard lock(impl_->mu);
    // Flags add up over calls: holding 1 and then 4 gives 5, and releasing 1 leaves 4.
    impl_->held_modifiers |= modifiers;
}

void SimWorld::release_modifiers(std::uint32_t modifiers) {
    std::lock_guard lock(impl_->mu);
    impl_->held_modifiers &= ~modifiers;
}

void SimWorld::set_virtual_screen_size(Size size) {
    std::lock_guard lock(impl_->mu);
    impl_->virtual_screen = size;
}

void SimWorld::set_primary_screen_size(Size size) {
    std::lock_guard lock(impl_->mu);
    impl_->primary_screen = size;
}

// --- logs ---

std::vector<CallRecord> SimWorld::calls() const {
    std::lock_guard lock(impl_->mu);
    return impl_->call_log;
}

std::vector<CallRecord> SimWorld::calls(const std::string& call) const {
    std::lock_guard lock(impl_->mu);
    std::vector<CallRecord> out;
    std::copy_if(impl_->call_log.begin(), impl_->call_log.end(), std::back_inserter(out),
                 [&](const CallRecord& r) { return r.call == call; });
    return out;
}

// Empties the call log only; the key events stay.
void SimWorld::clear_calls() {
    std::lock_guard lock(impl_->mu);
    impl_->call_log.clear();
}

std::vector<KeyEvent> SimWorld::key_events() const {
    std::lock_guard lock(impl_->mu);
    return impl_->key_log;
}

// --- faults ---

void SimWorld::fail_call(const std::string& call, Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
    // The pairs form a set, so arming the same fault twice is the same as once. Faults for several
    // handles or calls stand side by side.
    impl_->failing.insert({call, hwnd});
}

void SimWorld::fail_enumeration_after(std::size_t k) {
    std::lock_guard lock(impl_->mu);
    impl_->fail_enum_after = k;
}

void SimWorld::close_during_enumeration(Hwnd victim, std::size_t after_k) {
    std::lock_guard lock(impl_->mu);
    // There is room for one victim: a second call before the enumeration replaces the first.
    impl_->close_during_enum = {victim, after_k};
}

// Disarms all three kinds of fault; windows that an enumeration has already closed stay closed.
void SimWorld::clear_faults() {
    std::lock_guard lock(impl_->mu);
    impl_->failing.clear();
    impl_->fail_enum_after.reset();
    impl_->close_during_enum.reset();
}

}  // namespace krv::sim
