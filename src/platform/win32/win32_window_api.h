// The window API over the Win32 functions of the same names.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

#include "platform/window_api.h"

namespace krv::platform::win32 {

// Every call goes straight to the system, which makes it safe from any thread. Rectangles are
// GetWindowRect's, invisible resize borders included, in the system's own coordinates, which
// SetWindowPos takes back unchanged: a layout written on Windows round-trips exactly. (The visible frame,
// DWMWA_EXTENDED_FRAME_BOUNDS, would move every window by its borders at each restore of such a file.)
class Win32WindowApi final : public WindowApi {
  public:
    // How long a call waits for another program's window to answer before it gives up on it.
    static constexpr std::chrono::milliseconds kAnswerPatience{2000};

    explicit Win32WindowApi(std::chrono::milliseconds answer_patience = kAnswerPatience)
        : answer_patience_(answer_patience) {}

    void enum_windows(const std::function<bool(Hwnd)>& visit) override;
    bool is_window(Hwnd hwnd) override;
    bool is_window_visible(Hwnd hwnd) override;
    bool is_iconic(Hwnd hwnd) override;
    // GetParent: the parent of a child window or the owner of an owned pop-up; an owned window that
    // is not a pop-up reports 0, as on Windows.
    Hwnd get_parent(Hwnd hwnd) override;
    std::string get_window_text(Hwnd hwnd) override;
    std::string get_class_name(Hwnd hwnd) override;
    ProcessId get_window_process_id(Hwnd hwnd) override;
    std::string get_process_image_path(ProcessId pid) override;
    Rect get_window_rect(Hwnd hwnd) override;
    // set_window_pos, show_window and bring_window_to_top wait for the window's own thread, which may
    // not answer: a window the system reports hung (IsHungAppWindow) fails at once, any other is waited
    // for answer_patience at most (the call then goes on without the caller, who gets SystemError).
    // set_window_positions, the default, runs each request so.
    void set_window_pos(Hwnd hwnd, int x, int y, int cx, int cy, unsigned flags) override;
    void show_window(Hwnd hwnd, ShowCommand command) override;
    // SetForegroundWindow; refused, again with this thread attached to the foreground window's input.
    // Checked with GetForegroundWindow once the window's thread has answered.
    void set_foreground_window(Hwnd hwnd) override;
    void bring_window_to_top(Hwnd hwnd) override;
    Size virtual_screen_size() override;
    Size primary_screen_size() override;
    ProcessId current_process_id() override;
    Hwnd foreground_window() override;
    // GetAsyncKeyState.
    std::uint32_t held_modifiers() override;
    // One SendInput with the scan codes filled in. Refused (SystemError) when the foreground window
    // belongs to a process at a higher integrity level, whose input the system would drop unsaid.
    void send_key_chord(std::uint32_t modifiers, std::uint32_t virtual_key) override;
    // SetCurrentProcessExplicitAppUserModelID.
    void set_app_identity(const std::string& identity) override;

  private:
    // Runs `body` (a call of `function` on `w`) so that a program that stops answering cannot hold the
    // caller; throws SystemError when it fails or does not answer in time.
    void call_answered(const char* call, const char* function, HWND w, std::function<BOOL()> body) const;

    std::chrono::milliseconds answer_patience_;
};

}  // namespace krv::platform::win32
