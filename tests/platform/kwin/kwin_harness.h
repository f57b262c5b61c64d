// The KWin backend under test in a private headless KWin, with the native Wayland test client as the
// other application.
#pragma once

#include <QDBusConnection>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/contract/harness.h"
#include "platform/kwin/fake_input.h"
#include "platform/kwin/kwin_platform.h"
#include "support/kwin/keyboard.h"
#include "support/kwin/kwin_session.h"

namespace krv::kwintest {

// The backend under test, and the world's hands: a second KWin backend of its own (another program
// with its own script and bus connection) that places the client's windows, reads which one is active
// and waits for KWin's events; KWin's D-Bus services directly for desktops and shortcuts; key presses
// through KWin's fake input, which the session grants to this test program (and so to the backend
// under test, which runs in it).
class KWinHarness : public contract::PlatformHarness {
  public:
    // The session trusts this test program with fake input, beside whatever `options` names.
    explicit KWinHarness(test::kwin::SessionOptions options = {});
    ~KWinHarness() override;

    platform::WindowApi& windows() override { return platform_->platform().windows; }
    platform::VirtualDesktopService& desktops() override { return platform_->platform().desktops; }
    platform::TrayHost& tray() override { return platform_->platform().tray; }

    platform::Hwnd open_window(const contract::TestWindow& desc) override;
    void close_window(platform::Hwnd hwnd) override;
    void minimize_window(platform::Hwnd hwnd) override;
    void set_title(platform::Hwnd hwnd, const std::string& title) override;
    platform::Hwnd active_window() override;
    platform::ProcessId expected_pid() override;
    std::string expected_image_path() override;
    void set_modifiers_held(std::uint32_t modifiers, bool down) override;
    std::vector<contract::KeyPress> key_presses(platform::Hwnd hwnd, std::size_t count) override;
    void hold_hotkey_elsewhere(std::uint32_t modifiers, std::uint32_t virtual_key) override;
    void press_hotkey(std::uint32_t modifiers, std::uint32_t virtual_key) override;
    void ensure_desktops(int count) override;
    void set_screen_size(platform::Size size) override;
    std::optional<std::string> lacks(contract::Capability what) override;

    test::kwin::KWinSession& session() { return session_; }
    platform::kwin::KWinPlatform& backend() { return *platform_; }
    platform::kwin::KWinPlatform& hands() { return *hands_; }
    QDBusConnection& bus() { return bus_; }
    // The name the backend under test loaded its script under.
    const std::string& script_name() const { return script_name_; }
    // The test client's own number of a window open_window opened.
    int client_number(platform::Hwnd hwnd) const { return numbers_.at(hwnd); }
    // Waits until the hands see a window of process `pid` titled `title` that is not `known`.
    platform::Hwnd wait_for_new_window(platform::ProcessId pid, const std::string& title);

  private:
    test::kwin::KWinSession session_;
    QDBusConnection bus_;
    std::string script_name_;
    std::unique_ptr<platform::kwin::KWinPlatform> platform_;
    std::unique_ptr<platform::kwin::KWinPlatform> hands_;
    std::map<platform::Hwnd, int> numbers_;  // handle -> the client's number of the window
    std::unique_ptr<platform::kwin::FakeInput> keyboard_;
};

using test::kwin::qt_key;

}  // namespace krv::kwintest
