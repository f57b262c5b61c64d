// What the contract suite needs of a backend under test: its services and the outside world's hands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace krv::contract {

using platform::Hwnd;

// A window the harness opens the way a real application would (a sim window, or a window of our own
// test X client).
struct TestWindow {
    std::string title = "contract window";
    std::string class_name = "KrvContract";
    platform::Rect rect{200, 150, 840, 630};
    Hwnd owner = platform::kNoWindow;
};

// A key a window received: a key other than a modifier, with the modifiers (mod:: flags) down at its press.
struct KeyPress {
    std::uint32_t virtual_key = 0;
    std::uint32_t modifiers = 0;
    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// A part of the platform that the system under test may lack: Wine has no virtual-desktop service;
// KWin 5.27 lets a script raise a window only by activating it; KWin shows every title with its white
// space simplified (trimmed, each run one space); KWin 5.27 tells no client which modifiers are held.
enum class Capability { kVirtualDesktops, kRaiseWithoutActivation, kExactTitles, kHeldModifiers };

// A title as a system that lacks kExactTitles shows it.
std::string simplified_title(const std::string& title);

// One backend under test, with the means to change the world from outside the program, as a user or
// another application would. Every call returns once the backend can observe the change (waiting on
// the server, never sleeping).
class PlatformHarness {
  public:
    virtual ~PlatformHarness() = default;

    virtual platform::WindowApi& windows() = 0;
    virtual platform::VirtualDesktopService& desktops() = 0;
    virtual platform::TrayHost& tray() = 0;

    // Opens a top-level window, shown and managed, on the desktop shown now.
    virtual Hwnd open_window(const TestWindow& desc) = 0;
    virtual void close_window(Hwnd hwnd) = 0;
    virtual void minimize_window(Hwnd hwnd) = 0;
    virtual void set_title(Hwnd hwnd, const std::string& title) = 0;
    // The window the system has made active (the foreground window), read from outside the backend;
    // 0 when there is none.
    virtual Hwnd active_window() = 0;
    // The process id and executable path the backend should report for windows of open_window.
    virtual platform::ProcessId expected_pid() = 0;
    virtual std::string expected_image_path() = 0;

    // The user holds these modifier keys (mod:: flags) down, or lets them go.
    virtual void set_modifiers_held(std::uint32_t modifiers, bool down) = 0;
    // The key presses a window of open_window has received so far, in order, once there are at least
    // `count` of them or the patience has run out.
    virtual std::vector<KeyPress> key_presses(Hwnd hwnd, std::size_t count) = 0;

    // Another program takes this combination.
    virtual void hold_hotkey_elsewhere(std::uint32_t modifiers, std::uint32_t virtual_key) = 0;
    // The user presses the combination.
    virtual void press_hotkey(std::uint32_t modifiers, std::uint32_t virtual_key) = 0;

    // Makes the system have at least `count` desktops.
    virtual void ensure_desktops(int count) = 0;
    // Changes the screen size as a monitor change would.
    virtual void set_screen_size(platform::Size size) = 0;

    // Why the system under test lacks `what`, or nothing when it has it. The cases that need it then
    // check that every call of that part fails cleanly, and are skipped with the reason.
    virtual std::optional<std::string> lacks(Capability /*what*/) { return std::nullopt; }
};

struct HarnessFactory {
    std::string name;
    std::function<std::unique_ptr<PlatformHarness>()> make;
};

}  // namespace krv::contract
