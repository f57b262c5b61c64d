// Real programs on the private desktop, driven from outside as a user would: xterms as sample windows,
// and a tray program (the real korrivan) with its icon and main window. For the e2e suite and krv_desktop.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/x11/x11_session.h"

namespace krv::test::x11 {

// Opens an xterm titled `title` at (left, top) and returns its window once the window manager shows
// it. The window is watched (X11Session::watch), so waits wake when it moves.
xcb_window_t open_xterm(X11Session& session, const std::string& title, int left = 100, int top = 100);

// A program with a tray icon, started in the session with the session's environment.
class TrayProgram {
  public:
    // Starts `binary` and waits until its icon has docked in the tray (its WM_CLASS instance is the
    // binary's file name, as Qt sets it); throws when it does not within `patience`.
    TrayProgram(X11Session& session, const std::string& binary, const StartOptions& options,
                std::chrono::milliseconds patience = std::chrono::seconds(60));
    // The same with arguments: argv[0] is the binary.
    TrayProgram(X11Session& session, const std::vector<std::string>& argv, const StartOptions& options,
                std::chrono::milliseconds patience = std::chrono::seconds(60));

    int pid() const { return pid_; }
    // The docked icon; nothing while there is none.
    std::optional<xcb_window_t> icon();
    // Clicks the middle of the icon: button 1 is the left button, 3 the right one.
    void click_icon(int button);
    // Right-clicks the icon and waits until the main window titled `title` shows and the program has
    // painted it; throws when it does not. The window is watched, its painting too.
    xcb_window_t show_main_window(const std::string& title);
    // Its exit code once it has ended within `patience` (128 + signal when a signal ended it).
    std::optional<int> wait_for_exit(std::chrono::milliseconds patience);

  private:
    X11Session& session_;
    Child& child_;
    int pid_;
    std::string instance_;
};

}  // namespace krv::test::x11
