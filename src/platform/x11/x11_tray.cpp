// The X11 tray host: per-thread connections and message loops, key grabs, icon files.
#include "platform/x11/x11_tray.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// xcb/xkb.h names a field `explicit`, a keyword of C++: it is renamed for the header alone.
#define explicit explicit_field
#include <xcb/xkb.h>
#undef explicit

#include "platform/x11/keys.h"

namespace krv::platform::x11 {

namespace {

// Gives each thread that creates tray windows its own X connection, message queue and loop, and
// turns posted messages and grabbed keys into calls of the window procedures. create_window sets
// up the thread's ThreadState, which run_message_loop then serves; other threads find it through
// owners_, change it under mutex_ and wake the loop through an eventfd. Windows and hotkeys are
// changed on the owning thread alone, which own_state enforces. A state leaves threads_ when it
// has no windows and no running loop. Icons are kept as paths behind handles, and showing them is
// left to the sink.
constexpr std::uint16_t kNumLock = XCB_MOD_MASK_2;
constexpr std::uint16_t kCapsLock = XCB_MOD_MASK_LOCK;
// The server matches a grab's modifiers exactly, so a grab of Ctrl+Alt alone would miss the key
// while Num Lock or Caps Lock is on. Each hotkey is therefore grabbed once for each of these four
// lock states.
constexpr std::uint16_t kLockVariants[] = {0, kNumLock, kCapsLock, kNumLock | kCapsLock};
// Must cover every bit x_modifiers can set, because dispatch_key compares the event's state under
// this mask with that result.
constexpr std::uint16_t kHotkeyModifiers =
    XCB_MOD_MASK_1 | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4;

std::uint16_t x_modifiers(std::uint32_t modifiers) {
    std::uint16_t x = 0;
    if (modifiers & mod::kAlt) x |= XCB_MOD_MASK_1;
    if (modifiers & mod::kControl) x |= XCB_MOD_MASK_CONTROL;
    if (modifiers & mod::kShift) x |= XCB_MOD_MASK_SHIFT;
    if (modifiers & mod::kWin) x |= XCB_MOD_MASK_4;
    return x;
}

std::string combination_text(std::uint32_t modifiers, std::uint32_t vk) {
    return "modifiers " + std::to_string(modifiers) + ", virtual key " + std::to_string(vk);
}

// A held key repeats. Unless told otherwise the server sends each repeat to this connection as a
// release and a press, and every press would be one more WM_HOTKEY: one more activation, one more key
// sent. With XKB's detectable auto-repeat a held key gives presses alone until its one real release, so
// a press of a key that is still down is a repeat. Returns whether the server granted it.
bool ask_for_detectable_auto_repeat(Connection& conn) {
    if (!conn.has_extension(&xcb_xkb_id)) return false;
    auto use = conn.sent(xcb_xkb_use_extension(conn.get(), XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION));
    auto used = conn.try_reply(use, xcb_xkb_use_extension_reply);
    if (!used || !used->supported) return false;
    constexpr std::uint32_t kDetectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    auto flags = conn.sent(
        xcb_xkb_per_client_flags(conn.get(), XCB_XKB_ID_USE_CORE_KBD, kDetectable, kDetectable, 0, 0, 0));
    auto granted = conn.try_reply(flags, xcb_xkb_per_client_flags_reply);
    return granted && (granted->value & kDetectable) != 0;
}

// Format 8 makes the length a count of bytes. The request is checked, so a failure surfaces here
// and create_window can take the window back.
void set_text_property(Connection& conn, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                       const std::string& value) {
    conn.check("create_window", conn.sent(xcb_change_property_checked(
                                    conn.get(), XCB_PROP_MODE_REPLACE, w, property, type, 8,
                                    static_cast<std::uint32_t>(value.size()), value.data())));
}

}  // namespace

X11Tray::ThreadState::~ThreadState() {
    if (wake_fd >= 0) ::close(wake_fd);
}

X11Tray::X11Tray(std::optional<std::string> display) : display_(std::move(display)) {}

X11Tray::~X11Tray() = default;

std::shared_ptr<X11Tray::ThreadState> X11Tray::state_of_locked(Hwnd hwnd) {
    auto it = owners_.find(hwnd);
    return it == owners_.end() ? nullptr : it->second;
}

// The lock is gone when this returns, but the state stays usable: the caller shares ownership, and
// only the calling thread can destroy the window.
std::shared_ptr<X11Tray::ThreadState> X11Tray::own_state(const char* call, Hwnd hwnd) {
    Lock lock(mutex_);
    std::shared_ptr<ThreadState> state = state_of_locked(hwnd);
    if (!state) throw SystemError(call, "no tray window " + std::to_string(hwnd));
    if (state->owner != std::this_thread::get_id()) {
        throw SystemError(call, "the window belongs to another thread");
    }
    return state;
}

// The eventfd keeps a count, so a wake sent before the loop reaches poll is not lost. Callers
// change the queue or the quit flag first.
void X11Tray::wake(const ThreadState& state) {
    const std::uint64_t one = 1;
    // An eventfd write only fails when the counter would overflow, and then it is already set.
    [[maybe_unused]] const ssize_t n = ::write(state.wake_fd, &one, sizeof one);
}

// A running loop still uses the state after its last window is destroyed, so the release then
// waits for the loop's end, which calls this again.
void X11Tray::release_if_unused_locked(const std::shared_ptr<ThreadState>& state) {
    if (!state->windows.empty() || state->running) return;
    threads_.erase(std::remove(threads_.begin(), threads_.end(), state), threads_.end());
}

Hwnd X11Tray::create_window(const std::string& class_name, const std::string& window_name, WindowProc proc) {
    const char* call = "create_window";
    std::shared_ptr<ThreadState> state;
    {
        Lock lock(mutex_);
        for (const auto& s : threads_) {
            if (s->owner == std::this_thread::get_id()) state = s;
        }
    }
    if (!state) {
        auto fresh = std::make_shared<ThreadState>();
        fresh->owner = std::this_thread::get_id();
        fresh->conn = std::make_unique<Connection>(display_ ? display_->c_str() : nullptr);
        fresh->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fresh->wake_fd < 0) throw SystemError(call, std::string("eventfd: ") + std::strerror(errno));
        // Without it (a server lacking XKB) a held combination answers again at each repeat.
        ask_for_detectable_auto_repeat(*fresh->conn);
        state = fresh;
        Lock lock(mutex_);
        threads_.push_back(state);
    }
    Connection& conn = *state->conn;
    const xcb_window_t w = xcb_generate_id(conn.get());
    // Never mapped, so no window manager manages it and no listing meets it as a visible window.
    conn.check(call, conn.sent(xcb_create_window_checked(conn.get(), XCB_COPY_FROM_PARENT, w, conn.root(), 0,
                                                         0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                                                         XCB_COPY_FROM_PARENT, 0, nullptr)));
    try {
        set_text_property(conn, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, window_name);
        set_text_property(conn, w, conn.ewmh()->_NET_WM_NAME, conn.ewmh()->UTF8_STRING, window_name);
        set_text_property(conn, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, class_name + '\0' + class_name + '\0');
    } catch (...) {
        xcb_destroy_window(conn.get(), w);
        xcb_flush(conn.get());
        throw;
    }
    Lock lock(mutex_);
    state->windows[w] = std::move(proc);
    owners_[w] = state;
    return w;
}

void X11Tray::dispatch_key(ThreadState& state, const xcb_key_press_event_t& event) {
    const auto mods = static_cast<std::uint16_t>(event.state & kHotkeyModifiers);
    // A press of a key that has not come up since is the server repeating it: the combination answered
    // when it went down, and answers again only once it has been let go.
    if (!state.keys_down.insert(event.detail).second) return;
    std::optional<Message> message;
    WindowProc proc;
    {
        Lock lock(mutex_);
        for (const Hotkey& h : state.hotkeys) {
            if (h.keycode == event.detail && h.x_modifiers == mods) {
                auto it = state.windows.find(h.hwnd);
                if (it == state.windows.end()) continue;
                message = Message{h.hwnd, msg::kHotkey, static_cast<std::uint64_t>(h.id),
                                  msg::hotkey_lparam(h.modifiers, h.virtual_key)};
                proc = it->second;
                break;
            }
        }
    }
    if (message && proc) proc(message->hwnd, message->msg, message->wp, message->lp);
}

void X11Tray::run_message_loop() {
    const char* call = "run_message_loop";
    std::shared_ptr<ThreadState> state;
    {
        Lock lock(mutex_);
        for (const auto& s : threads_) {
            if (s->owner == std::this_thread::get_id()) state = s;
        }
        if (!state) throw SystemError(call, "the calling thread has no window");
        state->running = true;
    }
    struct Done {
        X11Tray& tray;
        std::shared_ptr<ThreadState> state;
        ~Done() {
            Lock lock(tray.mutex_);
            state->running = false;
            tray.release_if_unused_locked(state);
        }
    } done{*this, state};

    Connection& conn = *state->conn;
    for (;;) {
        // Posted messages first, in the order posted; each runs without the lock held, so the
        // procedure may post, register or destroy.
        for (;;) {
            Message m{};
            WindowProc proc;
            {
                Lock lock(mutex_);
                if (state->quit) {
                    state->quit = false;
                    return;
                }
                if (state->queue.empty()) break;
                m = state->queue.front();
                state->queue.pop_front();
                auto it = state->windows.find(m.hwnd);
                if (it != state->windows.end()) proc = it->second;
            }
            if (proc) proc(m.hwnd, m.msg, m.wp, m.lp);
        }
        while (XPtr<xcb_generic_event_t> event = conn.poll_event()) {
            const std::uint8_t type = event->response_type & 0x7F;
            if (type == XCB_KEY_PRESS) {
                dispatch_key(*state, *reinterpret_cast<const xcb_key_press_event_t*>(event.get()));
            } else if (type == XCB_KEY_RELEASE) {
                state->keys_down.erase(reinterpret_cast<const xcb_key_release_event_t*>(event.get())->detail);
            }
        }
        conn.ensure_alive(call);
        {
            Lock lock(mutex_);
            if (state->quit || !state->queue.empty()) continue;
        }
        xcb_flush(conn.get());
        pollfd fds[2] = {{state->wake_fd, POLLIN, 0}, {conn.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            throw SystemError(call, std::string("poll: ") + std::strerror(errno));
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(state->wake_fd, &count, sizeof count);
        }
    }
}

void X11Tray::quit_message_loop(Hwnd hwnd) {
    Lock lock(mutex_);
    std::shared_ptr<ThreadState> state = state_of_locked(hwnd);
    if (!state) throw SystemError("quit_message_loop", "no tray window " + std::to_string(hwnd));
    state->quit = true;
    wake(*state);
}

void X11Tray::post_message(Hwnd hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) {
    Lock lock(mutex_);
    std::shared_ptr<ThreadState> state = state_of_locked(hwnd);
    if (!state) throw SystemError("post_message", "no tray window " + std::to_string(hwnd));
    state->queue.push_back(Message{hwnd, msg, wp, lp});
    wake(*state);
}

void X11Tray::ungrab(ThreadState& state, const Hotkey& hotkey) {
    // Its release may never come to us once the grab is gone.
    state.keys_down.erase(hotkey.keycode);
    for (std::uint16_t variant : kLockVariants) {
        xcb_ungrab_key(state.conn->get(), hotkey.keycode, state.conn->root(),
                       static_cast<std::uint16_t>(hotkey.x_modifiers | variant));
    }
}

void X11Tray::destroy_window(Hwnd hwnd) {
    std::shared_ptr<ThreadState> state = own_state("destroy_window", hwnd);
    std::vector<Hotkey> released;
    {
        Lock lock(mutex_);
        // Moves the hotkeys of other windows to the front in their order; the tail is copied out
        // before it is erased, so the ungrabs can run without the lock.
        auto keep = std::stable_partition(state->hotkeys.begin(), state->hotkeys.end(),
                                          [&](const Hotkey& h) { return h.hwnd != hwnd; });
        released.assign(keep, state->hotkeys.end());
        state->hotkeys.erase(keep, state->hotkeys.end());
        state->windows.erase(hwnd);
        owners_.erase(hwnd);
        std::erase_if(state->queue, [&](const Message& m) { return m.hwnd == hwnd; });
    }
    for (const Hotkey& h : released)
        ungrab(*state, h);
    Connection& conn = *state->conn;
    // The error is kept until the state has been released, so the tables are consistent even when
    // this ends in an exception.
    XPtr<xcb_generic_error_t> error =
        conn.check_error(conn.sent(xcb_destroy_window_checked(conn.get(), static_cast<xcb_window_t>(hwnd))));
    Lock lock(mutex_);
    release_if_unused_locked(state);
    if (error) conn.fail("destroy_window", error.get());
}

IconHandle X11Tray::load_icon(const std::string& path) {
    return icon_.load(path);
}

std::string X11Tray::icon_path(IconHandle icon) const {
    return icon_.path(icon);
}

void X11Tray::add_notify_icon(Hwnd owner, std::uint32_t id, std::uint32_t callback_msg, IconHandle icon,
                              const std::string& tip) {
    icon_.add(owner, id, callback_msg, icon, tip);
}

void X11Tray::delete_notify_icon(Hwnd owner, std::uint32_t id) {
    icon_.remove(owner, id);
}

// Works in three steps: look for the combination in the tables, grab it on the server, then record
// it. A failure in the first two leaves no entry, and grabs already obtained are given back.
void X11Tray::register_hotkey(Hwnd hwnd, int id, std::uint32_t modifiers, std::uint32_t virtual_key) {
    const char* call = "register_hotkey";
    std::shared_ptr<ThreadState> state = own_state(call, hwnd);
    const std::optional<xcb_keysym_t> keysym = keysym_of(virtual_key);
    if (!keysym) throw SystemError(call, "no key for " + combination_text(modifiers, virtual_key));
    Connection& conn = *state->conn;
    const xcb_keycode_t keycode = keycode_of(conn, *keysym);
    if (keycode == 0)
        throw SystemError(call, "the keyboard has no key for " + combination_text(modifiers, virtual_key));
    const Hotkey hotkey{hwnd, id, modifiers, virtual_key, keycode, x_modifiers(modifiers)};
    {
        // The server lets a client grab a combination it holds already; Windows refuses a second
        // registration of it, and so do we.
        Lock lock(mutex_);
        for (const auto& s : threads_) {
            for (const Hotkey& h : s->hotkeys) {
                // Compares keycodes, not virtual keys, because two virtual keys on the same
                // physical key would collide. If two threads pass this check together, the server
                // refuses the second grab, as each thread has its own connection.
                if (h.keycode == keycode && h.x_modifiers == hotkey.x_modifiers) {
                    throw SystemError(call,
                                      combination_text(modifiers, virtual_key) + " is already registered");
                }
            }
        }
    }
    xcb_void_cookie_t cookies[4];
    for (int i = 0; i < 4; ++i) {
        cookies[i] = conn.sent(xcb_grab_key_checked(
            conn.get(), 1, conn.root(), static_cast<std::uint16_t>(hotkey.x_modifiers | kLockVariants[i]),
            keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    XPtr<xcb_generic_error_t> first_error;
    std::vector<std::uint16_t> held;
    // Goes on after a failure, so that every grab that succeeded is known and can be undone. All
    // four were sent before the first check.
    for (int i = 0; i < 4; ++i) {
        XPtr<xcb_generic_error_t> error = conn.check_error(cookies[i]);
        if (!error) {
            held.push_back(static_cast<std::uint16_t>(hotkey.x_modifiers | kLockVariants[i]));
        } else if (!first_error) {
            first_error = std::move(error);
        }
    }
    // A lost connection may yield no error for a grab, so it is tested separately. Keeping only
    // some variants would make the hotkey depend on the lock keys.
    if (first_error || xcb_connection_has_error(conn.get())) {
        for (std::uint16_t m : held)
            xcb_ungrab_key(conn.get(), keycode, conn.root(), m);
        xcb_flush(conn.get());
        if (first_error && first_error->error_code == XCB_ACCESS) {
            throw SystemError(
                call, combination_text(modifiers, virtual_key) + " is held by another client (BadAccess)");
        }
        conn.fail(call, first_error.get());
    }
    Lock lock(mutex_);
    // No key press is missed before this entry exists, since the same thread dispatches the
    // events.
    state->hotkeys.push_back(hotkey);
}

void X11Tray::unregister_hotkey(Hwnd hwnd, int id) {
    const char* call = "unregister_hotkey";
    std::shared_ptr<ThreadState> state = own_state(call, hwnd);
    std::vector<Hotkey> released;
    {
        Lock lock(mutex_);
        // register_hotkey does not refuse an id used before, so several entries may match; all of
        // them are released.
        auto keep = std::stable_partition(state->hotkeys.begin(), state->hotkeys.end(),
                                          [&](const Hotkey& h) { return h.hwnd != hwnd || h.id != id; });
        released.assign(keep, state->hotkeys.end());
        state->hotkeys.erase(keep, state->hotkeys.end());
    }
    if (released.empty()) throw SystemError(call, "no hotkey " + std::to_string(id) + " on this window");
    for (const Hotkey& h : released)
        ungrab(*state, h);
    // A round trip, so that the combination is free for others when this returns.
    auto cookie = state->conn->sent(xcb_get_input_focus(state->conn->get()));
    state->conn->reply(call, cookie, xcb_get_input_focus_reply);
}

}  // namespace krv::platform::x11
