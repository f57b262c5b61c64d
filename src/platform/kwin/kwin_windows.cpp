// The window API and the desktop service over KWin: what the script reports, turned into the contract's
// calls and answers.
#include "platform/kwin/kwin_windows.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonValue>

#include <linux/input-event-codes.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/kwin/fake_input.h"
#include "platform/kwin/kwin_tray.h"
#include "platform/linux/process.h"
#include "platform/system_error.h"

namespace krv::platform::kwin {

namespace {

const QString kKWin = QStringLiteral("org.kde.KWin");
const QString kDesktopManager = QStringLiteral("/VirtualDesktopManager");
const QString kDesktopInterface = QStringLiteral("org.kde.KWin.VirtualDesktopManager");
// The desktop manager's values are read and set through the standard D-Bus properties interface,
// with Get and Set.
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// Turns one window object from the script into a record. Qt's JSON getters give 0, false or an
// empty text for a missing member, so an incomplete object yields defaults and no error.
WindowRecord record_of(const QJsonObject& o) {
    WindowRecord w;
    w.hwnd = handle_from_text(o.value(key("h")).toString());
    w.title = o.value(key("title")).toString().toStdString();
    w.class_name = o.value(key("cls")).toString().toStdString();
    w.pid = static_cast<ProcessId>(o.value(key("pid")).toInteger());
    const int x = o.value(key("x")).toInt();
    const int y = o.value(key("y")).toInt();
    // The script reports position and size, while Rect holds edges: x 100, y 50, w 800, ht 600
    // becomes {100, 50, 900, 650}.
    w.rect = Rect{x, y, x + o.value(key("w")).toInt(), y + o.value(key("ht")).toInt()};
    w.minimised = o.value(key("min")).toBool();
    w.visible = o.value(key("vis")).toBool();
    w.shell = o.value(key("shell")).toBool();
    const QString owner = o.value(key("owner")).toString();
    w.owner = owner.isEmpty() ? kNoWindow : handle_from_text(owner);
    w.pinned = o.value(key("pinned")).toBool();
    // Left absent when the script gives no desktop id, which tells KWinDesktops::id_of to go by
    // the desktop number.
    if (o.contains(key("desk"))) w.desktop_id = o.value(key("desk")).toString().toStdString();
    w.desktop_number = o.value(key("num")).toInt();
    return w;
}

QJsonObject op(const char* name) {
    return QJsonObject{{key("op"), key(name)}};
}

// The form of request for one window: "op" selects what the script does and "h" names the window.
QJsonObject op(const char* name, Hwnd hwnd) {
    return QJsonObject{{key("op"), key(name)}, {key("h"), handle_text(hwnd)}};
}

}  // namespace

// Reads what handle_text writes: "ff" gives 255. Empty or unreadable text gives kNoWindow, so
// callers can pass an answer without a window straight through.
Hwnd handle_from_text(const QString& text) {
    bool ok = false;
    const Hwnd hwnd = text.toULongLong(&ok, 16);
    return ok ? hwnd : kNoWindow;
}

// Handles travel as hexadecimal text because a JavaScript number is exact only up to 2^53, and a
// handle with its top bit set would lose its low digits.
QString handle_text(Hwnd hwnd) {
    return QString::number(hwnd, 16);
}

// ---- KWinWindows ----

std::vector<WindowRecord> KWinWindows::list(const char* call) {
    std::vector<WindowRecord> out;
    // One request brings all windows with all their values. An answer that is not an array counts
    // as an empty list.
    for (const QJsonValue& v : bridge_.request(call, op("list")).toArray()) {
        out.push_back(record_of(v.toObject()));
    }
    return out;
}

// Behind each of the single-value queries below, so each of them costs one request and sees the
// window as it is at that moment. `call` puts the name of the public method into the error.
WindowRecord KWinWindows::window(const char* call, Hwnd hwnd) {
    if (hwnd == kNoWindow) throw SystemError(call, "handle 0 names no window");
    const QJsonValue answer = bridge_.request(call, op("window", hwnd));
    // The script answers with an object only for a window it knows; a window that has closed ends
    // up here.
    if (!answer.isObject()) throw SystemError(call, "no window " + handle_text(hwnd).toStdString());
    return record_of(answer.toObject());
}

// With no active window in the answer this returns kNoWindow and does not throw.
Hwnd KWinWindows::active_window() {
    return handle_from_text(bridge_.request("active_window", op("active")).toString());
}

// Finds one of this process's windows by its title. The pid goes along because another program may
// show the same title. A title "My   window " is sent as "My window", and kNoWindow comes back if
// the answer holds no handle.
Hwnd KWinWindows::own_window(const std::string& title) {
    QJsonObject r = op("own");
    r.insert(key("pid"), static_cast<qint64>(::getpid()));
    // KWin shows captions with their white space simplified.
    r.insert(key("title"), QString::fromStdString(title).simplified());
    return handle_from_text(bridge_.request("own_window", r).toString());
}

// Walks a list fetched beforehand, so `visit` may call other window methods. A window closed since
// then is still visited, and a false from `visit` ends the walk.
void KWinWindows::enum_windows(const std::function<bool(Hwnd)>& visit) {
    for (const WindowRecord& w : list("enum_windows")) {
        if (!visit(w.hwnd)) return;
    }
}

// The query that does not throw for an unknown handle, unlike those that go through window().
bool KWinWindows::is_window(Hwnd hwnd) {
    if (hwnd == kNoWindow) return false;
    // Tray windows exist only inside this process and KWin has no record of them, so they are
    // answered for here without a request.
    if (tray_.owns(hwnd)) return true;
    return bridge_.request("is_window", op("window", hwnd)).isObject();
}

bool KWinWindows::is_window_visible(Hwnd hwnd) {
    return window("is_window_visible", hwnd).visible;
}

bool KWinWindows::is_iconic(Hwnd hwnd) {
    return window("is_iconic", hwnd).minimised;
}

// Gives the owner as the parent. kNoWindow means the window has none, while a handle that names no
// window throws.
Hwnd KWinWindows::get_parent(Hwnd hwnd) {
    return window("get_parent", hwnd).owner;
}

std::string KWinWindows::get_window_text(Hwnd hwnd) {
    return window("get_window_text", hwnd).title;
}

std::string KWinWindows::get_class_name(Hwnd hwnd) {
    return window("get_class_name", hwnd).class_name;
}

bool KWinWindows::is_shell_window(Hwnd hwnd) {
    return window("is_shell_window", hwnd).shell;
}

ProcessId KWinWindows::get_window_process_id(Hwnd hwnd) {
    const WindowRecord w = window("get_window_process_id", hwnd);
    // Pid 0 stands for an unknown process. It is an error here, whereas snapshot_windows leaves
    // the pid unset.
    if (w.pid == 0) throw SystemError("get_window_process_id", "KWin knows no process of this window");
    return w.pid;
}

std::string KWinWindows::get_process_image_path(ProcessId pid) {
    return linux_os::read_image_path(pid);
}

Rect KWinWindows::get_window_rect(Hwnd hwnd) {
    return window("get_window_rect", hwnd).rect;
}

// The flags say what not to do and the request says what to do, so each is turned round. With
// kNoSize | kNoZOrder the request has move and activate true, size and raise false. The
// coordinates go along even when their part is switched off.
QJsonObject KWinWindows::place_request(Hwnd hwnd, int x, int y, int cx, int cy, unsigned flags) const {
    QJsonObject r = op("place", hwnd);
    r.insert(key("x"), x);
    r.insert(key("y"), y);
    r.insert(key("cx"), cx);
    r.insert(key("cy"), cy);
    r.insert(key("move"), (flags & swp::kNoMove) == 0);
    r.insert(key("size"), (flags & swp::kNoSize) == 0);
    r.insert(key("activate"), (flags & swp::kNoActivate) == 0);
    r.insert(key("raise"), (flags & swp::kNoZOrder) == 0);
    return r;
}

void KWinWindows::set_window_pos(Hwnd hwnd, int x, int y, int cx, int cy, unsigned flags) {
    const char* call = "set_window_pos";
    if (hwnd == kNoWindow) throw SystemError(call, "handle 0 names no window");
    bridge_.request(call, place_request(hwnd, x, y, cx, cy, flags));
}

// Places many windows with a single request and reports success for each by position: out[i]
// belongs to requests[i].
std::vector<bool> KWinWindows::set_window_positions(const std::vector<WindowPos>& requests) {
    if (requests.empty()) return {};
    QJsonArray list;
    for (const WindowPos& r : requests) {
        // Entries with handle 0 are sent as well, because leaving them out would shift the answers
        // that follow.
        list.append(place_request(r.hwnd, r.x, r.y, r.cx, r.cy, r.flags));
    }
    QJsonObject batch = op("places");
    batch.insert(key("list"), list);
    const QJsonArray done = bridge_.request("set_window_positions", batch).toArray();
    std::vector<bool> out;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // A missing answer counts as failure: with three requests and two answers, the third is
        // false. Handle 0 is false whatever the script says.
        out.push_back(requests[i].hwnd != kNoWindow && i < static_cast<std::size_t>(done.size()) &&
                      done[static_cast<qsizetype>(i)].toBool());
    }
    return out;
}

void KWinWindows::show_window(Hwnd hwnd, ShowCommand command) {
    if (hwnd == kNoWindow) throw SystemError("show_window", "handle 0 names no window");
    QJsonObject r = op("show", hwnd);
    // Only a restore also activates the window; the other commands leave the activation alone.
    r.insert(key("activate"), command == ShowCommand::kRestore);
    bridge_.request("show_window", r);
}

// Succeeds only if the window really became active, and otherwise throws with the reason the
// script gave.
void KWinWindows::set_foreground_window(Hwnd hwnd) {
    const char* call = "set_foreground_window";
    if (hwnd == kNoWindow) throw SystemError(call, "handle 0 names no window");
    QJsonObject r = op("activate", hwnd);
    // This makes the script hold back its answer until the outcome is known. bring_window_to_top
    // sends the same operation without it.
    r.insert(key("wait"), true);
    // The script answers once the window is active, or with why it is not.
    const QString state = bridge_.request(call, r).toString();
    if (state == QStringLiteral("active")) return;
    if (state == QStringLiteral("attention")) {
        throw SystemError(call,
                          "the window is on a desktop not shown: KWin only marks it as demanding attention "
                          "(the desktop shown never changes for an activation)");
    }
    if (state == QStringLiteral("closed"))
        throw SystemError(call, "the window closed before KWin activated it");
    // Takes every other answer, including an empty or unexpected one, so that only "active" counts
    // as success.
    throw SystemError(call, "KWin did not make the window the active one");
}

void KWinWindows::bring_window_to_top(Hwnd hwnd) {
    // BringWindowToTop activates a top-level window, and so does this.
    if (hwnd == kNoWindow) throw SystemError("bring_window_to_top", "handle 0 names no window");
    // The answer is not looked at, so a return does not mean that the window is active;
    // set_foreground_window is the call that checks.
    bridge_.request("bring_window_to_top", op("activate", hwnd));
}

// The "screens" answer holds both sizes: w and ht for the whole area, pw and ph for the primary
// screen, which primary_screen_size reads. A missing value becomes 0.
Size KWinWindows::virtual_screen_size() {
    const QJsonObject s = bridge_.request("virtual_screen_size", op("screens")).toObject();
    return Size{s.value(key("w")).toInt(), s.value(key("ht")).toInt()};
}

Size KWinWindows::primary_screen_size() {
    const QJsonObject s = bridge_.request("primary_screen_size", op("screens")).toObject();
    return Size{s.value(key("pw")).toInt(), s.value(key("ph")).toInt()};
}

ProcessId KWinWindows::current_process_id() {
    return static_cast<ProcessId>(::getpid());
}

Hwnd KWinWindows::foreground_window() {
    // A failed request is therefore reported under the name active_window.
    return active_window();
}

std::uint32_t KWinWindows::held_modifiers() {
    // KWin 5.27 tells no ordinary client which keys are down, as seen on the live KWin: the keystate
    // protocol (version 1, and only for a desktop entry that asks for it) reports the lock keys alone;
    // scripts and KWin's D-Bus objects have no keyboard state; the shortcut service says a combination was
    // released when its first key goes up, usually the main key while the modifiers are still held;
    // Xwayland sees the keys while a Wayland window has the focus only where the user has allowed it
    // (Legacy X11 App Support, off by default), and says nothing is down otherwise. None held is the
    // answer that keeps activation typing its chord: the chord then combines with modifiers still held.
    return 0;
}

// Gives the kernel's key code for a virtual key. It covers letters, digits, the four modifier keys
// and Tab; other keys give nullopt, which chord_strokes reports as an error.
std::optional<std::uint32_t> input_code_of(std::uint32_t virtual_key) {
    // Linux numbers the keys by their place on the keyboard, not in the order of the alphabet.
    constexpr std::uint32_t kLetters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                          KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                          KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    // The table is in alphabetical order, so the distance from A is the index: vk::kA + 1 picks
    // KEY_B, which is 48, although KEY_A is 30.
    if (virtual_key >= vk::kA && virtual_key <= vk::kA + 25) return kLetters[virtual_key - vk::kA];
    // The digits' codes run 1 to 9, then 0, as on the keyboard's row.
    if (virtual_key >= vk::k0 + 1 && virtual_key <= vk::k0 + 9) return KEY_1 + (virtual_key - vk::k0 - 1);
    switch (virtual_key) {
        case vk::k0:
            return KEY_0;
        case vk::kControl:
            return KEY_LEFTCTRL;
        case vk::kMenu:
            return KEY_LEFTALT;
        case vk::kShift:
            return KEY_LEFTSHIFT;
        case vk::kLeftWin:
            return KEY_LEFTMETA;
        case vk::kTab:
            return KEY_TAB;
        default:
            return std::nullopt;
    }
}

// Lists the strokes of a chord: modifiers down, main key down and up, modifiers up. Control with
// Tab gives four strokes: KEY_LEFTCTRL down, KEY_TAB down, KEY_TAB up, KEY_LEFTCTRL up.
std::vector<KeyStroke> chord_strokes(const char* call, std::uint32_t modifiers, std::uint32_t virtual_key) {
    const auto code_of = [&](std::uint32_t vk) {
        const std::optional<std::uint32_t> code = input_code_of(vk);
        if (!code) throw SystemError(call, "no key code for virtual key " + std::to_string(vk));
        return *code;
    };
    std::vector<std::uint32_t> held;
    for (const ModifierKey& m : kModifierKeys) {
        if (modifiers & m.flag) held.push_back(code_of(m.virtual_key));
    }
    // All codes are looked up before the first stroke is listed. An unknown key thus throws before
    // send_key_chord has sent anything, and no modifier is left held down.
    const std::uint32_t main_key = code_of(virtual_key);
    std::vector<KeyStroke> strokes;
    for (const std::uint32_t code : held)
        strokes.push_back({code, true});
    strokes.push_back({main_key, true});
    strokes.push_back({main_key, false});
    // The modifiers are released in reverse order, so the one pressed first is held the longest
    // and encloses the whole chord.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        strokes.push_back({*it, false});
    return strokes;
}

void KWinWindows::send_key_chord(std::uint32_t modifiers, std::uint32_t virtual_key) {
    const char* call = "send_key_chord";
    // The whole chord is handed over in one call, not stroke by stroke.
    keys_.send(call, chord_strokes(call, modifiers, virtual_key));
}

void KWinWindows::set_app_identity(const std::string&) {
    // A Wayland window's application id is the desktop file name the toolkit gives it.
}

// Describes all windows from a single list request, which spares a request for each window and
// value. Only the program paths are read separately, from the system.
std::vector<WindowSnapshot> KWinWindows::snapshot_windows() {
    std::vector<WindowSnapshot> out;
    std::map<ProcessId, std::optional<std::string>> paths;
    for (const WindowRecord& w : list("snapshot_windows")) {
        WindowSnapshot s;
        s.hwnd = w.hwnd;
        s.visible = w.visible;
        s.iconic = w.minimised;
        s.parent = w.owner;
        s.title = w.title;
        s.class_name = w.class_name;
        s.shell = w.shell;
        s.rect = w.rect;
        // Without a known process both the pid and the path stay unset.
        if (w.pid != 0) {
            s.pid = w.pid;
            // Windows of one process share a path, so it is read once per pid. The entry is made
            // before the read, so a failed read is remembered too and not tried again for the next
            // window.
            auto [it, fresh] = paths.try_emplace(w.pid);
            if (fresh) {
                try {
                    it->second = linux_os::read_image_path(w.pid);
                } catch (const SystemError&) {
                    // Left absent, as the contract says for a process that cannot be read.
                }
            }
            s.image_path = it->second;
        }
        out.push_back(std::move(s));
    }
    return out;
}

// ---- KWinDesktops ----

QVariant KWinDesktops::property(const char* call, const QString& name) {
    const QDBusMessage reply = bridge_.call(call, kKWin, kDesktopManager, kProperties, QStringLiteral("Get"),
                                            {kDesktopInterface, name});
    if (reply.arguments().isEmpty()) throw SystemError(call, "KWin gave no " + name.toStdString());
    // Get wraps the value in a D-Bus variant, which Qt delivers as a QDBusVariant; this takes the
    // value out of it.
    return reply.arguments().front().value<QDBusVariant>().variant();
}

std::vector<Desktop> KWinDesktops::list(const char* call) {
    // a(iss): position (from 0), id, name.
    const QDBusArgument arg = property(call, QStringLiteral("desktops")).value<QDBusArgument>();
    std::vector<Desktop> out;
    // The structures are read by hand, and the fields must be taken in the order of the signature:
    // position, id, name.
    arg.beginArray();
    while (!arg.atEnd()) {
        int position = 0;
        QString id;
        QString name;
        arg.beginStructure();
        arg >> position >> id >> name;
        arg.endStructure();
        // KWin counts positions from 0 and Desktop::number from 1, so position 0 becomes desktop
        // 1.
        out.push_back(Desktop{id.toStdString(), position + 1, name.toStdString()});
    }
    arg.endArray();
    // Callers get the desktops by ascending number, whatever order the reply had.
    std::sort(out.begin(), out.end(), [](const Desktop& a, const Desktop& b) { return a.number < b.number; });
    // KWin has at least one desktop, so an empty list is treated as a failed query and not as an
    // answer.
    if (out.empty()) throw SystemError(call, "KWin lists no desktops");
    return out;
}

std::vector<Desktop> KWinDesktops::list_desktops() {
    return list("list_desktops");
}

// Takes two calls, one for the current id and one for the list that supplies number and name.
Desktop KWinDesktops::current_desktop() {
    const char* call = "current_desktop";
    const std::string id = property(call, QStringLiteral("current")).toString().toStdString();
    for (const Desktop& d : list(call)) {
        if (d.id == id) return d;
    }
    // Reached when the id is not in the list, for instance because the desktop was removed between
    // the two calls.
    throw SystemError(call, "KWin's current desktop " + id + " is not among its desktops");
}

// Looks the desktop up again by its id alone and returns KWin's present entry. A Desktop the
// caller has kept for a while may thus have an old number or name, but a removed one throws.
Desktop KWinDesktops::listed(const char* call, const Desktop& desktop) {
    for (const Desktop& d : list(call)) {
        if (d.id == desktop.id) return d;
    }
    throw SystemError(call, "no desktop " + desktop.id);
}

void KWinDesktops::switch_to_desktop(const Desktop& desktop) {
    const char* call = "switch_to_desktop";
    const Desktop target = listed(call, desktop);
    // Switching means writing the manager's "current" property. Set expects a variant, hence the
    // QDBusVariant around the id.
    bridge_.call(call, kKWin, kDesktopManager, kProperties, QStringLiteral("Set"),
                 {kDesktopInterface, QStringLiteral("current"),
                  QVariant::fromValue(QDBusVariant(QString::fromStdString(target.id)))});
}

// Takes the first that applies: the fixed id for a pinned window, the id the script reported, or
// the desktop with the reported number. A window with no id and number 3 gets the id of desktop 3,
// and nullopt if the list has none.
std::optional<std::string> KWinDesktops::id_of(const WindowRecord& w,
                                               const std::vector<Desktop>& desktops) const {
    if (w.pinned) return std::string(kPinnedDesktopId);
    if (w.desktop_id) return *w.desktop_id;
    for (const Desktop& d : desktops) {
        if (d.number == w.desktop_number) return d.id;
    }
    return std::nullopt;
}

std::string KWinDesktops::window_desktop_id(Hwnd hwnd) {
    const char* call = "window_desktop_id";
    const WindowRecord w = windows_.window(call, hwnd);
    // The list is needed only to turn a number into an id, so it is fetched just for a window that
    // is not pinned and has no id.
    const std::optional<std::string> id =
        id_of(w, w.pinned || w.desktop_id ? std::vector<Desktop>{} : list(call));
    if (!id) throw SystemError(call, "the window is on no desktop KWin lists");
    return *id;
}

bool KWinDesktops::is_window_pinned(Hwnd hwnd) {
    return windows_.window("is_window_pinned", hwnd).pinned;
}

void KWinDesktops::pin_window(Hwnd hwnd) {
    if (hwnd == kNoWindow) throw SystemError("pin_window", "handle 0 names no window");
    QJsonObject r{{QStringLiteral("op"), QStringLiteral("pin")}, {QStringLiteral("h"), handle_text(hwnd)}};
    // Pinning and unpinning are one operation; "on" gives the wanted state.
    r.insert(QStringLiteral("on"), true);
    bridge_.request("pin_window", r);
}

void KWinDesktops::unpin_window(Hwnd hwnd) {
    if (hwnd == kNoWindow) throw SystemError("unpin_window", "handle 0 names no window");
    QJsonObject r{{QStringLiteral("op"), QStringLiteral("pin")}, {QStringLiteral("h"), handle_text(hwnd)}};
    r.insert(QStringLiteral("on"), false);
    bridge_.request("unpin_window", r);
}

// Checks the window handle and the desktop before anything is asked of the script, so an unknown
// desktop leaves the window where it is.
void KWinDesktops::move_window_to_desktop(Hwnd hwnd, const Desktop& desktop) {
    const char* call = "move_window_to_desktop";
    if (hwnd == kNoWindow) throw SystemError(call, "handle 0 names no window");
    const Desktop target = listed(call, desktop);
    QJsonObject r{{QStringLiteral("op"), QStringLiteral("desktop")},
                  {QStringLiteral("h"), handle_text(hwnd)}};
    r.insert(QStringLiteral("desk"), QString::fromStdString(target.id));
    // Id and number both go along, the same two forms in which record_of reads a window's desktop.
    // The number is the one just looked up, not the caller's.
    r.insert(QStringLiteral("num"), target.number);
    bridge_.request(call, r);
}

// Answers for many windows with one window list and one desktop list. The result has the size and
// order of `hwnds`, and a repeated handle gets its answer each time.
std::vector<std::optional<WindowDesktop>> KWinDesktops::window_desktops(const std::vector<Hwnd>& hwnds) {
    const char* call = "window_desktops";
    std::vector<std::optional<WindowDesktop>> out(hwnds.size());
    std::map<Hwnd, WindowRecord> known;
    std::vector<Desktop> desktops;
    try {
        // Indexed by handle, so each requested window is found without going through the list
        // again.
        for (WindowRecord& w : windows_.list(call))
            known.emplace(w.hwnd, std::move(w));
        desktops = list(call);
    } catch (const SystemError&) {
        return out;  // every entry absent, as when each single query fails
    }
    for (std::size_t i = 0; i < hwnds.size(); ++i) {
        auto it = known.find(hwnds[i]);
        // An unknown or closed window leaves its entry absent and does not fail the others. The
        // same holds below for a window whose desktop id_of cannot name.
        if (it == known.end()) continue;
        if (const std::optional<std::string> id = id_of(it->second, desktops)) {
            out[i] = WindowDesktop{*id, it->second.pinned};
        }
    }
    return out;
}

}  // namespace krv::platform::kwin
