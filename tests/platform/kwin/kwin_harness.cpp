// The KWin harness: the session, the backend under test and a second backend as the world's hands.
#include "kwin_harness.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QList>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "support/kwin/keyboard.h"
#include "support/kwin/qt_test_application.h"
#include "support/wait.h"

namespace krv::kwintest {

namespace {

// Qt D-Bus wants an application object; one for the whole test binary.
[[maybe_unused]] ::testing::Environment* const qt_application =
    ::testing::AddGlobalTestEnvironment(new test::kwin::QtTestApplication);

// Numbers the harnesses of this process so that their bus connections and script names differ. The
// connection takes the value before the increment and the scripts the value after it: the first
// harness connects as krv-harness-0 and names its scripts with -1.
std::atomic<int> harness_count{0};

// Adds the running test binary, by the path /proc/self/exe resolves to, to the programs the
// session trusts. Both backends and the keyboard type through KWin's fake input, which KWin does
// not offer to a program it was not told about.
test::kwin::SessionOptions trusting_this_program(test::kwin::SessionOptions options) {
    options.trusted_programs.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    return options;
}

// Bus address and Wayland socket come from the same session, so a backend never reaches the KWin
// of the desktop the tests run on. The name keeps the scripts of the two backends in one KWin
// apart.
platform::kwin::BridgeOptions options_for(const test::kwin::KWinSession& session, const std::string& name) {
    platform::kwin::BridgeOptions o;
    o.bus_address = session.bus_address();
    o.script_name = name;
    o.wayland_display = session.wayland_socket();
    return o;
}

// Blocks for up to 10 seconds. An error reply, a timeout among them, becomes an exception that
// starts with the method's name, so callers need not look at the type; the reply may still carry
// no arguments, which is why they read it with value(0).
QDBusMessage call(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(args);
    const QDBusMessage reply = bus.call(m, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        throw std::runtime_error(method.toStdString() + ": " + reply.errorMessage().toStdString());
    }
    return reply;
}

}  // namespace

// bus_ connects to the address session_ gives, so the session has to be initialised first.
KWinHarness::KWinHarness(test::kwin::SessionOptions options)
    : session_(trusting_this_program(std::move(options))),
      bus_(QDBusConnection::connectToBus(QString::fromStdString(session_.bus_address()),
                                         QStringLiteral("krv-harness-%1").arg(harness_count.fetch_add(1)))) {
    // Qt D-Bus can marshal a QList<int> only once the type is registered; hold_hotkey_elsewhere
    // sends one and reads one back.
    qDBusRegisterMetaType<QList<int>>();
    const std::string n = std::to_string(harness_count.load());
    script_name_ = "korrivan-under-test-" + n;
    platform_ = platform::kwin::make_kwin_platform(options_for(session_, script_name_));
    hands_ = platform::kwin::make_kwin_platform(options_for(session_, "korrivan-test-hands-" + n));
    keyboard_ = std::make_unique<platform::kwin::FakeInput>(session_.wayland_socket());
}

// Both backends end here, in the body, while the session with its bus and KWin still runs; the
// members go after it. Qt keeps a named connection in a list of its own until it is disconnected
// by name.
KWinHarness::~KWinHarness() {
    hands_.reset();
    platform_.reset();
    QDBusConnection::disconnectFromBus(bus_.name());
}

// Tells the new window from the others by three things: the client's process, the title in the
// simplified form KWin gives captions, and a handle not yet in numbers_. The last one matters when
// two windows share a title.
platform::Hwnd KWinHarness::wait_for_new_window(platform::ProcessId pid, const std::string& title) {
    platform::WindowApi& api = hands_->platform().windows;
    const auto until = test::deadline(std::chrono::seconds(20));
    // The event count is read before the first snapshot, so a window that appears between a
    // snapshot and the wait already counts as an event after seen and is not slept through.
    for (std::uint64_t seen = hands_->events();;) {
        for (const platform::WindowSnapshot& w : api.snapshot_windows()) {
            if (w.pid == pid && w.title == contract::simplified_title(title) && numbers_.count(w.hwnd) == 0)
                return w.hwnd;
        }
        if (std::chrono::steady_clock::now() >= until)
            throw std::runtime_error("KWin shows no window " + title);
        seen = hands_->wait_for_event_after(seen, until);
    }
}

// Opens the window in the client, finds its handle through the second backend and then places it.
// The owner has to be a window this harness opened: numbers_.at throws for any other handle.
platform::Hwnd KWinHarness::open_window(const contract::TestWindow& desc) {
    test::kwin::ClientWindow w;
    w.title = desc.title;
    w.app_id = desc.class_name;
    w.width = desc.rect.width();
    w.height = desc.rect.height();
    if (desc.owner != platform::kNoWindow) w.owner = numbers_.at(desc.owner);
    const int number = session_.client().open(w);
    const platform::Hwnd hwnd = wait_for_new_window(expected_pid(), desc.title);
    // From here on wait_for_new_window passes this handle over, and the other methods can turn it
    // into the client's number.
    numbers_[hwnd] = number;
    // A Wayland client cannot place its window; the other program does, as a user would drag it.
    platform::WindowApi& api = hands_->platform().windows;
    // Stacking order and activation stay as they were, so placing the window does not change which
    // one is in front.
    api.set_window_pos(hwnd, desc.rect.left, desc.rect.top, desc.rect.width(), desc.rect.height(),
                       platform::swp::kNoZOrder | platform::swp::kNoActivate);
    // A Wayland window has its new size only once the client has drawn at it, so the rectangle is
    // polled until it matches exactly.
    if (!test::wait_until([&] { return api.get_window_rect(hwnd) == desc.rect; }))
        throw std::runtime_error("open_window: KWin did not put the window where asked");
    return hwnd;
}

// Returns once the second backend no longer knows the handle, so a case can go on as if the window
// were gone. The loop tests is_window before the deadline: a window that goes during the last wait
// still counts as closed.
void KWinHarness::close_window(platform::Hwnd hwnd) {
    session_.client().close(numbers_.at(hwnd));
    platform::WindowApi& api = hands_->platform().windows;
    const auto until = test::deadline();
    for (std::uint64_t seen = hands_->events(); api.is_window(hwnd);) {
        if (std::chrono::steady_clock::now() >= until)
            throw std::runtime_error("KWin still shows a closed window");
        seen = hands_->wait_for_event_after(seen, until);
    }
}

// The client asks for this itself, and the second backend confirms it.
void KWinHarness::minimize_window(platform::Hwnd hwnd) {
    session_.client().minimize(numbers_.at(hwnd));
    if (!test::wait_until([&] { return hands_->platform().windows.is_iconic(hwnd); }))
        throw std::runtime_error("the window did not minimise");
}

// Does not wait for KWin to show the new title; a case that reads it has to wait for it.
void KWinHarness::set_title(platform::Hwnd hwnd, const std::string& title) {
    session_.client().set_title(numbers_.at(hwnd), title);
}

// Answered by the second backend, so what the backend under test says is checked against another
// source.
platform::Hwnd KWinHarness::active_window() {
    return hands_->active_window();
}

platform::ProcessId KWinHarness::expected_pid() {
    return static_cast<platform::ProcessId>(session_.client().pid());
}

std::string KWinHarness::expected_image_path() {
    return session_.client().image_path();
}

// Keys pressed with down set stay held across later calls, until a call with the same modifiers
// and down false.
void KWinHarness::set_modifiers_held(std::uint32_t modifiers, bool down) {
    // Through KWin's own input handling, as a keyboard's keys arrive.
    test::kwin::hold_modifiers(*keyboard_, modifiers, down);
}

namespace {

// One key as the test client writes it, the way QKeySequence does ("Ctrl+1", "Ctrl+Tab", "A").
contract::KeyPress key_press_of(const std::string& text) {
    // "Ctrl+Shift+J" is cut at 4 and at 10, which leaves "J" from 11 on. A plus sign with nothing
    // after it is no separator, so "Ctrl++" ends with the key "+", which is then refused.
    contract::KeyPress press;
    std::size_t start = 0;
    for (std::size_t plus; (plus = text.find('+', start)) != std::string::npos && plus + 1 < text.size();
         start = plus + 1) {
        const std::string modifier = text.substr(start, plus - start);
        if (modifier == "Ctrl") {
            press.modifiers |= platform::mod::kControl;
        } else if (modifier == "Alt") {
            press.modifiers |= platform::mod::kAlt;
        } else if (modifier == "Shift") {
            press.modifiers |= platform::mod::kShift;
        } else if (modifier == "Meta") {
            press.modifiers |= platform::mod::kWin;
        } else {
            throw std::runtime_error("key_presses: an unknown modifier in " + text);
        }
    }
    const std::string key = text.substr(start);
    if (key.size() == 1 && ((key[0] >= '0' && key[0] <= '9') || (key[0] >= 'A' && key[0] <= 'Z'))) {
        // The virtual-key codes of digits and capital letters equal their ASCII codes: "J" gives
        // 0x4A.
        press.virtual_key = static_cast<unsigned char>(key[0]);
    } else if (key == "Tab") {
        press.virtual_key = platform::vk::kTab;
    } else {
        throw std::runtime_error("key_presses: the window received a key no case sends: " + text);
    }
    return press;
}

}  // namespace

std::vector<contract::KeyPress> KWinHarness::key_presses(platform::Hwnd hwnd, std::size_t count) {
    // The client takes its keys from KWin in its own time; each question is answered from what it has.
    test::kwin::WaylandClient& client = session_.client();
    const int number = numbers_.at(hwnd);
    std::vector<std::string> keys;
    // The result of the wait is ignored on purpose: after a timeout the keys that did arrive are
    // returned, and keys beyond count are returned too, so the case's comparison shows what is
    // missing or extra.
    test::wait_until([&] {
        keys = client.keys(number);
        return keys.size() >= count;
    });
    std::vector<contract::KeyPress> presses;
    for (const std::string& key : keys) {
        try {
            presses.push_back(key_press_of(key));
        } catch (const std::runtime_error& e) {
            // One unexpected key says little alone, so the error is thrown again with the whole
            // sequence.
            std::string all;
            for (const std::string& k : keys)
                all += (all.empty() ? "" : ", ") + k;
            throw std::runtime_error(std::string(e.what()) + " (all it received: " + all + ")");
        }
    }
    return presses;
}

void KWinHarness::hold_hotkey_elsewhere(std::uint32_t modifiers, std::uint32_t virtual_key) {
    // Another program's component takes the combination from the shortcut service.
    const QStringList action = {QStringLiteral("krv_test_holder"), QStringLiteral("held"),
                                QStringLiteral("Holder"), QStringLiteral("Held")};
    const QString service = QStringLiteral("org.kde.kglobalaccel");
    const QString path = QStringLiteral("/kglobalaccel");
    const QString interface = QStringLiteral("org.kde.KGlobalAccel");
    // The service has to know the action before it can be given keys.
    call(bus_, service, path, interface, QStringLiteral("doRegister"), {action});
    const int key = qt_key(modifiers, virtual_key);
    const QDBusMessage reply = call(bus_, service, path, interface, QStringLiteral("setShortcut"),
                                    {action, QVariant::fromValue(QList<int>{key}), 2u | 4u});
    // The service answers with the keys the action really got. If the combination is missing, or
    // the reply is empty, the case would run without the conflict it is about, so this throws.
    if (!qdbus_cast<QList<int>>(reply.arguments().value(0)).contains(key))
        throw std::runtime_error("hold_hotkey_elsewhere: the service did not give the combination");
}

void KWinHarness::press_hotkey(std::uint32_t modifiers, std::uint32_t virtual_key) {
    // The keys themselves: KWin hands them to its shortcut service, as it does a keyboard's.
    test::kwin::press_combination(*keyboard_, modifiers, virtual_key);
}

// Only adds desktops: with count or more there already, nothing changes.
void KWinHarness::ensure_desktops(int count) {
    const QString service = QStringLiteral("org.kde.KWin");
    const QString path = QStringLiteral("/VirtualDesktopManager");
    const QString manager = QStringLiteral("org.kde.KWin.VirtualDesktopManager");
    const auto current_count = [&] {
        const QDBusMessage r = call(bus_, service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {manager, QStringLiteral("count")});
        // Properties.Get wraps its value in a D-Bus variant, which has to be opened before the
        // number can be read.
        return static_cast<int>(r.arguments().value(0).value<QDBusVariant>().variant().toUInt());
    };
    // The count is asked again after each creation. From 1 to 3 desktops this creates "Desktop 2"
    // at position 1, then "Desktop 3" at position 2, as positions start at 0.
    for (int have = current_count(); have < count; have = current_count()) {
        call(bus_, service, path, manager, QStringLiteral("createDesktop"),
             {static_cast<uint>(have), QStringLiteral("Desktop %1").arg(have + 1)});
    }
}

void KWinHarness::set_screen_size(platform::Size size) {
    session_.set_screen_scale_for(size.width, size.height);
}

// Gives the reason a capability is missing, or nullopt when the backend has it. Raising depends on
// the Plasma version running: 5 gives the reason, 6 gives nullopt. The other two are reported
// missing whatever the version.
std::optional<std::string> KWinHarness::lacks(contract::Capability what) {
    if (what == contract::Capability::kRaiseWithoutActivation && platform_->plasma_version() < 6) {
        return "KWin 5.27's scripts can raise a window only by activating it (no workspace.raiseWindow)";
    }
    if (what == contract::Capability::kExactTitles) return "KWin simplifies the white space of every caption";
    if (what == contract::Capability::kHeldModifiers) {
        return "KWin 5.27 tells no client which keys are held (its keystate protocol reports the lock keys "
               "alone)";
    }
    return std::nullopt;
}

}  // namespace krv::kwintest
