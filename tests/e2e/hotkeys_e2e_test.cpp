// The real program's global hotkeys on a private desktop: a hotkeys.json, windows of the test client on
// two desktops, key presses sent through XTest from outside, and the hotkey dialog driven from the
// keyboard as a user would.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/wait.h"
#include "support/x11/desktop_programs.h"
#include "support/x11/x11_session.h"
#include "support/x11/xcb_reply.h"

namespace krv::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDialogTitle = "ホットキー設定";

// Key symbols of X11/keysymdef.h.
constexpr xcb_keysym_t kXkF1 = 0xFFBE;

class HotkeysE2e : public ProgramOnPrivateDesktop {
  protected:
    HotkeysE2e() : ProgramOnPrivateDesktop("krv-e2e-hotkeys-") {}

    void SetUp() override {
        ProgramOnPrivateDesktop::SetUp();
        if (IsSkipped()) return;
        session_->set_desktop_count(2);
    }

    std::string hotkey_file() const { return workdir_.file("hotkeys.json"); }

    void write_hotkeys(const std::string& json) { test::write_bytes(hotkey_file(), json); }

    test::x11::TestClient& client() { return session_->client(); }

    std::uint32_t open(const std::string& title) {
        const std::uint32_t window = client().open({.title = title});
        session_->watch(window);
        any_client_window_ = window;
        return window;
    }

    // The process name the program sees for the test client's windows.
    std::string client_process() { return std::filesystem::path(client().image_path()).filename().string(); }

    xcb_keycode_t keycode(xcb_keysym_t keysym) {
        std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
            xcb_key_symbols_alloc(session_->connection()), &xcb_key_symbols_free);
        const test::x11::XcbReply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols.get(), keysym));
        return codes ? codes.get()[0] : 0;
    }

    std::optional<std::uint32_t> active() {
        return session_->cardinal(session_->root(), "_NET_ACTIVE_WINDOW");
    }
    std::optional<std::uint32_t> desktop_of(std::uint32_t window) {
        return session_->cardinal(window, "_NET_WM_DESKTOP");
    }

    void key(const std::vector<std::string>& keys) {
        std::vector<std::string> argv{"xdotool", "key", "--delay", "20"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        ASSERT_EQ(session_->run(argv).exit_code, 0);
    }

    // Presses a combination through XTest (Ctrl with F<n>) until `done`. The program grabs its keys
    // on its tray thread soon after its icon docks, and nothing on the server tells when: a press
    // that came too early reaches the focused client window instead, which reports it, and only then
    // is it pressed again.
    bool press_until(int f_key, const std::function<bool()>& done) {
        const std::string pressed_early = " press " + std::to_string(keycode(kXkF1 + f_key - 1)) + " ";
        for (int attempt = 0; attempt < 10; ++attempt) {
            key({"ctrl+F" + std::to_string(f_key)});
            if (session_->wait_for(done, 10s)) return true;
            // Once the client answers a ping it has reported every key it was sent before.
            if (!session_->ping(any_client_window_)) return false;
            bool early = false;
            while (const std::optional<std::string> e = client().next_event(0ms)) {
                early = early || e->find(pressed_early) != std::string::npos;
            }
            if (!early) return false;
        }
        return false;
    }

    // Waits for the client to report a press of `keysym` in `window` with Control held.
    ::testing::AssertionResult ctrl_key_arrives(std::uint32_t window, xcb_keysym_t keysym) {
        const std::string expected =
            "key " + std::to_string(window) + " press " + std::to_string(keycode(keysym)) + " ";
        std::vector<std::string> seen;
        while (const std::optional<std::string> e = client().next_event(10s)) {
            seen.push_back(*e);
            if (e->rfind(expected, 0) == 0) {
                if (std::stoul(e->substr(expected.size())) & XCB_MOD_MASK_CONTROL) {
                    return ::testing::AssertionSuccess();
                }
            }
        }
        return ::testing::AssertionFailure()
               << "no " << expected << "with Control; saw " << ::testing::PrintToString(seen);
    }

    // Forgets what the client reported so far.
    void drain_client_events() {
        while (client().next_event(0ms)) {
        }
    }

    // Makes `window` the active one and waits until the window manager says so.
    void activate(std::uint32_t window) {
        ASSERT_EQ(session_->run({"xdotool", "windowactivate", "--sync", std::to_string(window)}).exit_code,
                  0);
        ASSERT_TRUE(session_->wait_for([&] { return active() == window; }));
    }

    std::uint32_t any_client_window_ = 0;
};

// Ctrl+F5 names "Target A" on desktop 2 and sends Ctrl+3; Ctrl+F6 names "Target B" on the desktop
// shown. Ctrl+F7, listed first, is held by another client (this test's own connection): the program
// cannot have it, and the entries after it work all the same.
TEST_F(HotkeysE2e, PressesBringTheirWindowsToTheirDesktopsAndSendTheKey) {
    const xcb_keycode_t f7 = keycode(kXkF1 + 6);
    ASSERT_NE(f7, 0);
    const test::x11::XcbReply<xcb_generic_error_t> held(xcb_request_check(
        session_->connection(),
        xcb_grab_key_checked(session_->connection(), 1, session_->root(), XCB_MOD_MASK_CONTROL, f7,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    ASSERT_FALSE(held);

    const std::string proc = client_process();
    write_hotkeys(R"([[2,118,")" + proc +
                  R"(","",0,"None"],)"
                  R"([2,116,")" +
                  proc +
                  R"(","target a",2,"Ctrl+3"],)"
                  R"([2,117,")" +
                  proc.substr(2) + R"(","Target B",0,"None"]])");
    const std::uint32_t b = open("Target B");
    ASSERT_EQ(session_->run({"wmctrl", "-i", "-r", std::to_string(b), "-t", "1"}).exit_code, 0);
    ASSERT_TRUE(session_->wait_for([&] { return desktop_of(b) == 1u; }));
    const std::uint32_t a = open("Target A");
    const std::uint32_t other = open("Other window");  // on top, and focused
    ASSERT_EQ(desktop_of(a), 0u);
    start_korrivan();
    drain_client_events();

    ASSERT_TRUE(press_until(5, [&] { return active() == a; }))
        << "Ctrl+F5 did not activate Target A; active is " << active().value_or(0);
    EXPECT_EQ(desktop_of(a), 1u) << "Target A was not moved to desktop 2";
    EXPECT_EQ(session_->current_desktop(), 1u) << "desktop 2 is not shown";
    EXPECT_TRUE(ctrl_key_arrives(a, '3'));
    EXPECT_EQ(desktop_of(other), 0u);

    // Back on desktop 1: Ctrl+F6 takes Target B from desktop 2 to the desktop shown, without a switch.
    ASSERT_EQ(session_->run({"wmctrl", "-s", "0"}).exit_code, 0);
    ASSERT_TRUE(session_->wait_for([&] { return session_->current_desktop() == 0u; }));
    activate(other);
    drain_client_events();
    ASSERT_TRUE(press_until(6, [&] { return active() == b; }))
        << "Ctrl+F6 did not activate Target B; active is " << active().value_or(0);
    EXPECT_EQ(desktop_of(b), 0u);
    EXPECT_EQ(session_->current_desktop(), 0u);
}

// The dialog, opened from the main window's button and driven from the keyboard: "登録" appends a
// combination that works at once, "削除" removes the selected row, and the file follows each change.
TEST_F(HotkeysE2e, DialogAddsAndDeletesEntriesThatTakeEffectAtOnce) {
    const std::string proc = client_process();
    write_hotkeys(R"([[2,116,"no such program","",0,"None"]])");
    const std::uint32_t c = open("Target C");
    ASSERT_EQ(session_->run({"wmctrl", "-i", "-r", std::to_string(c), "-t", "1"}).exit_code, 0);
    ASSERT_TRUE(session_->wait_for([&] { return desktop_of(c) == 1u; }));
    start_korrivan();

    const xcb_window_t main = program_->show_main_window(kMainWindowTitle);
    activate(main);
    // From the list, which has the focus, backwards past the contact field to "ホットキー設定".
    key({"shift+Tab", "shift+Tab", "space"});
    std::optional<xcb_window_t> dialog;
    ASSERT_TRUE(session_->wait_for([&] {
        return (dialog = session_->find_window(kDialogTitle)).has_value();
    })) << "the dialog did not open";
    activate(*dialog);

    // Modifiers "Ctrl" (two down from "None"), key "F8" (five up from "F13"), desktop "1" (one down
    // from "Current"), the process and title typed, send key "Ctrl+1" (two down from "None"), "登録".
    key({"Down", "Down", "Tab", "Up", "Up", "Up", "Up", "Up", "Tab", "Down", "Tab"});
    ASSERT_EQ(session_->run({"xdotool", "type", "--delay", "20", proc}).exit_code, 0);
    key({"Tab"});
    ASSERT_EQ(session_->run({"xdotool", "type", "--delay", "20", "Target C"}).exit_code, 0);
    key({"Tab", "Down", "Down", "Tab", "space"});
    const std::string added =
        "[\r\n  [\r\n    2,\r\n    116,\r\n    \"no such program\",\r\n    \"\",\r\n"
        "    0,\r\n    \"None\"\r\n  ],\r\n  [\r\n    2,\r\n    119,\r\n    \"" +
        proc + "\",\r\n    \"Target C\",\r\n    1,\r\n    \"Ctrl+1\"\r\n  ]\r\n]";
    ASSERT_TRUE(test::wait_until([&] { return test::read_bytes(hotkey_file()) == added; }))
        << test::read_bytes(hotkey_file());

    // The new combination works at once: Target C comes from desktop 2 to desktop 1 and gets Ctrl+1.
    drain_client_events();
    ASSERT_TRUE(press_until(8, [&] { return active() == c; }))
        << "Ctrl+F8 did not activate Target C; active is " << active().value_or(0);
    EXPECT_EQ(desktop_of(c), 0u);
    EXPECT_TRUE(ctrl_key_arrives(c, '1'));

    // "削除" with the first row selected: the entry of row 1 goes, Ctrl+F8 moves up to identifier 1
    // and still works.
    activate(*dialog);
    // The list makes its first row current, unselected, when it takes the focus: End then Home selects it.
    key({"Tab", "Tab", "End", "Home", "shift+Tab", "space"});
    const std::string deleted = "[\r\n  [\r\n    2,\r\n    119,\r\n    \"" + proc +
                                "\",\r\n    \"Target C\",\r\n    1,\r\n    \"Ctrl+1\"\r\n  ]\r\n]";
    ASSERT_TRUE(test::wait_until([&] { return test::read_bytes(hotkey_file()) == deleted; }))
        << test::read_bytes(hotkey_file());
    activate(main);
    ASSERT_TRUE(press_until(8, [&] { return active() == c; }))
        << "Ctrl+F8 stopped working after the delete; active is " << active().value_or(0);
}

}  // namespace
}  // namespace krv::e2e
