// Drives the real korrivan.exe of this build from another process, as a user or an assistive tool would:
// it is started as a program, found by its windows, and read and pressed through its controls' messages.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace krv::test::win32 {

// The message ids of the program's tray window.
inline constexpr UINT kTrayIcon = WM_USER + 20;

// One started korrivan.exe. Its standard output and error go to pipes read here, unless it is started
// without them, as Explorer starts a program. It is ended (TerminateProcess) when the object goes and it
// still runs.
//
// The pipes are read without waiting for their end: Wine hands a program's standard error on to the
// desktop process it may start (explorer.exe /desktop), which keeps it open for the rest of the session.
// What the program wrote is in the pipe once it has ended, and the pipes hold more than it ever writes.
class KorrivanProgram {
  public:
    struct Start {
        std::vector<std::wstring> arguments;  // after the program's name
        std::filesystem::path working_dir;    // empty: this process's
        bool std_handles = true;
    };

    explicit KorrivanProgram(const Start& start);
    ~KorrivanProgram();
    KorrivanProgram(const KorrivanProgram&) = delete;
    KorrivanProgram& operator=(const KorrivanProgram&) = delete;

    DWORD pid() const { return process_.dwProcessId; }
    // Waits for the process to end; its exit status, none when it did not end in time.
    std::optional<DWORD> wait_for_exit();
    // What it has written so far.
    std::string output() const;
    std::string errors() const;

    // The tray window ("KRVTray", class "KRV_Tray_<pid>"). The program makes it once start-up is over,
    // the start-up restore included; null when it did not come in time.
    HWND wait_for_tray_window();
    // The process's top-level windows with this title (the main window, dialogs, message boxes).
    std::vector<HWND> windows(const std::wstring& title) const;
    // Waits until one of them is visible; null when none became so in time.
    HWND wait_for_visible(const std::wstring& title) const;

  private:
    // Takes what waits in the pipe, without waiting for more.
    static void drain(HANDLE pipe, std::string& into);

    PROCESS_INFORMATION process_{};
    HANDLE out_ = nullptr;
    HANDLE err_ = nullptr;
    mutable std::string output_;
    mutable std::string errors_;
};

// The virtual screen's layout file name, as the program names it: "<width>x<height>.csv".
std::string layout_file_name();

}  // namespace krv::test::win32
