// The X11 backend under test in a private X session, with the test client as the other application.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/contract/harness.h"
#include "platform/x11/x11_platform.h"
#include "support/x11/x11_session.h"

namespace krv::x11test {

// The X11 backend in a private session, with the test client as the "other application".
class X11Harness : public contract::PlatformHarness {
  public:
    explicit X11Harness(test::x11::SessionOptions options = {.tray = false},
                        platform::x11::X11Options backend_options = {});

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

    test::x11::X11Session& session() { return session_; }
    platform::x11::X11Platform& backend() { return *platform_; }
    // Opens a client window with every option of the test client.
    platform::Hwnd open_client_window(const test::x11::ClientWindow& desc);
    // The outer frame as the server and window manager report it, read independently of the backend.
    platform::Rect frame_of(platform::Hwnd hwnd);

  private:
    test::x11::X11Session session_;
    std::unique_ptr<platform::x11::X11Platform> platform_;
    // The key presses each window reported, as read so far from the client.
    std::map<platform::Hwnd, std::vector<contract::KeyPress>> key_presses_;
    // The window manager's frame extents (left, right, top, bottom), learnt from the first window.
    std::optional<std::array<int, 4>> extents_;
};

// The xdotool name and X key symbol of a virtual key of the hotkey table, written out here rather
// than taken from the backend, so that a wrong mapping there shows.
struct KeyName {
    std::string xdotool;
    std::uint32_t keysym;
};
KeyName key_name(std::uint32_t virtual_key);

}  // namespace krv::x11test
