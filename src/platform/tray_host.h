// The tray host interface: the tray window and its thread's message loop, the notification icon and
// global hotkeys.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/types.h"

namespace krv::platform {

// The tray window's procedure: called on the tray thread for every message of the window.
using WindowProc = std::function<void(Hwnd hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp)>;

// The notification area as the program sees it. Backends where the icon is not a system call of the
// tray thread (X11: Qt's tray icon lives on the UI thread) take an implementation of this from the
// program; icon clicks come back as `callback_msg` messages posted to the tray window, with
// lp = msg::kLButtonUp / msg::kRButtonUp.
class NotifyIconSink {
  public:
    virtual ~NotifyIconSink() = default;
    // Throws SystemError when the notification area does not accept the icon.
    virtual void add(Hwnd owner, std::uint32_t id, std::uint32_t callback_msg, IconHandle icon,
                     const std::string& tip) = 0;
    virtual void remove(Hwnd owner, std::uint32_t id) = 0;
};

// The tray window, its thread's message loop, the notification icon and global hotkeys.
//
// create_window, run_message_loop, register_hotkey and unregister_hotkey belong to the thread that
// created the window (as on Windows: hotkeys bind to a window of the calling thread, and messages
// of a window are dispatched on its thread). post_message and the icon calls are safe from any
// thread. Failures throw SystemError.
class TrayHost {
  public:
    virtual ~TrayHost() = default;

    // Registers `class_name` and creates a hidden top-level window of it; `proc` receives its
    // messages on the calling thread once run_message_loop runs. Messages posted after this call
    // returns wait in the queue until then.
    virtual Hwnd create_window(const std::string& class_name, const std::string& window_name,
                               WindowProc proc) = 0;
    // Dispatches messages of the calling thread's windows, in the order posted, until quit_message_loop.
    virtual void run_message_loop() = 0;
    // Ends the loop of the thread that owns `hwnd` (tests and orderly teardown; the program never calls it).
    virtual void quit_message_loop(Hwnd hwnd) = 0;
    // Only the owning thread may destroy the window; from any other thread this throws.
    virtual void destroy_window(Hwnd hwnd) = 0;
    // Throws when the window does not exist (any more).
    virtual void post_message(Hwnd hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) = 0;

    // Loads an .ico file for the notification icon, at the size the notification area shows (on Windows
    // the small-icon metric); throws when it is missing or unreadable.
    virtual IconHandle load_icon(const std::string& path) = 0;
    virtual void add_notify_icon(Hwnd owner, std::uint32_t id, std::uint32_t callback_msg, IconHandle icon,
                                 const std::string& tip) = 0;
    virtual void delete_notify_icon(Hwnd owner, std::uint32_t id) = 0;

    // A press of the combination anywhere arrives as msg::kHotkey with wp = id on the window's thread.
    // Throws when another registration, of this or another program, holds the combination.
    virtual void register_hotkey(Hwnd hwnd, int id, std::uint32_t modifiers, std::uint32_t virtual_key) = 0;
    virtual void unregister_hotkey(Hwnd hwnd, int id) = 0;
};

}  // namespace krv::platform
