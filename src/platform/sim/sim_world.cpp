// The simulated desktop's windows, desktops, tray host and hotkeys, behind one lock.
#include "platform/sim/sim_world.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

namespace krv::sim {

using platform::SystemError;

namespace {

// Handles and pids start well away from 0 and from each other, so that a test mixing them up fails.
constexpr Hwnd kFirstHwnd = 0x10010;
constexpr Hwnd kHwndStep = 0x10;
constexpr ProcessId kOwnPid = 4200;
constexpr const char* kOwnImagePath = "C:\\Program Files\\Korrivan\\Korrivan.exe";

std::string hex(unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", value);
    return buf;
}

std::string window_detail(int x, int y, int cx, int cy, unsigned flags) {
    return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(cx) + "," + std::to_string(cy) +
           ",flags=" + hex(flags);
}

std::string hotkey_detail(int id, std::uint32_t modifiers, std::uint32_t virtual_key) {
    return "id=" + std::to_string(id) + ",mods=" + hex(modifiers) + ",vk=" + hex(virtual_key);
}

std::uint64_t combo(std::uint32_t modifiers, std::uint32_t virtual_key) {
    return (std::uint64_t{modifiers} << 32) | virtual_key;
}

}  // namespace

struct SimWorld::Impl {
    struct Window {
        WindowState state;
        // Set for windows made through create_window: they have a procedure and a thread.
        bool hosted = false;
        std::thread::id thread;
        platform::WindowProc proc;
    };
    struct Process {
        std::optional<std::string> image_path;  // nullopt: cannot be read
    };
    struct DesktopEntry {
        std::string id;
        std::string name;
    };
    // One posted message, or (quit) the end of the loop, in posting order.
    struct Posted {
        Hwnd hwnd = platform::kNoWindow;
        std::uint32_t msg = 0;
        std::uint64_t wp = 0;
        std::int64_t lp = 0;
        bool quit = false;
    };
    struct ThreadQueue {
        std::deque<Posted> posted;
        bool running = false;
    };

    mutable std::mutex mu;
    std::condition_variable posted_cv;

    std::map<Hwnd, Window> windows;
    std::vector<Hwnd> z;  // topmost first
    std::optional<Hwnd> foreground;
    Hwnd next_hwnd = kFirstHwnd;

    std::map<ProcessId, Process> processes;
    ProcessId next_pid = kOwnPid + 1;

    std::vector<DesktopEntry> desktops;
    std::string current;
    int next_desktop = 1;
    bool desktop_service = true;

    Size virtual_screen{1920, 1080};
    Size primary_screen{1920, 1080};

    std::map<std::thread::id, ThreadQueue> queues;
    std::vector<NotifyIcon> icons;
    bool accepts_icons = true;
    std::set<IconHandle> loaded_icons;
    IconHandle next_icon = 0x2000;
    std::vector<Hotkey> hotkeys;
    std::set<std::uint64_t> held_elsewhere;

    std::vector<CallRecord> call_log;
    std::vector<KeyEvent> key_log;
    std::uint32_t held_modifiers = 0;  // by the user
    std::optional<std::string> identity;

    std::set<std::pair<std::string, Hwnd>> failing;
    std::optional<std::size_t> fail_enum_after;
    std::optional<std::pair<Hwnd, std::size_t>> close_during_enum;

    // --- helpers; all expect `mu` held ---

    void check_fault(const std::string& call, Hwnd hwnd) const {
        if (failing.count({call, platform::kNoWindow}) != 0 ||
            (hwnd != platform::kNoWindow && failing.count({call, hwnd}) != 0)) {
            throw SystemError(call, "injected failure");
        }
    }

    Window& live(const std::string& call, Hwnd hwnd) {
        auto it = windows.find(hwnd);
        if (hwnd == platform::kNoWindow || it == windows.end())
            throw SystemError(call, "invalid window handle");
        return it->second;
    }

    // For the test-building calls: a bad handle there is a mistake in the test, not a system failure.
    Window& existing(Hwnd hwnd) {
        auto it = windows.find(hwnd);
        if (it == windows.end()) throw std::invalid_argument("SimWorld: no window " + std::to_string(hwnd));
        return it->second;
    }

    const DesktopEntry* find_desktop(const std::string& id) const {
        auto it =
            std::find_if(desktops.begin(), desktops.end(), [&](const DesktopEntry& d) { return d.id == id; });
        return it == desktops.end() ? nullptr : &*it;
    }

    void check_desktop_service(const std::string& call) const {
        if (!desktop_service) throw SystemError(call, "virtual-desktop service unavailable");
    }

    const DesktopEntry& desktop_for(const std::string& call, const platform::Desktop& desktop) const {
        const DesktopEntry* entry = find_desktop(desktop.id);
        if (entry == nullptr) throw SystemError(call, "no desktop with id " + desktop.id);
        return *entry;
    }

    platform::Desktop descriptor(const std::string& id) const {
        for (std::size_t i = 0; i < desktops.size(); ++i) {
            if (desktops[i].id == id) return {desktops[i].id, static_cast<int>(i) + 1, desktops[i].name};
        }
        throw SystemError("current_desktop", "no current desktop");
    }

    std::string new_desktop_id() { return "sim-desktop-" + std::to_string(next_desktop++); }

    Hwnd open(WindowState state, Hwnd reuse = platform::kNoWindow) {
        if (reuse != platform::kNoWindow) {
            if (windows.count(reuse) != 0) throw std::invalid_argument("SimWorld: handle still in use");
            state.hwnd = reuse;
        } else {
            state.hwnd = next_hwnd;
            next_hwnd += kHwndStep;
        }
        if (state.desktop_id.empty()) state.desktop_id = current;
        const Hwnd hwnd = state.hwnd;
        const bool takes_focus = state.visible && !state.minimized;
        windows[hwnd].state = std::move(state);
        z.insert(z.begin(), hwnd);
        if (takes_focus) foreground = hwnd;
        return hwnd;
    }

    void close(Hwnd hwnd) {
        windows.erase(hwnd);
        z.erase(std::remove(z.begin(), z.end(), hwnd), z.end());
        if (foreground == hwnd) foreground.reset();
        std::erase_if(hotkeys, [&](const Hotkey& h) { return h.hwnd == hwnd; });
        for (auto& [thread, queue] : queues) {
            std::erase_if(queue.posted, [&](const Posted& p) { return !p.quit && p.hwnd == hwnd; });
        }
    }

    void raise(Hwnd hwnd) {
        z.erase(std::remove(z.begin(), z.end(), hwnd), z.end());
        z.insert(z.begin(), hwnd);
    }

    void activate(Hwnd hwnd) {
        raise(hwnd);
        foreground = hwnd;
    }

    // Moving to a desktop ends pinning, as _NET_WM_DESKTOP does on X11.
    void place(Window& w, const std::string& desktop_id) {
        w.state.desktop_id = desktop_id;
        w.state.pinned = false;
    }

    void post(Hwnd hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) {
        Window& w = windows.at(hwnd);
        if (!w.hosted) return;  // another program's window: its queue is not ours to model
        queues[w.thread].posted.push_back({hwnd, msg, wp, lp, false});
        posted_cv.notify_all();
    }

    Window& hosted_on_this_thread(const std::string& call, Hwnd hwnd) {
        Window& w = live(call, hwnd);
        if (!w.hosted || w.thread != std::this_thread::get_id()) {
            throw SystemError(call, "window belongs to another thread");
        }
        return w;
    }

    const Hotkey* holder(std::uint32_t modifiers, std::uint32_t virtual_key) const {
        auto it = std::find_if(hotkeys.begin(), hotkeys.end(), [&](const Hotkey& h) {
            return h.modifiers == modifiers && h.virtual_key == virtual_key;
        });
        return it == hotkeys.end() ? nullptr : &*it;
    }

    template <class Container, class Pred>
    static void remove_or_fail(Container& items, Pred&& matches, const std::string& call,
                               const char* reason) {
        if (std::erase_if(items, matches) == 0) throw SystemError(call, reason);
    }

    // Runs one changing call: the fault check, the change, and its line in the log whether it worked or not.
    template <class Change>
    void change(const std::string& call, Hwnd hwnd, std::string detail, Change&& apply) {
        try {
            check_fault(call, hwnd);
            apply();
        } catch (const SystemError&) {
            call_log.push_back({call, hwnd, std::move(detail), false});
            throw;
        }
        call_log.push_back({call, hwnd, std::move(detail), true});
    }

    // One query on a live window, taking the lock itself.
    template <class Read>
    auto query(const std::string& call, Hwnd hwnd, Read&& read) {
        std::lock_guard lock(mu);
        check_fault(call, hwnd);
        return read(live(call, hwnd).state);
    }

    template <class Field>
    Field field(const std::string& call, Hwnd hwnd, Field WindowState::*member) {
        return query(call, hwnd, [member](const WindowState& s) { return s.*member; });
    }
};

SimWorld::SimWorld() : impl_(std::make_unique<Impl>()) {
    impl_->processes[kOwnPid] = {kOwnImagePath};
    impl_->current = impl_->new_desktop_id();
    impl_->desktops.push_back({impl_->current, ""});
}

SimWorld::~SimWorld() = default;

// --- building the world ---

ProcessId SimWorld::add_process(const std::string& image_path) {
    std::lock_guard lock(impl_->mu);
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

Hwnd SimWorld::add_window(const WindowSpec& desc) {
    std::lock_guard lock(impl_->mu);
    if (!desc.desktop_id.empty() && impl_->find_desktop(desc.desktop_id) == nullptr) {
        throw std::invalid_argument("SimWorld: no desktop " + desc.desktop_id);
    }
    WindowState state;
    state.title = desc.title;
    state.class_name = desc.class_name;
    state.pid = desc.pid;
    state.rect = desc.rect;
    state.owner = desc.owner;
    state.visible = desc.visible;
    state.minimized = desc.minimized;
    state.desktop_id = desc.desktop_id;
    state.pinned = desc.pinned;
    state.shell = desc.shell;
    return impl_->open(std::move(state), desc.reuse);
}

void SimWorld::close_window(Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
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
    if (minimized && impl_->foreground == hwnd) impl_->foreground.reset();
}

void SimWorld::set_rect(Hwnd hwnd, const Rect& rect) {
    std::lock_guard lock(impl_->mu);
    impl_->existing(hwnd).state.rect = rect;
}

void SimWorld::raise(Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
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
    if (!pinned && w.state.pinned) w.state.desktop_id = impl_->current;
    w.state.pinned = pinned;
}

std::optional<WindowState> SimWorld::window(Hwnd hwnd) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->windows.find(hwnd);
    if (it == impl_->windows.end()) return std::nullopt;
    return it->second.state;
}

std::vector<Hwnd> SimWorld::z_order() const {
    std::lock_guard lock(impl_->mu);
    return impl_->z;
}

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
    impl_->held_modifiers |= modifiers;
}

void SimWorld::release_modifiers(std::uint32_t modifiers) {
    std::lock_guard lock(impl_->mu);
    impl_->held_modifiers &= ~modifiers;
}

std::string SimWorld::add_desktop(const std::string& name) {
    std::lock_guard lock(impl_->mu);
    std::string id = impl_->new_desktop_id();
    impl_->desktops.push_back({id, name});
    return id;
}

void SimWorld::remove_desktop(const std::string& id) {
    std::lock_guard lock(impl_->mu);
    auto& desktops = impl_->desktops;
    auto it = std::find_if(desktops.begin(), desktops.end(), [&](const auto& d) { return d.id == id; });
    if (it == desktops.end()) throw std::invalid_argument("SimWorld: no desktop " + id);
    if (desktops.size() == 1) throw std::invalid_argument("SimWorld: the last desktop cannot be removed");
    // Its windows go to the neighbour on the left (on the right for the first), as the shell does.
    const std::string heir = it == desktops.begin() ? std::next(it)->id : std::prev(it)->id;
    for (auto& [hwnd, w] : impl_->windows) {
        if (w.state.desktop_id == id) w.state.desktop_id = heir;
    }
    if (impl_->current == id) impl_->current = heir;
    desktops.erase(it);
}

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
    impl_->current = renamed.at(impl_->current);
}

void SimWorld::set_current_desktop(const std::string& id) {
    std::lock_guard lock(impl_->mu);
    if (impl_->find_desktop(id) == nullptr) throw std::invalid_argument("SimWorld: no desktop " + id);
    impl_->current = id;
}

std::string SimWorld::current_desktop_id() const {
    std::lock_guard lock(impl_->mu);
    return impl_->current;
}

void SimWorld::set_desktop_service_available(bool available) {
    std::lock_guard lock(impl_->mu);
    impl_->desktop_service = available;
}

void SimWorld::set_virtual_screen_size(Size size) {
    std::lock_guard lock(impl_->mu);
    impl_->virtual_screen = size;
}

void SimWorld::set_primary_screen_size(Size size) {
    std::lock_guard lock(impl_->mu);
    impl_->primary_screen = size;
}

// --- tray and hotkeys, from outside ---

void SimWorld::set_notification_area_accepts(bool accepts) {
    std::lock_guard lock(impl_->mu);
    impl_->accepts_icons = accepts;
}

std::vector<NotifyIcon> SimWorld::notify_icons() const {
    std::lock_guard lock(impl_->mu);
    return impl_->icons;
}

bool SimWorld::click_notify_icon(std::uint32_t mouse_msg) {
    std::lock_guard lock(impl_->mu);
    for (const NotifyIcon& icon : impl_->icons) {
        if (impl_->windows.count(icon.owner) != 0) {
            impl_->post(icon.owner, icon.callback_msg, icon.id, mouse_msg);
            return true;
        }
    }
    return false;
}

bool SimWorld::press_hotkey(std::uint32_t modifiers, std::uint32_t virtual_key) {
    std::lock_guard lock(impl_->mu);
    if (impl_->held_elsewhere.count(combo(modifiers, virtual_key)) != 0) return false;
    const Hotkey* h = impl_->holder(modifiers, virtual_key);
    if (h == nullptr) return false;
    impl_->post(h->hwnd, platform::msg::kHotkey, static_cast<std::uint64_t>(h->id),
                platform::msg::hotkey_lparam(modifiers, virtual_key));
    return true;
}

void SimWorld::hold_hotkey_elsewhere(std::uint32_t modifiers, std::uint32_t virtual_key) {
    std::lock_guard lock(impl_->mu);
    impl_->held_elsewhere.insert(combo(modifiers, virtual_key));
}

std::vector<Hotkey> SimWorld::registered_hotkeys() const {
    std::lock_guard lock(impl_->mu);
    return impl_->hotkeys;
}

bool SimWorld::has_message_loop_running(Hwnd hwnd) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->windows.find(hwnd);
    if (it == impl_->windows.end() || !it->second.hosted) return false;
    auto q = impl_->queues.find(it->second.thread);
    return q != impl_->queues.end() && q->second.running;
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

void SimWorld::clear_calls() {
    std::lock_guard lock(impl_->mu);
    impl_->call_log.clear();
}

std::vector<KeyEvent> SimWorld::key_events() const {
    std::lock_guard lock(impl_->mu);
    return impl_->key_log;
}

std::optional<std::string> SimWorld::app_identity() const {
    std::lock_guard lock(impl_->mu);
    return impl_->identity;
}

// --- faults ---

void SimWorld::fail_call(const std::string& call, Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
    impl_->failing.insert({call, hwnd});
}

void SimWorld::fail_enumeration_after(std::size_t k) {
    std::lock_guard lock(impl_->mu);
    impl_->fail_enum_after = k;
}

void SimWorld::close_during_enumeration(Hwnd victim, std::size_t after_k) {
    std::lock_guard lock(impl_->mu);
    impl_->close_during_enum = {victim, after_k};
}

void SimWorld::clear_faults() {
    std::lock_guard lock(impl_->mu);
    impl_->failing.clear();
    impl_->fail_enum_after.reset();
    impl_->close_during_enum.reset();
}

// --- WindowApi ---

void SimWorld::enum_windows(const std::function<bool(Hwnd)>& visit) {
    std::vector<Hwnd> snapshot;
    std::optional<std::size_t> fail_after;
    std::optional<std::pair<Hwnd, std::size_t>> victim;
    {
        std::lock_guard lock(impl_->mu);
        impl_->check_fault("enum_windows", platform::kNoWindow);
        snapshot = impl_->z;
        fail_after = impl_->fail_enum_after;
        victim = std::exchange(impl_->close_during_enum, std::nullopt);
    }
    // The visitor runs without the lock: it calls back into the world. Like EnumWindows, the list is
    // taken first, so a window closed meanwhile is still visited and its queries fail.
    for (std::size_t visited = 0;; ++visited) {
        if (victim && victim->second == visited) {
            std::lock_guard lock(impl_->mu);
            if (impl_->windows.count(victim->first) != 0) impl_->close(victim->first);
        }
        if (fail_after && *fail_after == visited) throw SystemError("enum_windows", "enumeration failed");
        if (visited == snapshot.size() || !visit(snapshot[visited])) return;
    }
}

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
        Rect& r = impl_->live("set_window_pos", hwnd).state.rect;
        const int width = (flags & platform::swp::kNoSize) != 0 ? r.width() : std::max(cx, 0);
        const int height = (flags & platform::swp::kNoSize) != 0 ? r.height() : std::max(cy, 0);
        if ((flags & platform::swp::kNoMove) == 0) {
            r.left = x;
            r.top = y;
        }
        r.right = r.left + width;
        r.bottom = r.top + height;
        // Without a z-order partner the window goes to the top (HWND_TOP), and it is activated unless told
        // not to.
        if ((flags & platform::swp::kNoActivate) == 0) {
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
        s.visible = true;
        s.minimized = false;
        if (restore) impl_->activate(hwnd);
    });
}

void SimWorld::set_foreground_window(Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
    impl_->change("set_foreground_window", hwnd, "", [&] {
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
    const Hwnd focus = impl_->foreground.value_or(platform::kNoWindow);
    std::vector<std::uint32_t> keys;
    for (const platform::ModifierKey& m : platform::kModifierKeys) {
        if (modifiers & m.flag) keys.push_back(m.virtual_key);
    }
    for (std::uint32_t key : keys)
        impl_->key_log.push_back({key, false, focus, impl_->held_modifiers});
    impl_->key_log.push_back({virtual_key, false, focus, impl_->held_modifiers});
    impl_->key_log.push_back({virtual_key, true, focus, impl_->held_modifiers});
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        impl_->key_log.push_back({*it, true, focus, impl_->held_modifiers});
}

void SimWorld::set_app_identity(const std::string& identity) {
    std::lock_guard lock(impl_->mu);
    impl_->check_fault("set_app_identity", platform::kNoWindow);
    impl_->identity = identity;
}

// --- VirtualDesktopService ---

std::vector<platform::Desktop> SimWorld::list_desktops() {
    std::lock_guard lock(impl_->mu);
    impl_->check_fault("list_desktops", platform::kNoWindow);
    impl_->check_desktop_service("list_desktops");
    std::vector<platform::Desktop> out;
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

// --- TrayHost ---

Hwnd SimWorld::create_window(const std::string& class_name, const std::string& window_name,
                             platform::WindowProc proc) {
    std::lock_guard lock(impl_->mu);
    impl_->check_fault("create_window", platform::kNoWindow);
    WindowState state;
    state.title = window_name;
    state.class_name = class_name;
    state.pid = kOwnPid;
    state.rect = {0, 0, 0, 0};
    state.visible = false;
    const Hwnd hwnd = impl_->open(std::move(state));
    Impl::Window& w = impl_->windows.at(hwnd);
    w.hosted = true;
    w.thread = std::this_thread::get_id();
    w.proc = std::move(proc);
    impl_->queues[w.thread];
    return hwnd;
}

void SimWorld::run_message_loop() {
    const auto me = std::this_thread::get_id();
    std::unique_lock lock(impl_->mu);
    Impl::ThreadQueue& queue = impl_->queues[me];
    queue.running = true;
    for (;;) {
        impl_->posted_cv.wait(lock, [&] { return !queue.posted.empty(); });
        const Impl::Posted next = queue.posted.front();
        queue.posted.pop_front();
        if (next.quit) break;
        auto it = impl_->windows.find(next.hwnd);
        if (it == impl_->windows.end() || !it->second.proc) continue;
        // A copy, so the procedure may destroy its own window or post to it while it runs unlocked.
        const platform::WindowProc proc = it->second.proc;
        lock.unlock();
        proc(next.hwnd, next.msg, next.wp, next.lp);
        lock.lock();
    }
    queue.running = false;
}

void SimWorld::quit_message_loop(Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
    Impl::Window& w = impl_->live("quit_message_loop", hwnd);
    if (!w.hosted) throw SystemError("quit_message_loop", "not a window of this program");
    // Queued behind what was posted before, so no earlier message is lost.
    impl_->queues[w.thread].posted.push_back({hwnd, 0, 0, 0, true});
    impl_->posted_cv.notify_all();
}

void SimWorld::destroy_window(Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
    impl_->change("destroy_window", hwnd, "", [&] {
        impl_->hosted_on_this_thread("destroy_window", hwnd);
        impl_->close(hwnd);
    });
}

void SimWorld::post_message(Hwnd hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) {
    std::lock_guard lock(impl_->mu);
    impl_->check_fault("post_message", hwnd);
    impl_->live("post_message", hwnd);
    impl_->post(hwnd, msg, wp, lp);
}

IconHandle SimWorld::load_icon(const std::string& path) {
    {
        std::lock_guard lock(impl_->mu);
        impl_->check_fault("load_icon", platform::kNoWindow);
    }
    // The file is read outside the lock: disk access must not stall the other threads.
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(path, ec);
    std::ifstream file(path, std::ios::binary);
    if (!regular || !file || file.peek() == std::ifstream::traits_type::eof()) {
        throw SystemError("load_icon", "cannot read " + path);
    }
    std::lock_guard lock(impl_->mu);
    const IconHandle icon = impl_->next_icon++;
    impl_->loaded_icons.insert(icon);
    return icon;
}

void SimWorld::add_notify_icon(Hwnd owner, std::uint32_t id, std::uint32_t callback_msg, IconHandle icon,
                               const std::string& tip) {
    std::lock_guard lock(impl_->mu);
    impl_->change("add_notify_icon", owner, "id=" + std::to_string(id) + ",tip=" + tip, [&] {
        impl_->live("add_notify_icon", owner);
        if (!impl_->accepts_icons) throw SystemError("add_notify_icon", "the notification area is not there");
        for (const NotifyIcon& existing : impl_->icons) {
            if (existing.owner == owner && existing.id == id) {
                throw SystemError("add_notify_icon", "icon already added");
            }
        }
        impl_->icons.push_back({owner, id, callback_msg, icon, tip});
    });
}

void SimWorld::delete_notify_icon(Hwnd owner, std::uint32_t id) {
    std::lock_guard lock(impl_->mu);
    impl_->change("delete_notify_icon", owner, "id=" + std::to_string(id), [&] {
        Impl::remove_or_fail(
            impl_->icons, [&](const NotifyIcon& i) { return i.owner == owner && i.id == id; },
            "delete_notify_icon", "no such icon");
    });
}

void SimWorld::register_hotkey(Hwnd hwnd, int id, std::uint32_t modifiers, std::uint32_t virtual_key) {
    std::lock_guard lock(impl_->mu);
    impl_->change("register_hotkey", hwnd, hotkey_detail(id, modifiers, virtual_key), [&] {
        impl_->hosted_on_this_thread("register_hotkey", hwnd);
        if (impl_->held_elsewhere.count(combo(modifiers, virtual_key)) != 0 ||
            impl_->holder(modifiers, virtual_key) != nullptr) {
            throw SystemError("register_hotkey", "hot key is already registered");
        }
        impl_->hotkeys.push_back({hwnd, id, modifiers, virtual_key});
    });
}

void SimWorld::unregister_hotkey(Hwnd hwnd, int id) {
    std::lock_guard lock(impl_->mu);
    impl_->change("unregister_hotkey", hwnd, "id=" + std::to_string(id), [&] {
        impl_->hosted_on_this_thread("unregister_hotkey", hwnd);
        Impl::remove_or_fail(
            impl_->hotkeys, [&](const Hotkey& h) { return h.hwnd == hwnd && h.id == id; },
            "unregister_hotkey", "hot key is not registered");
    });
}

}  // namespace krv::sim
