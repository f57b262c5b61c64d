// The real program in a headless KWin session (Plasma's Wayland compositor) with native Wayland windows:
// what a user of a Plasma Wayland session sees from the outside.

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/kwin/kwin_platform.h"
#include "platform/kwin/kwin_windows.h"
#include "support/kwin/keyboard.h"
#include "support/kwin/kwin_session.h"
#include "support/kwin/qt_test_application.h"
#include "support/kwin/status_notifier_watcher.h"
#include "support/layout_rows.h"
#include "support/scratch_dir.h"
#include "support/wait.h"

namespace krv::e2e {
namespace {

using platform::Rect;

// Qt D-Bus wants an application object; one for the whole test binary.
[[maybe_unused]] ::testing::Environment* const qt_application =
    ::testing::AddGlobalTestEnvironment(new test::kwin::QtTestApplication);

constexpr const char* kClient = "krv_wayland_client";

class KorrivanOnKWin : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(KRV_KORRIVAN_BINARY)) GTEST_SKIP() << "the korrivan target is not built";
        // KWin lets the program and this test type keys, as it lets an installed program whose desktop
        // entry asks for its fake input.
        test::kwin::SessionOptions session;
        session.trusted_programs = {KRV_KORRIVAN_BINARY,
                                    std::filesystem::read_symlink("/proc/self/exe").string()};
        session_ = std::make_unique<test::kwin::KWinSession>(session);
        platform::kwin::BridgeOptions options;
        options.bus_address = session_->bus_address();
        options.script_name = "korrivan-e2e-observer";
        // The test's own eyes on KWin: another program reading the windows, never the program under test.
        observer_ = platform::kwin::make_kwin_platform(options);
    }

    void TearDown() override {
        if (program_) program_->stop();
        if (bus_) {
            bus_.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("krv-e2e-test-bus"));
        }
        observer_.reset();
        session_.reset();
    }

    platform::WindowApi& windows() { return observer_->platform().windows; }
    platform::VirtualDesktopService& desktops() { return observer_->platform().desktops; }

    // Opens a client window and waits until KWin shows it; returns its handle (and the client's number
    // of it in `number`).
    platform::Hwnd open(const std::string& title, int* number = nullptr) {
        test::kwin::ClientWindow w;
        w.title = title;
        w.width = 400;
        w.height = 300;
        const int n = session_->client().open(w);
        if (number) *number = n;
        platform::Hwnd found = platform::kNoWindow;
        const auto until = test::deadline(std::chrono::seconds(20));
        for (std::uint64_t seen = observer_->events(); found == platform::kNoWindow;) {
            for (const platform::WindowSnapshot& s : windows().snapshot_windows()) {
                if (s.title == title) found = s.hwnd;
            }
            if (found == platform::kNoWindow) {
                if (std::chrono::steady_clock::now() >= until) ADD_FAILURE() << "KWin shows no " << title;
                if (std::chrono::steady_clock::now() >= until) return found;
                seen = observer_->wait_for_event_after(seen, until);
            }
        }
        return found;
    }

    void start_korrivan() {
        program_ = &session_->start({KRV_KORRIVAN_BINARY}, true, workdir_.path().string());
    }

    // The program's main window as KWin shows it; nothing while it is not shown.
    std::optional<platform::Hwnd> main_window() {
        for (const platform::WindowSnapshot& w : windows().snapshot_windows()) {
            if (w.title == "Korrivan" && w.pid == static_cast<platform::ProcessId>(program_->pid()) &&
                w.visible)
                return w.hwnd;
        }
        return std::nullopt;
    }

    bool rect_is(platform::Hwnd hwnd, const Rect& r) {
        try {
            return windows().get_window_rect(hwnd) == r;
        } catch (const platform::SystemError&) {
            return false;
        }
    }

    // The component of the shortcut service that holds this combination; empty when none does.
    std::string holder_of(std::uint32_t modifiers, std::uint32_t virtual_key) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
            QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("action"));
        m.setArguments({test::kwin::qt_key(modifiers, virtual_key)});
        const QDBusMessage reply = bus().call(m, QDBus::Block, 10000);
        const QStringList action = reply.arguments().value(0).toStringList();
        return action.isEmpty() ? std::string() : action.front().toStdString();
    }

    QDBusConnection& bus() {
        if (!bus_) {
            bus_ = QDBusConnection::connectToBus(QString::fromStdString(session_->bus_address()),
                                                 QStringLiteral("krv-e2e-test-bus"));
        }
        return *bus_;
    }

    test::ScratchDir workdir_{test::ScratchDir::Enter::kNo, "krv-kwin-e2e-work-"};
    std::optional<QDBusConnection> bus_;
    std::unique_ptr<test::kwin::KWinSession> session_;
    std::unique_ptr<platform::kwin::KWinPlatform> observer_;
    test::x11::Child* program_ = nullptr;
};

TEST_F(KorrivanOnKWin, RestoresAtStartUpPlacesANewWindowAndMovesItToItsDesktop) {
    // Two desktops, the first shown; a remembered window open already, another one to come for desktop 2.
    test::kwin::KWinSession& s = *session_;
    const std::string bus = s.bus_address();
    const platform::Hwnd a = open("Sample A");
    ASSERT_NE(a, platform::kNoWindow);
    ASSERT_EQ(s.run({"gdbus", "call", "--address", bus, "-d", "org.kde.KWin", "-o", "/VirtualDesktopManager",
                     "-m", "org.kde.KWin.VirtualDesktopManager.createDesktop", "1", "Desktop 2"})
                  .exit_code,
              0);
    ASSERT_TRUE(test::wait_until([&] { return desktops().list_desktops().size() == 2; }));
    const std::string first = desktops().current_desktop().id;
    const std::string second = desktops().list_desktops().at(1).id;
    test::write_layout(workdir_.file("1600x900.csv"),
                       {test::layout_row(kClient, "Sample A", 300, 200, 640, 480),
                        test::layout_row(kClient, "Sample B", 500, 250, 600, 400, 2)});

    start_korrivan();
    EXPECT_TRUE(test::wait_until(
        [&] {
            return rect_is(a, Rect{300, 200, 940, 680});
        },
        test::deadline(std::chrono::seconds(30))))
        << "Sample A restored at start-up";

    const platform::Hwnd b = open("Sample B");
    ASSERT_NE(b, platform::kNoWindow);
    EXPECT_TRUE(test::wait_until(
        [&] {
            try {
                return desktops().window_desktop_id(b) == second && rect_is(b, Rect{500, 250, 1100, 650});
            } catch (const platform::SystemError&) {
                return false;
            }
        },
        test::deadline(std::chrono::seconds(30))))
        << "Sample B moved to desktop 2 and placed";
    EXPECT_EQ(desktops().current_desktop().id, first) << "placing a window never switches the desktop shown";
    EXPECT_EQ(desktops().window_desktop_id(a), first);
}

}  // namespace
}  // namespace krv::e2e

namespace krv::e2e {
namespace {

// A real key press of a hotkey from hotkeys.json (typed through KWin's fake input, which KWin hands to
// its shortcut service as it does a keyboard's) brings the matching window to the front, and the
// program then types the entry's send key into it.
TEST_F(KorrivanOnKWin, AHotkeyPressBringsItsWindowToTheFrontAndTypesItsSendKeyThere) {
    constexpr std::uint32_t kMods = platform::mod::kControl | platform::mod::kAlt | platform::mod::kShift;
    constexpr std::uint32_t kKeyK = 0x4B;
    int target_number = 0;
    const platform::Hwnd target = open("Hotkey target", &target_number);
    const platform::Hwnd other = open("Another window");
    ASSERT_NE(target, platform::kNoWindow);
    windows().set_foreground_window(other);
    ASSERT_TRUE(test::wait_until([&] { return observer_->active_window() == other; }));
    {
        std::ofstream file(workdir_.file("hotkeys.json"));
        file << "[[" << kMods << ", " << kKeyK << R"(, "krv_wayland_client", "Hotkey target", 0, "Ctrl+1"]])";
    }

    start_korrivan();
    // The shortcut service tells no one when a program registers.
    ASSERT_TRUE(test::wait_until([&] { return holder_of(kMods, kKeyK).rfind("korrivan_", 0) == 0; },
                                 test::deadline(std::chrono::seconds(30))))
        << "the program did not register its hotkey";
    platform::kwin::FakeInput keyboard(session_->wayland_socket());
    test::kwin::press_combination(keyboard, kMods, kKeyK);

    EXPECT_TRUE(test::wait_until([&] { return observer_->active_window() == target; }))
        << "the hotkey did not bring its window to the front";
    const std::vector<std::string> sent = {"Ctrl+1"};
    EXPECT_TRUE(test::wait_until([&] { return session_->client().keys(target_number) == sent; }))
        << "the window received " << testing::PrintToString(session_->client().keys(target_number));
}

}  // namespace
}  // namespace krv::e2e

namespace krv::e2e {
namespace {

// The panel's clicks on the program's StatusNotifierItem (a watcher of the test's own, calling the item
// as Plasma's panel does): Activate, the left button, puts the remembered windows back and leaves the main
// window hidden; ContextMenu, the right button, shows the main window.
TEST_F(KorrivanOnKWin, APanelsLeftClickRestoresAndItsRightClickShowsTheMainWindow) {
    test::kwin::StatusNotifierWatcher panel(session_->bus_address());
    const platform::Hwnd a = open("Sample A");
    ASSERT_NE(a, platform::kNoWindow);
    const Rect remembered{300, 200, 940, 680};
    test::write_layout(workdir_.file("1600x900.csv"),
                       {test::layout_row(kClient, "Sample A", 300, 200, 640, 480)});
    start_korrivan();
    const std::optional<test::kwin::NotifierItem> icon =
        panel.wait_for_item(test::deadline(std::chrono::seconds(30)));
    ASSERT_TRUE(icon) << "the program's icon never registered with the watcher";
    EXPECT_EQ(panel.tool_tip_title(*icon), "Korrivan");
    ASSERT_TRUE(
        test::wait_until([&] { return rect_is(a, remembered); }, test::deadline(std::chrono::seconds(30))));

    windows().set_window_pos(a, 50, 60, 0, 0,
                             platform::swp::kNoSize | platform::swp::kNoZOrder | platform::swp::kNoActivate);
    ASSERT_FALSE(rect_is(a, remembered));
    panel.activate(*icon, 10, 10);
    EXPECT_TRUE(test::wait_until([&] { return rect_is(a, remembered); })) << "a left click did not restore";
    EXPECT_FALSE(main_window()) << "a left click must not show the main window";

    panel.context_menu(*icon, 10, 10);
    EXPECT_TRUE(test::wait_until([&] { return main_window().has_value(); }))
        << "a right click did not show it";
}

// At login the program may start before the panel: it runs on without an icon (its hotkeys work), and the
// icon registers as soon as a watcher with a host appears.
TEST_F(KorrivanOnKWin, TheIconRegistersWhenThePanelStartsAfterTheProgram) {
    constexpr std::uint32_t kMods = platform::mod::kControl | platform::mod::kAlt | platform::mod::kShift;
    constexpr std::uint32_t kKeyK = 0x4B;
    {
        std::ofstream file(workdir_.file("hotkeys.json"));
        file << "[[" << kMods << ", " << kKeyK << R"(, "krv_wayland_client", "", 0, "None"]])";
    }
    start_korrivan();
    ASSERT_TRUE(test::wait_until([&] { return holder_of(kMods, kKeyK).rfind("korrivan_", 0) == 0; },
                                 test::deadline(std::chrono::seconds(30))))
        << "without a notification area the program has no hotkeys either";

    test::kwin::StatusNotifierWatcher panel(session_->bus_address());
    const std::optional<test::kwin::NotifierItem> icon =
        panel.wait_for_item(test::deadline(std::chrono::seconds(30)));
    ASSERT_TRUE(icon) << "the icon did not register with the watcher that came later";
    panel.context_menu(*icon, 10, 10);
    EXPECT_TRUE(test::wait_until([&] { return main_window().has_value(); }))
        << "the late icon does not answer";
}

}  // namespace
}  // namespace krv::e2e

namespace krv::e2e {
namespace {

// Every showing pins the main window to all desktops 100 ms later. On Wayland its Qt id means nothing to
// KWin: the backend finds the window KWin shows for it (this process's, no owner, its title). Shown while
// desktop 2 is current, it is still there once the user is back on desktop 1.
TEST_F(KorrivanOnKWin, TheMainWindowShownOnDesktop2IsPinnedToAllDesktops) {
    ASSERT_EQ(session_
                  ->run({"gdbus", "call", "--address", session_->bus_address(), "-d", "org.kde.KWin", "-o",
                         "/VirtualDesktopManager", "-m", "org.kde.KWin.VirtualDesktopManager.createDesktop",
                         "1", "Desktop 2"})
                  .exit_code,
              0);
    ASSERT_TRUE(test::wait_until([&] { return desktops().list_desktops().size() == 2; }));
    const platform::Desktop first = desktops().list_desktops().at(0);
    desktops().switch_to_desktop(desktops().list_desktops().at(1));
    test::kwin::StatusNotifierWatcher panel(session_->bus_address());
    start_korrivan();
    const std::optional<test::kwin::NotifierItem> icon =
        panel.wait_for_item(test::deadline(std::chrono::seconds(30)));
    ASSERT_TRUE(icon);

    panel.context_menu(*icon, 10, 10);
    std::optional<platform::Hwnd> main;
    ASSERT_TRUE(test::wait_until([&] { return (main = main_window()).has_value(); }));
    EXPECT_TRUE(test::wait_until([&] {
        try {
            return desktops().is_window_pinned(*main);
        } catch (const platform::SystemError&) {
            return false;
        }
    })) << "the main window was not pinned";
    desktops().switch_to_desktop(first);
    EXPECT_EQ(desktops().window_desktop_id(*main), platform::kwin::KWinDesktops::kPinnedDesktopId);
    EXPECT_TRUE(main_window().has_value()) << "the main window is not shown on desktop 1";
}

}  // namespace
}  // namespace krv::e2e
