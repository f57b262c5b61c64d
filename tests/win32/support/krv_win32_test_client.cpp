// A Windows program with ordinary windows for the tests, driven line by line over its standard input.
//
// Commands (UTF-8, one per line), each answered by one line "ok [value]" or "fail <reason>" once the
// change is done:
//   open X Y W H OWNER CLASS TITLE   a window with outer rectangle X,Y,W,H; OWNER 0 for none, else the
//                                    window becomes an owned pop-up (a dialog); answers its handle
//   close HWND | minimize HWND | title HWND TEXT
//   hold MODS VK                     registers the hotkey, so that it is taken for everyone else
//   keys HWND                        the keys the window has received: "17d,50d,50u,17u" (code, down/up)
//   scans HWND                       the scan code of each of those key messages: "29,3,3,29"
//   pid | path                       this process's id and executable path
//   open_hanging X Y W H TITLE       a window on a thread of its own, which stop_reading makes stop
//   stop_reading | read_again        reading its messages (as a hung program) and read_again resumes
// The windows belong to the main thread, which keeps pumping messages: calls from the program under
// test (SetWindowPos, ShowWindow) wait for the owner's thread. Ends when its input closes.
#include <windows.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/win32/utf16.h"

namespace {

using krv::platform::win32::to_utf8;
using krv::platform::win32::to_wide;

constexpr UINT kCommand = WM_APP + 1;
DWORD main_thread = 0;

// The key messages each window has received, in order, and the scan code each carried.
std::map<HWND, std::string> keys_received;
std::map<HWND, std::string> scan_codes_received;

void append(std::string& list, const std::string& item) {
    if (!list.empty()) list += ',';
    list += item;
}

LRESULT CALLBACK client_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) {
        append(keys_received[hwnd],
               std::to_string(wp) + (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN ? "d" : "u"));
        // Bits 16 to 23 of lParam.
        append(scan_codes_received[hwnd], std::to_string((static_cast<unsigned long>(lp) >> 16) & 0xFF));
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void answer(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

HWND handle(unsigned long long value) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
}

// The rest of the line after `words` words, with the one space that separates it.
std::string rest_after(const std::string& line, int words) {
    std::size_t pos = 0;
    for (int i = 0; i < words && pos != std::string::npos; ++i) {
        pos = line.find(' ', pos);
        if (pos != std::string::npos) ++pos;
    }
    return pos == std::string::npos ? std::string() : line.substr(pos);
}

// A window on a thread of its own that can stop reading its messages, as a program that hangs does:
// calls that wait for its answer (SetWindowPos, ShowWindow) then wait until it reads them again.
struct HangingThread {
    HWND hwnd = nullptr;
    DWORD thread = 0;
    HANDLE created = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE stopped = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE resume = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int x = 0, y = 0, w = 0, h = 0;
    std::wstring title;
};
HangingThread hanging;
constexpr UINT kStopReading = WM_APP + 2;

DWORD WINAPI hanging_thread(void*) {
    hanging.hwnd = CreateWindowExW(0, L"KrvClientHanging", hanging.title.c_str(), WS_OVERLAPPEDWINDOW,
                                   hanging.x, hanging.y, hanging.w, hanging.h, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    if (hanging.hwnd != nullptr) ShowWindow(hanging.hwnd, SW_SHOWNOACTIVATE);
    SetEvent(hanging.created);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == kStopReading) {
            SetEvent(hanging.stopped);
            WaitForSingleObject(hanging.resume, INFINITE);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

std::string run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "open") {
        int x = 0, y = 0, w = 0, h = 0;
        unsigned long long owner = 0;
        std::string class_name;
        in >> x >> y >> w >> h >> owner >> class_name;
        const std::wstring wide_class = to_wide(class_name);
        static std::set<std::wstring> registered;
        if (registered.insert(wide_class).second) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = client_window_proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            wc.lpszClassName = wide_class.c_str();
            if (!RegisterClassExW(&wc)) return "fail RegisterClassExW " + std::to_string(GetLastError());
        }
        const DWORD style = owner != 0 ? WS_POPUP | WS_CAPTION | WS_SYSMENU : WS_OVERLAPPEDWINDOW;
        const HWND hwnd =
            CreateWindowExW(0, wide_class.c_str(), to_wide(rest_after(line, 7)).c_str(), style, x, y, w, h,
                            handle(owner), nullptr, GetModuleHandleW(nullptr), nullptr);
        if (hwnd == nullptr) return "fail CreateWindowExW " + std::to_string(GetLastError());
        ShowWindow(hwnd, SW_SHOWNORMAL);
        return "ok " + std::to_string(reinterpret_cast<std::uintptr_t>(hwnd));
    }
    if (command == "open_hanging") {
        if (hanging.thread != 0) return "fail one hanging window at a time";
        in >> hanging.x >> hanging.y >> hanging.w >> hanging.h;
        hanging.title = to_wide(rest_after(line, 5));
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = client_window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KrvClientHanging";
        RegisterClassExW(&wc);
        if (CreateThread(nullptr, 0, hanging_thread, nullptr, 0, &hanging.thread) == nullptr)
            return "fail CreateThread " + std::to_string(GetLastError());
        WaitForSingleObject(hanging.created, INFINITE);
        if (hanging.hwnd == nullptr) return "fail CreateWindowExW";
        return "ok " + std::to_string(reinterpret_cast<std::uintptr_t>(hanging.hwnd));
    }
    if (command == "stop_reading") {
        if (hanging.thread == 0) return "fail no hanging window";
        PostThreadMessageW(hanging.thread, kStopReading, 0, 0);
        WaitForSingleObject(hanging.stopped, INFINITE);
        return "ok";
    }
    if (command == "read_again") {
        SetEvent(hanging.resume);
        return "ok";
    }
    unsigned long long value = 0;
    if (command == "close") {
        in >> value;
        return DestroyWindow(handle(value)) ? "ok" : "fail DestroyWindow " + std::to_string(GetLastError());
    }
    if (command == "minimize") {
        in >> value;
        ShowWindow(handle(value), SW_MINIMIZE);
        return IsIconic(handle(value)) ? "ok" : "fail still not minimised";
    }
    if (command == "title") {
        in >> value;
        return SetWindowTextW(handle(value), to_wide(rest_after(line, 2)).c_str())
                   ? "ok"
                   : "fail SetWindowTextW " + std::to_string(GetLastError());
    }
    if (command == "hold") {
        unsigned mods = 0, vk = 0;
        in >> mods >> vk;
        static int next_id = 1;
        return RegisterHotKey(nullptr, next_id++, mods, vk)
                   ? "ok"
                   : "fail RegisterHotKey " + std::to_string(GetLastError());
    }
    if (command == "keys") {
        in >> value;
        return "ok " + keys_received[handle(value)];
    }
    if (command == "scans") {
        in >> value;
        return "ok " + scan_codes_received[handle(value)];
    }
    if (command == "pid") return "ok " + std::to_string(GetCurrentProcessId());
    if (command == "path") {
        wchar_t path[32768];
        const DWORD n = GetModuleFileNameW(nullptr, path, 32768);
        return "ok " + to_utf8(std::wstring(path, n));
    }
    return "fail unknown command " + command;
}

DWORD WINAPI read_commands(void*) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        PostThreadMessageW(main_thread, kCommand, 0, reinterpret_cast<LPARAM>(new std::string(line)));
    }
    PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
    return 0;
}

}  // namespace

int wmain() {
    main_thread = GetCurrentThreadId();
    // The queue exists before the reader may post to it.
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    HANDLE reader = CreateThread(nullptr, 0, read_commands, nullptr, 0, nullptr);
    if (reader == nullptr) return 1;
    answer("ready");
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == kCommand) {
            auto* line = reinterpret_cast<std::string*>(message.lParam);
            answer(run(*line));
            delete line;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
