// Starting korrivan.exe and finding its windows.
#include "win32/support/korrivan_program.h"

#include <stdexcept>

#include "platform/win32/utf16.h"
#include "support/wait.h"

namespace krv::test::win32 {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("korrivan.exe: " + what + " (error " + std::to_string(GetLastError()) + ")");
}

// A command-line word as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& word) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there each is doubled and one more escapes
        // the quote, so \" becomes \\\", while the one in a\b stays single.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

struct Windows {
    DWORD pid;
    std::wstring title;
    std::vector<HWND> found;
};

// Returning TRUE keeps EnumWindows going, so every top-level window of the process with this exact
// title is gathered. The buffer cuts longer titles to 255 characters before the comparison.
BOOL CALLBACK collect(HWND hwnd, LPARAM lp) {
    auto& search = *reinterpret_cast<Windows*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != search.pid) return TRUE;
    wchar_t title[256] = {};
    GetWindowTextW(hwnd, title, 256);
    if (search.title == title) search.found.push_back(hwnd);
    return TRUE;
}

}  // namespace

KorrivanProgram::KorrivanProgram(const Start& start) {
    std::wstring command_line = quoted(platform::win32::to_wide(KRV_KORRIVAN_PATH));
    for (const std::wstring& word : start.arguments) {
        command_line += L" " + quoted(word);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Either pipes of ours, or no standard handles at all (what a program started from Explorer has).
    startup.dwFlags = STARTF_USESTDHANDLES;
    HANDLE child_out = nullptr;
    HANDLE child_err = nullptr;
    if (start.std_handles) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        // wait_for_exit does not read the pipes, so a program that filled one would block in its
        // write and not end; 1 << 20 asks for 1048576 bytes.
        constexpr DWORD kPipeSize = 1 << 20;
        if (!CreatePipe(&out_, &child_out, &inherit, kPipeSize) ||
            !CreatePipe(&err_, &child_err, &inherit, kPipeSize)) {
            fail("CreatePipe");
        }
        // The security attributes make both ends of each pipe inheritable; the read ends are taken
        // back so that the program receives only the write ends.
        SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(err_, HANDLE_FLAG_INHERIT, 0);
        startup.hStdOutput = child_out;
        startup.hStdError = child_err;
    }
    const std::wstring dir = start.working_dir.wstring();
    // CreateProcessW may write into the command line, hence the mutable buffer. Without standard
    // handles nothing is inherited and the handle fields of startup stay null.
    const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, start.std_handles, 0,
                                        nullptr, dir.empty() ? nullptr : dir.c_str(), &startup, &process_);
    // The program holds its own inherited copies by now, so ours are closed whether or not it
    // started.
    if (child_out != nullptr) CloseHandle(child_out);
    if (child_err != nullptr) CloseHandle(child_err);
    if (!started) fail("CreateProcessW");
}

KorrivanProgram::~KorrivanProgram() {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 1);
        // TerminateProcess only begins the end; the wait makes sure the process is gone before the
        // destructor returns.
        WaitForSingleObject(process_.hProcess, INFINITE);
    }
    if (out_ != nullptr) CloseHandle(out_);
    if (err_ != nullptr) CloseHandle(err_);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

void KorrivanProgram::drain(HANDLE pipe, std::string& into) {
    DWORD waiting = 0;
    // Only as many bytes as the peek reported are asked for, so ReadFile does not block. The loop
    // ends when the pipe is empty or broken, and a null pipe adds nothing.
    while (pipe != nullptr && PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
        std::string chunk(waiting, '\0');
        DWORD n = 0;
        if (!ReadFile(pipe, chunk.data(), waiting, &n, nullptr) || n == 0) break;
        into.append(chunk, 0, n);
    }
}

std::optional<DWORD> KorrivanProgram::wait_for_exit() {
    const auto patience = std::chrono::duration_cast<std::chrono::milliseconds>(test::kPatience);
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(patience.count())) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD status = 0;
    GetExitCodeProcess(process_.hProcess, &status);
    return status;
}

std::string KorrivanProgram::output() const {
    // Reading empties the pipe, so the text is gathered in output_ and each call returns
    // everything since the start.
    drain(out_, output_);
    return output_;
}

std::string KorrivanProgram::errors() const {
    drain(err_, errors_);
    return errors_;
}

HWND KorrivanProgram::wait_for_tray_window() {
    const std::wstring class_name = L"KRV_Tray_" + std::to_wstring(pid());
    HWND tray = nullptr;
    // No event tells another process that a window was made; its answer is the window itself.
    test::wait_until([&] {
        tray = FindWindowW(class_name.c_str(), L"KRVTray");
        // An ended process also stops the wait, so a program that quits during start-up gives null
        // at once instead of using up the whole patience.
        return tray != nullptr || WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0;
    });
    return tray;
}

std::vector<HWND> KorrivanProgram::windows(const std::wstring& title) const {
    Windows search{pid(), title, {}};
    EnumWindows(collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND KorrivanProgram::wait_for_visible(const std::wstring& title) const {
    HWND visible = nullptr;
    test::wait_until([&] {
        // The windows are listed afresh on each poll, since one may be made or shown between two
        // polls. If several are visible, the last one enumerated is returned.
        for (HWND hwnd : windows(title)) {
            if (IsWindowVisible(hwnd)) visible = hwnd;
        }
        return visible != nullptr;
    });
    return visible;
}

std::string layout_file_name() {
    return std::to_string(GetSystemMetrics(SM_CXVIRTUALSCREEN)) + "x" +
           std::to_string(GetSystemMetrics(SM_CYVIRTUALSCREEN)) + ".csv";
}

}  // namespace krv::test::win32
