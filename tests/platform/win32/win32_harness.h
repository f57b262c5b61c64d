// The contract's outside world on Windows: windows of a separate test program, injected keys, and the
// display settings.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/contract/harness.h"
#include "platform/win32/win32_platform.h"
#include "win32/support/test_client.h"

namespace krv::win32test {

// Stands between the contract's cases and Windows. The calls under test go through windows(),
// desktops() and tray(), all parts of system_, while the windows they act on come from client_,
// another program, so the platform meets them as it would any foreign application's.
class Win32Harness : public contract::PlatformHarness {
  public:
    Win32Harness();
    ~Win32Harness() override;

    platform::WindowApi& windows() override { return system_.windows; }
    platform::VirtualDesktopService& desktops() override { return system_.desktops; }
    platform::TrayHost& tray() override { return system_.tray; }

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

    test::win32::TestClient& client() { return client_; }

  private:
    // Declared before system_, which the constructor builds from it. Members are destroyed in
    // reverse order, so the platform also outlasts system_ and client_.
    std::unique_ptr<platform::win32::Win32Platform> platform_;
    platform::Platform system_;
    test::win32::TestClient client_;
    // Empty until the first set_screen_size. The destructor changes the display back when it holds
    // a value and otherwise leaves the display alone.
    std::optional<platform::Size> original_screen_;
};

}  // namespace krv::win32test
