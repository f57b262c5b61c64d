// Cases only a live KWin shows: who may call the bridge, and an Xwayland window beside the native ones.
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "kwin_harness.h"
#include "platform/contract/tray_thread.h"
#include "support/wait.h"

namespace krv::kwintest {
namespace {

using platform::Rect;

// Letters: KWin keeps Ctrl+Alt+F1 to F12 for switching consoles, and the keymap gives the F13 to F24 keys
// other symbols (XF86Tools ...), so a press of those could never match.
constexpr std::uint32_t kMods = platform::mod::kControl | platform::mod::kAlt | platform::mod::kShift;
constexpr std::uint32_t kKeyU = 0x55;
constexpr std::uint32_t kKeyY = 0x59;

platform::kwin::BridgeOptions options_named(const test::kwin::KWinSession& session, const std::string& name) {
    platform::kwin::BridgeOptions o;
    o.bus_address = session.bus_address();
    o.script_name = name;
    o.wayland_display = session.wayland_socket();
    return o;
}

// Whether KWin has a script of this name loaded (it sends no signal when one goes).
bool script_loaded(KWinHarness& h, const std::string& name) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
        QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("isScriptLoaded"));
    m.setArguments({QString::fromStdString(name)});
    const QDBusMessage reply = h.bus().call(m, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty())
        throw std::runtime_error("isScriptLoaded: " + reply.errorMessage().toStdString());
    return reply.arguments().front().toBool();
}

// Another program with a KWin backend (tests/platform/kwin/krv_kwin_holder.cpp), ready once started.
class Holder {
  public:
    enum class OrphanCheck { kOn, kOff };

    // Holds a hotkey with kMods for each key, registered in this order. With kOff its script never
    // notices during a case that the holder has gone.
    Holder(test::kwin::KWinSession& session, const std::string& script_name,
           const std::vector<std::uint32_t>& hotkey_keys = {}, OrphanCheck orphan_check = OrphanCheck::kOn) {
        std::vector<std::string> argv = {KRV_KWIN_HOLDER_PATH};
        if (orphan_check == OrphanCheck::kOff) argv.push_back("--no-orphan-check");
        argv.push_back(session.bus_address());
        argv.push_back(script_name);
        if (!hotkey_keys.empty()) argv.push_back(std::to_string(kMods));
        for (std::uint32_t key : hotkey_keys)
            argv.push_back(std::to_string(key));
        child_ = &session.start(argv);
        std::string buffer;
        const std::optional<std::string> ready =
            test::kwin::read_line(child_->stdout_fd(), buffer, test::deadline(std::chrono::seconds(20)));
        if (ready != "ready")
            throw std::runtime_error("the holder did not start: " + ready.value_or("(nothing)"));
    }

    // Ends it as the program's quit does, and waits until it has ended.
    void quit() {
        const std::string line = "exit\n";
        if (::write(child_->stdin_fd(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("cannot write to the holder");
        if (!child_->wait_for_exit(std::chrono::seconds(10)))
            throw std::runtime_error("the holder did not end");
    }

    // Ends it as a crash would: nothing of it runs after this.
    void kill() {
        ::kill(child_->pid(), SIGKILL);
        child_->wait();
    }

  private:
    test::x11::Child* child_ = nullptr;
};

TEST(KWinBackend, TheBridgeAnswersKWinAloneAndNeverTakesRequestsFromAnotherCaller) {
    KWinHarness h;
    // Another program on the bus calls our object as if it were the script: it is refused, and the
    // backend goes on answering through the real script.
    // Each carries what the script itself would send: the answers of a Poll, one event for Notify.
    const struct {
        const char* method;
        const char* payload;
    } calls[] = {{"Poll", R"([{"hello":5}])"}, {"Notify", R"({"event":"added","h":"8000000000000001"})"}};
    for (const auto& [method, payload] : calls) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QString::fromStdString(h.backend().bus_name()), QStringLiteral("/org/korrivan/KWinBridge"),
            QStringLiteral("org.korrivan.KWinBridge"), QString::fromLatin1(method));
        m.setArguments({QString::fromLatin1(payload)});
        const QDBusMessage reply = h.bus().call(m, QDBus::Block, 10000);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << method;
        EXPECT_EQ(reply.errorName().toStdString(), "org.freedesktop.DBus.Error.AccessDenied") << method;
    }
    EXPECT_EQ(h.backend().events(), 0u) << "the refused Notify counted nothing";
    const platform::Hwnd hwnd = h.open_window({});
    EXPECT_TRUE(h.windows().is_window(hwnd));
}

TEST(KWinBackend, AnXwaylandTerminalIsAWindowLikeTheNativeOnes) {
    KWinHarness h;
    const std::uint64_t seen = h.hands().events();
    h.session().start({"xterm", "-T", "Xwayland terminal"});
    platform::Hwnd xterm = platform::kNoWindow;
    ASSERT_TRUE(test::wait_until([&] {
        for (const platform::WindowSnapshot& s : h.windows().snapshot_windows()) {
            if (s.title == "Xwayland terminal") xterm = s.hwnd;
        }
        if (xterm == platform::kNoWindow) h.hands().wait_for_event_after(seen, test::deadline());
        return xterm != platform::kNoWindow;
    }));
    const platform::ProcessId pid = h.windows().get_window_process_id(xterm);
    EXPECT_EQ(std::filesystem::path(h.windows().get_process_image_path(pid)).filename(), "xterm");
    EXPECT_EQ(h.windows().get_class_name(xterm), "xterm");  // KWin lower-cases an X11 class
    // An X11 window takes its frame at once; KWin keeps xterm's character cells, so the size is read back.
    h.windows().set_window_pos(xterm, 150, 120, 0, 0, platform::swp::kNoSize | platform::swp::kNoZOrder);
    const Rect at = h.windows().get_window_rect(xterm);
    EXPECT_EQ(at.left, 150);
    EXPECT_EQ(at.top, 120);
    const platform::Hwnd native = h.open_window({});
    ASSERT_EQ(h.windows().foreground_window(), native);
    // An X11 window is active only once its focus has come back from Xwayland: the call waits for that.
    h.windows().set_foreground_window(xterm);
    EXPECT_EQ(h.windows().foreground_window(), xterm);
    EXPECT_TRUE(test::wait_until([&] { return h.active_window() == xterm; }));
    EXPECT_NE(native, xterm);
}

// KWin never shows another desktop for an activation: a window there only demands attention, and the
// call says that it did not come to the front.
TEST(KWinBackend, AWindowOnADesktopNotShownIsNotActivatedAndTheCallSaysSo) {
    KWinHarness h;
    h.ensure_desktops(2);
    const platform::Hwnd away = h.open_window({"away"});
    const platform::Hwnd here = h.open_window({"here"});
    const platform::Desktop shown = h.desktops().current_desktop();
    h.hands().platform().desktops.move_window_to_desktop(away, h.desktops().list_desktops().at(1));
    h.windows().set_foreground_window(here);
    try {
        h.windows().set_foreground_window(away);
        ADD_FAILURE() << "a window on a desktop not shown was reported in front";
    } catch (const platform::SystemError& e) {
        EXPECT_NE(std::string(e.what()).find("demanding attention"), std::string::npos) << e.what();
    }
    EXPECT_EQ(h.windows().foreground_window(), here);
    EXPECT_EQ(h.desktops().current_desktop().id, shown.id);
}

// Every key a chord may hold reaches the window in front through KWin's fake input (which the session
// grants this test program as an installed program's desktop entry would), with exactly the modifiers
// asked for: each chord lets go of its keys, so the plain letters after the Ctrl chords arrive plain.
TEST(KWinBackend, EveryChordKeyReachesTheActiveWindowWithItsModifiers) {
    namespace mod = platform::mod;
    namespace vk = platform::vk;
    KWinHarness h;
    const platform::Hwnd hwnd = h.open_window({});
    h.windows().set_foreground_window(hwnd);

    std::vector<contract::KeyPress> chords;
    for (std::uint32_t digit = 0; digit <= 9; ++digit)
        chords.push_back({vk::k0 + digit, mod::kControl});
    chords.push_back({vk::kTab, mod::kControl});
    for (std::uint32_t letter = 0; letter < 26; ++letter)
        chords.push_back({vk::kA + letter, 0});
    for (const std::uint32_t modifiers : {mod::kAlt, mod::kShift, mod::kWin, mod::kControl | mod::kShift,
                                          mod::kControl | mod::kAlt | mod::kShift | mod::kWin})
        chords.push_back({'J', modifiers});
    for (const contract::KeyPress& chord : chords)
        h.windows().send_key_chord(chord.modifiers, chord.virtual_key);
    // A key no chord holds is refused before anything is typed.
    EXPECT_THROW(h.windows().send_key_chord(mod::kControl, vk::kF1), platform::SystemError);
    h.windows().send_key_chord(0, 'Q');
    chords.push_back({'Q', 0});
    EXPECT_EQ(h.key_presses(hwnd, chords.size()), chords);
}

// KWin does not say which modifiers the user holds, so activation cannot wait for them: a chord sent while
// the user still holds one combines with it, and arrives as sent once it is let go.
TEST(KWinBackend, AChordSentWhileTheUserHoldsAModifierCombinesWithIt) {
    namespace mod = platform::mod;
    KWinHarness h;
    const platform::Hwnd hwnd = h.open_window({});
    h.windows().set_foreground_window(hwnd);
    h.set_modifiers_held(mod::kAlt, true);
    EXPECT_EQ(h.windows().held_modifiers(), 0U);
    h.windows().send_key_chord(mod::kControl, '1');
    h.set_modifiers_held(mod::kAlt, false);
    h.windows().send_key_chord(mod::kControl, '1');
    EXPECT_EQ(h.key_presses(hwnd, 2),
              (std::vector<contract::KeyPress>{{'1', mod::kControl | mod::kAlt}, {'1', mod::kControl}}));
}

// Without a desktop entry that asks for it, KWin does not even show a program the fake-input protocol:
// the key is refused with the reason, and nothing is typed.
TEST(KWinBackend, KeysAreRefusedToAProgramWhoseDesktopEntryDoesNotAskForThem) {
    test::kwin::KWinSession session;  // trusts no one
    const auto backend = platform::kwin::make_kwin_platform(options_named(session, "korrivan-untrusted"));
    try {
        backend->platform().windows.send_key_chord(platform::mod::kControl, platform::vk::k0 + 1);
        ADD_FAILURE() << "the key was sent";
    } catch (const platform::SystemError& e) {
        const std::string why = e.what();
        EXPECT_NE(why.find("does not offer org_kde_kwin_fake_input"), std::string::npos) << why;
        EXPECT_NE(why.find(std::filesystem::read_symlink("/proc/self/exe").string()), std::string::npos)
            << why;
        EXPECT_NE(why.find("X-KDE-Wayland-Interfaces"), std::string::npos) << why;
    }
}

// Whether the shortcut service would give this combination to the backend under test now.
bool combination_free(KWinHarness& h, std::uint32_t modifiers, std::uint32_t virtual_key) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
        QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("isGlobalShortcutAvailable"));
    m.setArguments(
        {qt_key(modifiers, virtual_key), QString::fromStdString(h.backend().shortcut_component())});
    const QDBusMessage reply = h.bus().call(m, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty())
        throw std::runtime_error("isGlobalShortcutAvailable: " + reply.errorMessage().toStdString());
    return reply.arguments().front().toBool();
}

// Quitting ends the process at once without waiting for KWin; just before, the program asks KWin to
// unload its script and the shortcut service to unregister its hotkeys. Once it has gone, its script no
// longer runs and another instance can take its combination (its own script's check for a gone program
// is off here, so only what the program did counts).
TEST(KWinBackend, AProgramThatQuitsLeavesNoScriptAndNoHotkeyBehind) {
    KWinHarness h;
    Holder quitting(h.session(), "korrivan-quitting", {kKeyY}, Holder::OrphanCheck::kOff);
    ASSERT_TRUE(script_loaded(h, "korrivan-quitting"));
    ASSERT_FALSE(combination_free(h, kMods, kKeyY));
    quitting.quit();

    EXPECT_TRUE(test::wait_until([&] { return !script_loaded(h, "korrivan-quitting"); }))
        << "the script outlived its program";
    EXPECT_TRUE(test::wait_until([&] { return combination_free(h, kMods, kKeyY); }))
        << "the hotkey outlived its program";
    contract::TrayThread tray_thread(h.tray());
    EXPECT_NO_THROW(tray_thread.register_hotkey(1, kMods, kKeyY));
}

// A crashed program leaves its script in KWin, whose Poll then fails without the script hearing of it.
// The script notices that the program's bus name has no owner any more and has KWin unload it.
TEST(KWinBackend, AScriptLeftByAProgramThatCrashedUnloadsItself) {
    KWinHarness h;
    Holder crashed(h.session(), "korrivan-crashed");
    ASSERT_TRUE(script_loaded(h, "korrivan-crashed"));
    crashed.kill();
    EXPECT_TRUE(test::wait_until([&] { return !script_loaded(h, "korrivan-crashed"); },
                                 test::deadline(std::chrono::seconds(20))))
        << "the orphaned script is still loaded";
    EXPECT_TRUE(script_loaded(h, h.script_name())) << "a script whose program is there stays";
}

// KWin crashed and was started again. In a Wayland session the program's own Qt windows would have
// ended with it (Qt 6.4 cannot reconnect), but the backend's bus connection stays, as it does for a program
// whose toolkit survives. The script is loaded into the new KWin, whose calls the bridge takes, and the
// hotkeys are registered again with its shortcut service.
TEST(KWinBackend, AfterKWinRestartsTheScriptIsLoadedAgainAndTheHotkeysRegisteredAgain) {
    KWinHarness h;
    contract::TrayThread tray_thread(h.tray());
    tray_thread.register_hotkey(5, kMods, kKeyY);
    h.session().restart_kwin();

    // A request the old script had taken fails; the new script answers those after it.
    EXPECT_TRUE(test::wait_until(
        [&] {
            try {
                return h.windows().virtual_screen_size() == platform::Size{1600, 900};
            } catch (const platform::SystemError&) {
                return false;
            }
        },
        test::deadline(std::chrono::seconds(30))));
    const contract::TestWindow desc;
    const platform::Hwnd hwnd = h.open_window(desc);
    EXPECT_TRUE(h.windows().is_window(hwnd));
    EXPECT_EQ(h.windows().get_window_rect(hwnd), desc.rect);

    h.press_hotkey(kMods, kKeyY);
    const std::vector<contract::Received> got = tray_thread.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wp, 5u);
}

// The shortcut service keeps a hotkey with its keys after its program has gone (and writes it to its
// configuration), and the program never unregisters at quit: it ends at once. The next start of the
// same instance takes the combination again, also for a hotkey that comes first now: a component named
// after the process would have found it held for good by the run before, and one that kept the earlier
// run's actions finds it held by the second of them.
TEST(KWinBackend, AHotkeyAnEndedRunLeftIsTakenAgainByTheNextStartOfTheSameInstance) {
    KWinHarness h;
    Holder earlier(h.session(), "korrivan-instance", {kKeyU, kKeyY});
    earlier.kill();

    const auto again = platform::kwin::make_kwin_platform(options_named(h.session(), "korrivan-instance"));
    contract::TrayThread tray_thread(again->platform().tray);
    ASSERT_NO_THROW(tray_thread.register_hotkey(4, kMods, kKeyY));
    h.press_hotkey(kMods, kKeyY);
    const std::vector<contract::Received> got = tray_thread.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, platform::msg::kHotkey);
    EXPECT_EQ(got[0].wp, 4u);
}

}  // namespace
}  // namespace krv::kwintest
