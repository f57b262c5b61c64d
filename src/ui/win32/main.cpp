// The program's entry on Windows: the command line, the state folder, one instance per folder, then the
// Win32 platform, its views and the one DesktopWindowApp.

// Before windows.h: the application names its message ids as the program's documents do, and one of them
// (WM_HOTKEY) is also a macro of windows.h.
#include "app/desktop_window_app.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/startup_options.h"
#include "platform/system_error.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_platform.h"
#include "report/trace.h"
#include "ui/win32/main_window.h"
#include "ui/win32/single_instance.h"
#include "ui/win32/win32_scheduler.h"
#include "ui/win32/win32_toolkit.h"

namespace {

using krv::platform::win32::to_utf8;
using krv::platform::win32::to_wide;

enum class Tone { kInformation, kError };

// A program of the GUI subsystem has no console. What it has to say goes to its standard output (or
// error) when the one who started it gave it one, a pipe or a file; started from Explorer, a shortcut
// or a console window it has none, and a message box says it.
void tell(const std::string& text, Tone tone) {
    const HANDLE out = GetStdHandle(tone == Tone::kError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) {
        const std::string line = tone == Tone::kError ? "korrivan: " + text + "\n" : text;
        DWORD written = 0;
        if (GetFileType(out) == FILE_TYPE_CHAR) {
            const std::wstring wide = to_wide(line);
            if (WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) return;
        }
        if (WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) return;
    }
    MessageBoxW(nullptr, to_wide(text).c_str(), L"Korrivan",
                MB_OK | MB_SETFOREGROUND | (tone == Tone::kError ? MB_ICONERROR : MB_ICONINFORMATION));
}

std::vector<std::string> arguments() {
    std::vector<std::string> out;
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) return {"korrivan.exe"};
    for (int i = 0; i < count; ++i) {
        out.push_back(to_utf8(words[i]));
    }
    LocalFree(words);
    return out;
}

// What a command line that asks for no start gets: its text and exit status. None: start.
std::optional<int> answer_without_starting(const krv::app::StartupRequest& request) {
    using Action = krv::app::StartupRequest::Action;
    switch (request.action) {
        case Action::kHelp:
        case Action::kVersion:
            tell(request.text, Tone::kInformation);
            return 0;
        case Action::kRefuse:
            tell(request.text, Tone::kError);
            return 2;
        case Action::kRun:
            break;
    }
    return std::nullopt;
}

int run(const std::filesystem::path& state_dir) {
    using namespace krv;
    std::unique_ptr<ui::win32::SingleInstance> instance;
    try {
        instance = std::make_unique<ui::win32::SingleInstance>(state_dir);
    } catch (const ui::win32::InstanceError& e) {
        tell(e.what(), Tone::kError);
        return 1;
    }
    if (instance->role() == ui::win32::SingleInstance::Role::kShown) return 0;

    const std::unique_ptr<platform::win32::Win32Platform> backend = platform::win32::make_win32_platform();
    platform::Platform system = backend->platform();
    // Before any window exists; the identity groups the program's windows on the taskbar, and its failure
    // changes nothing else.
    try {
        system.windows.set_app_identity("KRV.Korrivan.1.0");
    } catch (const platform::SystemError&) {
    }

    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    try {
        ui::win32::Win32UiScheduler scheduler;
        ui::win32::MainWindow root;
        ui::win32::Win32Toolkit toolkit(root);
        const app::ProcessHooks hooks = app::default_process_hooks();
        app::DesktopWindowApp application(root, toolkit, system, scheduler, hooks);
        // Through the scheduler: a request handled inside some other call's modal loop waits for its end.
        instance->set_on_show([&scheduler, &application] {
            scheduler.schedule(0, [&application] { application.show_window(); });
        });
        application.run();
        // The loop ended without quit_app (WM_QUIT as the session ends): end like quit_app does, before the
        // application object would be destroyed under the background threads still using it.
        hooks.exit_process(0);
    } catch (const platform::SystemError& e) {
        // A start-up step without a guard of its own failed (the screen's size could not be read): say so
        // and end before the message loop runs.
        tell(e.what(), Tone::kError);
        return 1;
    }
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace krv;
    report::trace("process-start");
    // Parsed before anything else exists, so that --help and --version need nothing of the desktop.
    const app::StartupRequest request = app::parse_command_line(arguments(), KRV_VERSION);
    if (const std::optional<int> status = answer_without_starting(request)) return *status;

    std::filesystem::path state_dir;
    try {
        state_dir = app::enter_state_dir(request);
    } catch (const app::StateDirError& e) {
        tell(e.what(), Tone::kError);
        return 2;
    }
    return run(state_dir);
}
