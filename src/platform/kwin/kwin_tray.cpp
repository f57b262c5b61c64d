// The tray host in a KWin session: message loops, global shortcuts through kglobalaccel, icon files.
#include "platform/kwin/kwin_tray.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QList>
#include <QMetaObject>
#include <QRegularExpression>

#include <algorithm>

#include "platform/system_error.h"

namespace krv::platform::kwin {

namespace {

const QString kAccel = QStringLiteral("org.kde.kglobalaccel");
const QString kAccelPath = QStringLiteral("/kglobalaccel");
const QString kAccelInterface = QStringLiteral("org.kde.KGlobalAccel");
// KGlobalAccel's setShortcut flags: the shortcut is present now, and no key stored from an earlier
// session replaces the one asked for.
constexpr uint kSetPresent = 2;
constexpr uint kNoAutoloading = 4;

// Both numbers appear in decimal, since std::to_string knows no other base.
std::string combination_text(std::uint32_t modifiers, std::uint32_t vk) {
    return "modifiers " + std::to_string(modifiers) + ", virtual key " + std::to_string(vk);
}

}  // namespace

// Builds one int from a base key and modifier bits, the form in which setShortcut takes a
// combination. Control with A gives Qt::CTRL | Qt::Key_A, that is 0x04000000 | 0x41 = 0x04000041.
// Unknown keys give nullopt before any modifier is looked at, which register_hotkey turns into an
// error.
std::optional<int> qt_key_of(std::uint32_t modifiers, std::uint32_t vk) {
    int key = 0;
    if (vk >= vk::kF1 && vk <= vk::kF24) {
        // Both numberings run without gaps, so the distance from F1 carries over: vk::kF1 + 2
        // becomes Qt::Key_F1 + 2, which is Qt::Key_F3.
        key = Qt::Key_F1 + static_cast<int>(vk - vk::kF1);
    } else if ((vk >= vk::k0 && vk <= vk::k0 + 9) || (vk >= vk::kA && vk <= vk::kA + 25)) {
        key = static_cast<int>(vk);  // Qt's codes of digits and capital letters are their ASCII codes
    } else {
        switch (vk) {
            case vk::kTab:
                key = Qt::Key_Tab;
                break;
            case vk::kSpace:
                key = Qt::Key_Space;
                break;
            case vk::kReturn:
                key = Qt::Key_Return;
                break;
            case vk::kEscape:
                key = Qt::Key_Escape;
                break;
            case vk::kLeft:
                key = Qt::Key_Left;
                break;
            case vk::kUp:
                key = Qt::Key_Up;
                break;
            case vk::kRight:
                key = Qt::Key_Right;
                break;
            case vk::kDown:
                key = Qt::Key_Down;
                break;
            default:
                return std::nullopt;
        }
    }
    // Qt's modifier bits lie above every key code, so adding them leaves the base key readable.
    if (modifiers & mod::kAlt) key |= Qt::ALT;
    if (modifiers & mod::kControl) key |= Qt::CTRL;
    if (modifiers & mod::kShift) key |= Qt::SHIFT;
    if (modifiers & mod::kWin) key |= Qt::META;
    return key;
}

// Runs on the bus thread, where the receiver lives. The component name is compared once more
// before the press goes on to on_pressed, and the timestamp is not used.
void ShortcutReceiver::pressed(const QString& component, const QString& action, qlonglong) {
    if (component == tray_.component()) tray_.on_pressed(action);
}

KWinTray::KWinTray(ScriptBridge& bridge, std::string component)
    : bridge_(bridge), component_(QString::fromStdString(component)) {
    // The name becomes the last element of the D-Bus object path "/component/<name>", and such
    // elements allow only these characters. The + also refuses an empty name.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!plain.match(component_).hasMatch()) {
        throw SystemError("create the tray host", "unusable shortcut component name " + component);
    }
    // QList<int> carries the key lists of setShortcut and QList<QStringList> the answer of
    // allActionsForComponent. They are registered before forget_earlier_runs makes the first call
    // that needs one.
    qDBusRegisterMetaType<QList<int>>();
    qDBusRegisterMetaType<QList<QStringList>>();
    // Must come before the first register_hotkey: next_action_ starts at 1 in each run, so a
    // leftover "hotkey_1" would share its name with the first new action.
    forget_earlier_runs();
    // Created without a parent because Qt refuses to move an object that has one to another
    // thread. This class therefore deletes it itself.
    receiver_ = new ShortcutReceiver(*this);
    receiver_->moveToThread(bridge_.thread());
    // The service names the component's object after it; only its own signals are heard (Qt matches
    // the sender against the service's owner).
    if (!bridge_.connection().connect(kAccel, QStringLiteral("/component/") + component_,
                                      QStringLiteral("org.kde.kglobalaccel.Component"),
                                      QStringLiteral("globalShortcutPressed"), receiver_,
                                      SLOT(pressed(QString, QString, qlonglong)))) {
        delete receiver_;
        throw SystemError("create the tray host", "cannot listen to the shortcut service");
    }
    // A shortcut service that restarts (in Plasma 5.27 it lives inside KWin) knows nothing of our
    // hotkeys: they are registered again with the new one.
    bridge_.run_on_bus_thread([this] {
        // The watcher is a child of receiver_, so it is deleted along with it. Qt wants parent and
        // child on the same thread, which is why it is created on the bus thread.
        auto* watcher = new QDBusServiceWatcher(kAccel, bridge_.connection(),
                                                QDBusServiceWatcher::WatchForOwnerChange, receiver_);
        QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, receiver_,
                         [this](const QString&, const QString&, const QString& owner) {
                             // The owner is empty when the service leaves the bus, and there is
                             // nobody to register with then. The later change to a new owner
                             // brings a name.
                             if (!owner.isEmpty()) register_again();
                         });
    });
}

// The hotkeys are taken out of the shared list first, so a press that still arrives matches
// nothing in on_pressed. Then the service is told, then listening ends, and the receiver goes
// last.
KWinTray::~KWinTray() {
    std::vector<Hotkey> left;
    {
        Lock lock(mutex_);
        left.swap(hotkeys_);
    }
    // The calls are made without mutex_, because on_pressed needs it on the bus thread while this
    // thread waits for an answer. A SystemError is dropped here, since a destructor must not let
    // it out.
    for (const Hotkey& h : left) {
        try {
            forget("unregister_hotkey", h);
        } catch (const SystemError&) {
        }
    }
    bridge_.connection().disconnect(
        kAccel, QStringLiteral("/component/") + component_, QStringLiteral("org.kde.kglobalaccel.Component"),
        QStringLiteral("globalShortcutPressed"), receiver_, SLOT(pressed(QString, QString, qlonglong)));
    // Deleted where its signals arrive, so that none reaches it once this object is gone.
    bridge_.run_on_bus_thread([this] { delete receiver_; });
}

std::shared_ptr<KWinTray::ThreadState> KWinTray::state_of_locked(Hwnd hwnd) const {
    auto it = owners_.find(hwnd);
    return it == owners_.end() ? nullptr : it->second;
}

// The check for calls that only the window's own thread may make: destroying it and registering or
// unregistering its hotkeys. post_message and quit_message_loop skip it, as they are meant to work
// from other threads too. `call` names the failing operation in the error.
std::shared_ptr<KWinTray::ThreadState> KWinTray::own_state(const char* call, Hwnd hwnd) {
    Lock lock(mutex_);
    std::shared_ptr<ThreadState> state = state_of_locked(hwnd);
    if (!state) throw SystemError(call, "no tray window " + std::to_string(hwnd));
    if (state->owner != std::this_thread::get_id()) {
        throw SystemError(call, "the window belongs to another thread");
    }
    // The shared pointer keeps the state alive after the lock is dropped, even if it leaves
    // threads_ and owners_ meanwhile.
    return state;
}

bool KWinTray::owns(Hwnd hwnd) const {
    Lock lock(mutex_);
    return owners_.count(hwnd) != 0;
}

// A state goes once its thread has neither windows nor a running loop. If a procedure destroys the
// last window, `running` is still true and the state stays; run_message_loop calls this again when
// it ends.
void KWinTray::release_if_unused_locked(const std::shared_ptr<ThreadState>& state) {
    if (!state->windows.empty() || state->running) return;
    threads_.erase(std::remove(threads_.begin(), threads_.end(), state), threads_.end());
}

// The names are ignored, as the window exists only as a handle and a procedure. All windows made
// by one thread share one ThreadState, and so one queue and one loop.
Hwnd KWinTray::create_window(const std::string&, const std::string&, WindowProc proc) {
    Lock lock(mutex_);
    std::shared_ptr<ThreadState> state;
    for (const auto& s : threads_) {
        if (s->owner == std::this_thread::get_id()) state = s;
    }
    if (!state) {
        state = std::make_shared<ThreadState>();
        state->owner = std::this_thread::get_id();
        threads_.push_back(state);
    }
    // Small numbers, never handed out twice in a run; the compositor's handles have the top bit set.
    const Hwnd hwnd = next_window_++;
    state->windows[hwnd] = std::move(proc);
    // The two maps must agree: owners_ leads any thread from a handle to the queue, and windows
    // leads the loop to the procedure. destroy_window removes the handle from both.
    owners_[hwnd] = state;
    return hwnd;
}

// Handles the calling thread's messages in the order they were posted until quit_message_loop is
// called. The thread must have created a window first, as that is what gives it a queue.
void KWinTray::run_message_loop() {
    std::shared_ptr<ThreadState> state;
    Lock lock(mutex_);
    for (const auto& s : threads_) {
        if (s->owner == std::this_thread::get_id()) state = s;
    }
    if (!state) throw SystemError("run_message_loop", "the calling thread has no window");
    state->running = true;
    for (;;) {
        // The condition is tested before sleeping, so messages posted or a quit requested before
        // the loop started are not missed.
        changed_.wait(lock, [&] { return state->quit || !state->queue.empty(); });
        // Quit goes before waiting messages, which stay in the queue. Clearing the flag lets the
        // thread run a loop again later.
        if (state->quit) {
            state->quit = false;
            break;
        }
        const Message m = state->queue.front();
        state->queue.pop_front();
        auto it = state->windows.find(m.hwnd);
        // A message whose window is no longer there is dropped, and the loop goes on.
        if (it == state->windows.end()) continue;
        // The procedure runs without the lock, so it may post, register or destroy.
        const WindowProc proc = it->second;
        // The procedure was copied above because it may destroy its own window, which erases the
        // map entry that `it` points to.
        lock.unlock();
        proc(m.hwnd, m.msg, m.wp, m.lp);
        lock.lock();
    }
    // Cleared before the check below, which would otherwise keep the state of a thread without
    // windows.
    state->running = false;
    release_if_unused_locked(state);
}

// Works from any thread, but needs a window that still exists: once the thread's last window is
// destroyed, no handle leads to its loop. If no loop runs yet, the next one returns at once.
void KWinTray::quit_message_loop(Hwnd hwnd) {
    Lock lock(mutex_);
    std::shared_ptr<ThreadState> state = state_of_locked(hwnd);
    if (!state) throw SystemError("quit_message_loop", "no tray window " + std::to_string(hwnd));
    state->quit = true;
    changed_.notify_all();
}

// Only queues the message and returns; the procedure runs later on the window's own thread.
void KWinTray::post_message(Hwnd hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) {
    Lock lock(mutex_);
    std::shared_ptr<ThreadState> state = state_of_locked(hwnd);
    if (!state) throw SystemError("post_message", "no tray window " + std::to_string(hwnd));
    state->queue.push_back(Message{hwnd, msg, wp, lp});
    // All threads wait on the one condition variable, so waking a single one could pick a loop
    // whose queue is empty.
    changed_.notify_all();
}

void KWinTray::destroy_window(Hwnd hwnd) {
    std::shared_ptr<ThreadState> state = own_state("destroy_window", hwnd);
    std::vector<Hotkey> released;
    {
        Lock lock(mutex_);
        // Moves this window's hotkeys to the end and keeps the order within both groups. With
        // hotkeys of windows 1, 2, 1 and window 1 destroyed, the order becomes 2, 1, 1, and `keep`
        // points at the second entry.
        auto keep = std::stable_partition(hotkeys_.begin(), hotkeys_.end(),
                                          [&](const Hotkey& h) { return h.hwnd != hwnd; });
        released.assign(keep, hotkeys_.end());
        hotkeys_.erase(keep, hotkeys_.end());
        state->windows.erase(hwnd);
        owners_.erase(hwnd);
        // Messages still waiting for the window are dropped, while those of the thread's other
        // windows keep their order.
        std::erase_if(state->queue, [&](const Message& m) { return m.hwnd == hwnd; });
        release_if_unused_locked(state);
    }
    for (const Hotkey& h : released) {
        try {
            forget("destroy_window", h);
        } catch (const SystemError&) {
            // The service went away with our registrations.
        }
    }
}

IconHandle KWinTray::load_icon(const std::string& path) {
    return icon_.load(path);
}

std::string KWinTray::icon_path(IconHandle icon) const {
    return icon_.path(icon);
}

// The owner is passed on as it is; unlike hotkeys, icons are not checked against owners_ or the
// calling thread.
void KWinTray::add_notify_icon(Hwnd owner, std::uint32_t id, std::uint32_t callback_msg, IconHandle icon,
                               const std::string& tip) {
    icon_.add(owner, id, callback_msg, icon, tip);
}

void KWinTray::delete_notify_icon(Hwnd owner, std::uint32_t id) {
    icon_.remove(owner, id);
}

// Only the action has to be unique, because the service and on_pressed find the hotkey by it. The
// caller's id may repeat on another window and serves for display: action "hotkey_3" with id 7 has
// 7 only in its last name.
QStringList KWinTray::action_id(const QString& action, int id) const {
    // The service's action id: component, action, and the names a settings page would show.
    return {component_, action, QStringLiteral("Korrivan"), QStringLiteral("Korrivan hotkey %1").arg(id)};
}

// Asks for all actions under our component and unregisters them one by one. A SystemError is not
// caught here, so it ends the construction of the tray host.
void KWinTray::forget_earlier_runs() {
    const char* call = "create the tray host";
    const QDBusMessage left =
        bridge_.call(call, kAccel, kAccelPath, kAccelInterface, QStringLiteral("allActionsForComponent"),
                     {QStringList{component_}});
    if (left.arguments().isEmpty()) return;
    for (const QStringList& action : qdbus_cast<QList<QStringList>>(left.arguments().front())) {
        // Each entry is an action id as in action_id, with the action's own name at index 1; a
        // shorter one has no name to unregister.
        if (action.size() < 2) continue;
        bridge_.call(call, kAccel, kAccelPath, kAccelInterface, QStringLiteral("unregister"),
                     {component_, action[1]});
    }
}

void KWinTray::register_again() {
    std::vector<Hotkey> held;
    {
        Lock lock(mutex_);
        // Works on a copy, so the lock is not held while sending. The action names stay the same,
        // so presses reported by the new service still match the entries in hotkeys_.
        held = hotkeys_;
    }
    // Never waiting: this runs on the thread that serves the connection. The service takes the calls in
    // the order sent.
    for (const Hotkey& h : held) {
        const QStringList action = action_id(h.action, h.id);
        bridge_.send_without_waiting(kAccel, kAccelPath, kAccelInterface, QStringLiteral("doRegister"),
                                     {action});
        bridge_.send_without_waiting(
            kAccel, kAccelPath, kAccelInterface, QStringLiteral("setShortcut"),
            {action, QVariant::fromValue(QList<int>{h.qt_key}), kSetPresent | kNoAutoloading});
    }
}

// No answer is awaited, so mutex_ can stay held over the sends, unlike with forget. hotkeys_ is
// left as it is.
void KWinTray::unregister_without_waiting() noexcept {
    Lock lock(mutex_);
    for (const Hotkey& h : hotkeys_) {
        bridge_.send_without_waiting(kAccel, kAccelPath, kAccelInterface, QStringLiteral("unregister"),
                                     {component_, h.action});
    }
}

// Tells only the service and waits for its answer. Callers take the entry out of hotkeys_
// themselves, and call this without mutex_.
void KWinTray::forget(const char* call, const Hotkey& hotkey) {
    bridge_.call(call, kAccel, kAccelPath, kAccelInterface, QStringLiteral("unregister"),
                 {component_, hotkey.action});
}

// Checks the window and the key, reserves an action name, registers it with the service and stores
// the hotkey only once the key was granted. The lock is dropped during the service calls, so the
// bus thread can still deliver presses of other hotkeys.
void KWinTray::register_hotkey(Hwnd hwnd, int id, std::uint32_t modifiers, std::uint32_t virtual_key) {
    const char* call = "register_hotkey";
    own_state(call, hwnd);
    const std::optional<int> key = qt_key_of(modifiers, virtual_key);
    if (!key) throw SystemError(call, "no key for " + combination_text(modifiers, virtual_key));
    Hotkey hotkey{hwnd, id, modifiers, virtual_key, *key, {}};
    {
        Lock lock(mutex_);
        for (const Hotkey& h : hotkeys_) {
            // Compared across all windows, whatever the id: a combination belongs to one hotkey of
            // the program at a time.
            if (h.qt_key == *key) {
                throw SystemError(call, combination_text(modifiers, virtual_key) + " is already registered");
            }
        }
        // The number is used up even if the service refuses the key, so no two attempts in a run
        // share an action name.
        hotkey.action = QStringLiteral("hotkey_%1").arg(next_action_++);
    }
    const QStringList action = action_id(hotkey.action, id);
    // The service must know the action before setShortcut can give it a key.
    bridge_.call(call, kAccel, kAccelPath, kAccelInterface, QStringLiteral("doRegister"), {action});
    const QDBusMessage reply =
        bridge_.call(call, kAccel, kAccelPath, kAccelInterface, QStringLiteral("setShortcut"),
                     {action, QVariant::fromValue(QList<int>{*key}), kSetPresent | kNoAutoloading});
    // setShortcut answers with the keys the action really got. The list stays empty if the reply
    // has no arguments, which counts as a refusal.
    QList<int> given;
    if (!reply.arguments().isEmpty()) given = qdbus_cast<QList<int>>(reply.arguments().front());
    if (!given.contains(*key)) {
        // The service gave the combination to no one: another component holds it.
        try {
            // doRegister has already created the action, so it is taken back. If that fails too,
            // the refusal is still the error reported.
            forget(call, hotkey);
        } catch (const SystemError&) {
        }
        throw SystemError(call, combination_text(modifiers, virtual_key) +
                                    " is held by another program (the shortcut service refused it)");
    }
    Lock lock(mutex_);
    // From here on_pressed can match the action, and register_again includes it.
    hotkeys_.push_back(hotkey);
}

void KWinTray::unregister_hotkey(Hwnd hwnd, int id) {
    const char* call = "unregister_hotkey";
    own_state(call, hwnd);
    std::vector<Hotkey> released;
    {
        Lock lock(mutex_);
        // An id counts only within its window, so both must match. Every match is taken, because
        // register_hotkey compares combinations and not ids.
        auto keep = std::stable_partition(hotkeys_.begin(), hotkeys_.end(),
                                          [&](const Hotkey& h) { return h.hwnd != hwnd || h.id != id; });
        released.assign(keep, hotkeys_.end());
        hotkeys_.erase(keep, hotkeys_.end());
    }
    if (released.empty()) throw SystemError(call, "no hotkey " + std::to_string(id) + " on this window");
    // The service answers once the combination is free for others.
    for (const Hotkey& h : released)
        forget(call, h);
}

// Turns a press into a queued message, so the window procedure runs on its own thread and not on
// the bus thread. A press of an action no longer in hotkeys_ is ignored.
void KWinTray::on_pressed(const QString& action) {
    Lock lock(mutex_);
    for (const Hotkey& h : hotkeys_) {
        if (h.action != action) continue;
        std::shared_ptr<ThreadState> state = state_of_locked(h.hwnd);
        if (!state) return;
        // The message carries the id and the modifiers and virtual key as they were given to
        // register_hotkey, not the Qt key code.
        state->queue.push_back(Message{h.hwnd, msg::kHotkey, static_cast<std::uint64_t>(h.id),
                                       msg::hotkey_lparam(h.modifiers, h.virtual_key)});
        changed_.notify_all();
        return;
    }
}

}  // namespace krv::platform::kwin
