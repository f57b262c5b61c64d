// The simulated world's state behind its one lock, shared by the files that implement its interfaces.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/sim/sim_world.h"

namespace krv::sim {

using platform::SystemError;

// Handles and pids start well away from 0 and from each other, so that a test mixing them up fails.
constexpr Hwnd kFirstHwnd = 0x10010;
// Successive new handles are 0x10010, 0x10020, 0x10030; a reused handle does not advance the
// sequence.
constexpr Hwnd kHwndStep = 0x10;
constexpr ProcessId kOwnPid = 4200;
constexpr const char* kOwnImagePath = "C:\\Program Files\\Korrivan\\Korrivan.exe";

// Lower-case with a prefix even for zero: 21 gives "0x15" and 0 gives "0x0".
inline std::string hex(unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", value);
    return buf;
}

// Everything the world knows, guarded by mu. The public methods lock and then call the helpers,
// which do not lock themselves; query and field are the exceptions and must be called without the
// lock, or the thread would block on itself. References and pointers returned by helpers are good
// only while the lock is held.
struct SimWorld::Impl {
    struct Window {
        WindowState state;
        // Set for windows made through create_window: they have a procedure and a thread.
        bool hosted = false;
        // Picks the queue that post uses, and the one thread that hosted_on_this_thread accepts.
        std::thread::id thread;
        platform::WindowProc proc;
    };
    struct Process {
        std::optional<std::string> image_path;  // nullopt: cannot be read
    };
    // The position in the desktops vector is the desktop's number, so reordering the entries
    // renumbers them.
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
    };

    mutable std::mutex mu;
    std::condition_variable posted_cv;

    // Holds the same handles as z: open and close change both together, and a handle in only one
    // of them would be enumerated but dead, or alive but never enumerated.
    std::map<Hwnd, Window> windows;
    std::vector<Hwnd> z;  // topmost first
    // Either empty or a window's handle; close resets it, so it does not point at a closed window.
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

    // A pair with kNoWindow stands for every handle, and for operations that have no window.
    std::set<std::pair<std::string, Hwnd>> failing;
    std::optional<std::size_t> fail_enum_after;
    std::optional<std::pair<Hwnd, std::size_t>> close_during_enum;

    // --- helpers; all expect `mu` held ---

    void check_fault(const std::string& call, Hwnd hwnd) const {
        // The call-wide fault is looked up first. For hwnd = kNoWindow the second lookup would
        // only repeat it, so it is skipped.
        if (failing.count({call, platform::kNoWindow}) != 0 ||
            (hwnd != platform::kNoWindow && failing.count({call, hwnd}) != 0)) {
            throw SystemError(call, "injected failure");
        }
    }

    // For the simulated calls: a closed or null handle becomes a SystemError, which change then
    // logs as a failed call.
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
        // Points into the vector, so it must not be kept across a change to desktops.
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

    // Numbers are counted from 1: the entry at index 2 is described as desktop 3.
    platform::Desktop descriptor(const std::string& id) const {
        for (std::size_t i = 0; i < desktops.size(); ++i) {
            if (desktops[i].id == id) return {desktops[i].id, static_cast<int>(i) + 1, desktops[i].name};
        }
        throw SystemError("current_desktop", "no current desktop");
    }

    // The counter only goes up, so an id is not handed out twice, even after its desktop is gone.
    std::string new_desktop_id() { return "sim-desktop-" + std::to_string(next_desktop++); }

    Hwnd open(WindowState state, Hwnd reuse = platform::kNoWindow) {
        if (reuse != platform::kNoWindow) {
            // Only a handle still in use is refused, and before anything has changed.
            if (windows.count(reuse) != 0) throw std::invalid_argument("SimWorld: handle still in use");
            state.hwnd = reuse;
        } else {
            state.hwnd = next_hwnd;
            next_hwnd += kHwndStep;
        }
        if (state.desktop_id.empty()) state.desktop_id = current;
        const Hwnd hwnd = state.hwnd;
        // Worked out before state is moved from in the next statement. A hidden or minimized
        // window still goes on top of the Z order but leaves the foreground alone.
        const bool takes_focus = state.visible && !state.minimized;
        windows[hwnd].state = std::move(state);
        z.insert(z.begin(), hwnd);
        if (takes_focus) foreground = hwnd;
        return hwnd;
    }

    // Also drops the window's hotkeys and its waiting messages, so that a later window given the
    // same handle does not inherit them.
    void close(Hwnd hwnd) {
        windows.erase(hwnd);
        z.erase(std::remove(z.begin(), z.end(), hwnd), z.end());
        if (foreground == hwnd) foreground.reset();
        std::erase_if(hotkeys, [&](const Hotkey& h) { return h.hwnd == hwnd; });
        for (auto& [thread, queue] : queues) {
            // Quit entries stay, because they end a thread's loop and do not belong to a window.
            std::erase_if(queue.posted, [&](const Posted& p) { return !p.quit && p.hwnd == hwnd; });
        }
    }

    // Erasing first keeps one entry per handle: raising C in {A, B, C} gives {C, A, B}. The handle
    // must be live, since it is inserted without a check.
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
        // The caller must have checked the handle: at throws std::out_of_range, not SystemError,
        // for an unknown one.
        Window& w = windows.at(hwnd);
        if (!w.hosted) return;  // another program's window: its queue is not ours to model
        // The subscript creates the thread's queue on the first post, so messages can arrive
        // before that thread has one.
        queues[w.thread].posted.push_back({hwnd, msg, wp, lp, false});
        // One condition variable serves the queues of all threads, so everyone is woken; waking a
        // single waiter could pick a thread whose queue is still empty.
        posted_cv.notify_all();
    }

    // The handle is checked before the thread, so a dead handle is reported as invalid. Windows
    // opened by add_window are not hosted and are refused from any thread.
    Window& hosted_on_this_thread(const std::string& call, Hwnd hwnd) {
        Window& w = live(call, hwnd);
        if (!w.hosted || w.thread != std::this_thread::get_id()) {
            throw SystemError(call, "window belongs to another thread");
        }
        return w;
    }

    const Hotkey* holder(std::uint32_t modifiers, std::uint32_t virtual_key) const {
        auto it = std::find_if(hotkeys.begin(), hotkeys.end(), [&](const Hotkey& h) {
            // Modifiers must match exactly; a hotkey with one extra modifier is a different
            // combination.
            return h.modifiers == modifiers && h.virtual_key == virtual_key;
        });
        return it == hotkeys.end() ? nullptr : &*it;
    }

    template <class Container, class Pred>
    static void remove_or_fail(Container& items, Pred&& matches, const std::string& call,
                               const char* reason) {
        // Removes every match, and treats removing none as the failure; the container is unchanged
        // in that case.
        if (std::erase_if(items, matches) == 0) throw SystemError(call, reason);
    }

    // Runs one changing call: the fault check, the change, and its line in the log whether it worked or not.
    template <class Change>
    void change(const std::string& call, Hwnd hwnd, std::string detail, Change&& apply) {
        // The fault check sits inside the try, so an injected failure is logged like a real one
        // and apply never runs. Only SystemError is logged; any other exception passes through
        // without a line. Nothing is rolled back, so apply should do its own checks before it
        // writes.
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
        // The auto return type yields a value, not a reference, so the result is copied before the
        // lock is released.
        return read(live(call, hwnd).state);
    }

    // The member pointer selects both the value and the return type: &WindowState::title gives a
    // std::string, &WindowState::visible a bool.
    template <class Field>
    Field field(const std::string& call, Hwnd hwnd, Field WindowState::*member) {
        return query(call, hwnd, [member](const WindowState& s) { return s.*member; });
    }
};

}  // namespace krv::sim
