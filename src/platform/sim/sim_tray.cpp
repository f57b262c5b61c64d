// The simulated world as a TrayHost: windows with message loops, the notification icon and hotkeys.
#include "platform/sim/sim_world.h"

#include <filesystem>
#include <fstream>

#include "platform/sim/sim_world_impl.h"

namespace krv::sim {

namespace {

// Plays the part of the system's message queues, notification area and hotkey table in memory. A
// window created here remembers its thread and procedure; messages for it wait in a queue until
// that thread's run_message_loop takes them out and calls the procedure. Simulated clicks and key
// presses only post such messages, so their effect shows once the loop runs. The shared state is
// guarded by one mutex, which is released while a window procedure runs and while an icon file is
// read.
std::string hotkey_detail(int id, std::uint32_t modifiers, std::uint32_t virtual_key) {
    return "id=" + std::to_string(id) + ",mods=" + hex(modifiers) + ",vk=" + hex(virtual_key);
}

// Packs both values into one set key, modifiers in the upper 32 bits: modifiers 2 and key 0x41
// give 0x200000041. The widening must come before the shift, as shifting a 32-bit value by 32 is
// undefined.
std::uint64_t combination(std::uint32_t modifiers, std::uint32_t virtual_key) {
    return (std::uint64_t{modifiers} << 32) | virtual_key;
}

}  // namespace

// --- tray and hotkeys, from outside ---

void SimWorld::set_notification_area_accepts(bool accepts) {
    std::lock_guard lock(impl_->mu);
    // Consulted when an icon is added; icons already in the list stay there.
    impl_->accepts_icons = accepts;
}

std::vector<NotifyIcon> SimWorld::notify_icons() const {
    std::lock_guard lock(impl_->mu);
    return impl_->icons;
}

bool SimWorld::click_notify_icon(std::uint32_t mouse_msg) {
    std::lock_guard lock(impl_->mu);
    // The click goes to the earliest added icon whose owner window still exists, with the icon id
    // and the mouse message as the two parameters. Icons of vanished owners are passed over, and
    // false means nothing was posted.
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
    // A combination held elsewhere wins even over one registered here, so pressing it posts
    // nothing.
    if (impl_->held_elsewhere.count(combination(modifiers, virtual_key)) != 0) return false;
    const Hotkey* h = impl_->holder(modifiers, virtual_key);
    if (h == nullptr) return false;
    impl_->post(h->hwnd, platform::msg::kHotkey, static_cast<std::uint64_t>(h->id),
                platform::msg::hotkey_lparam(modifiers, virtual_key));
    return true;
}

void SimWorld::hold_hotkey_elsewhere(std::uint32_t modifiers, std::uint32_t virtual_key) {
    std::lock_guard lock(impl_->mu);
    impl_->held_elsewhere.insert(combination(modifiers, virtual_key));
}

std::vector<Hotkey> SimWorld::registered_hotkeys() const {
    std::lock_guard lock(impl_->mu);
    return impl_->hotkeys;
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
    // The creating thread is the one that must run the message loop for this window.
    w.thread = std::this_thread::get_id();
    w.proc = std::move(proc);
    // Indexing creates the thread's queue if it has none and leaves an existing one, with its
    // waiting messages, alone.
    impl_->queues[w.thread];
    return hwnd;
}

void SimWorld::run_message_loop() {
    const auto me = std::this_thread::get_id();
    std::unique_lock lock(impl_->mu);
    // This reference is used across waits and unlocked calls, so the queue's entry must stay in
    // place while the loop runs.
    Impl::ThreadQueue& queue = impl_->queues[me];
    for (;;) {
        // The wait gives up the mutex so others can post. The predicate lets messages queued
        // before the loop started through at once and ignores wake-ups meant for other threads.
        impl_->posted_cv.wait(lock, [&] { return !queue.posted.empty(); });
        const Impl::Posted next = queue.posted.front();
        queue.posted.pop_front();
        // Ends the loop for the whole thread, whichever window asked; anything queued behind the
        // quit stays in the queue.
        if (next.quit) break;
        auto it = impl_->windows.find(next.hwnd);
        // The window may have been destroyed after the message was posted; such a message is
        // dropped.
        if (it == impl_->windows.end() || !it->second.proc) continue;
        // A copy, so the procedure may destroy its own window or post to it while it runs unlocked.
        const platform::WindowProc proc = it->second.proc;
        lock.unlock();
        proc(next.hwnd, next.msg, next.wp, next.lp);
        // The queue and the window table may be touched again only with the mutex held.
        lock.lock();
    }
}

void SimWorld::quit_message_loop(Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
    Impl::Window& w = impl_->live("quit_message_loop", hwnd);
    if (!w.hosted) throw SystemError("quit_message_loop", "not a window of this program");
    // Queued behind what was posted before, so no earlier message is lost.
    impl_->queues[w.thread].posted.push_back({hwnd, 0, 0, 0, true});
    // Loops of different threads wait on this one condition variable, so all are woken; waking a
    // single one could pick a thread whose queue is empty.
    impl_->posted_cv.notify_all();
}

void SimWorld::destroy_window(Hwnd hwnd) {
    std::lock_guard lock(impl_->mu);
    impl_->change("destroy_window", hwnd, "", [&] {
        // Checked before closing, so a refused call leaves the window open.
        impl_->hosted_on_this_thread("destroy_window", hwnd);
        impl_->close(hwnd);
    });
}

void SimWorld::post_message(Hwnd hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) {
    std::lock_guard lock(impl_->mu);
    impl_->check_fault("post_message", hwnd);
    // Called for its check alone; the window it returns is not needed.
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
    // With the error code passed in, a missing path yields false instead of a filesystem
    // exception, and ends in the SystemError below.
    const bool regular = std::filesystem::is_regular_file(path, ec);
    std::ifstream file(path, std::ios::binary);
    // Peeking catches an empty file, which opens without error. The content is not examined
    // further, so one byte is enough for a test icon.
    if (!regular || !file || file.peek() == std::ifstream::traits_type::eof()) {
        throw SystemError("load_icon", "cannot read " + path);
    }
    std::lock_guard lock(impl_->mu);
    // Taken only after the file passed, so a failed load uses up no handle.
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
            // The owner and id together identify an icon: two windows may both use id 1, but one
            // window may not use it twice.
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
        // A combination has at most one holder across all windows, which is why press_hotkey has a
        // single window to post to.
        if (impl_->held_elsewhere.count(combination(modifiers, virtual_key)) != 0 ||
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
        // The hotkey is found by window and id, not by its keys, so the caller must pass the pair
        // it registered with.
        Impl::remove_or_fail(
            impl_->hotkeys, [&](const Hotkey& h) { return h.hwnd == hwnd && h.id == id; },
            "unregister_hotkey", "hot key is not registered");
    });
}

}  // namespace krv::sim
