// Drives krv_win32_test_client over pipes.
#include "win32/support/test_client.h"

#include <stdexcept>
#include <vector>

#include "platform/win32/utf16.h"
#include "support/wait.h"

namespace krv::test::win32 {
namespace {

// Starts the client program with its standard input and output on two pipes and turns each call
// into one command line and one awaited reply. A reader thread cuts the output into lines and
// queues them under a mutex, and the calling thread takes them from the front. Replies carry no
// identifier and are matched by order alone, so calls must not overlap. Destruction closes the
// input first, which is what tells the client to end.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("test client: " + what + " (" + std::to_string(GetLastError()) + ")");
}

}  // namespace

TestClient::TestClient() {
    // Inheritable handles are needed for the child's two ends, and the attribute covers both ends
    // of a pipe, so ours are withdrawn below. A child that held the write end of its own input
    // would never see that input close.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE child_in = nullptr;
    HANDLE child_out = nullptr;
    if (!CreatePipe(&child_in, &to_client_, &inherit, 0) ||
        !CreatePipe(&from_client_, &child_out, &inherit, 0)) {
        fail("CreatePipe");
    }
    // Our ends stay ours.
    SetHandleInformation(to_client_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(from_client_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // CreateProcessW may modify the command line, hence a writable string. The quotes keep a path
    // with spaces in one piece.
    std::wstring command_line = L"\"" + platform::win32::to_wide(KRV_WIN32_TEST_CLIENT_PATH) + L"\"";
    const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process_);
    // Our copies of the child's ends must go: while `child_out` stayed open here, the reader would
    // not see the pipe end when the client exits.
    CloseHandle(child_in);
    CloseHandle(child_out);
    if (!started) fail("CreateProcessW " + std::string(KRV_WIN32_TEST_CLIENT_PATH));
    reader_ = std::thread([this] {
        std::string pending;
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(from_client_, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            // A read may end mid-line or hold several lines. From "ok 1\r\nok" the first line is
            // queued as "ok 1" and "ok" waits for the next read.
            pending.append(buffer, n);
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, end);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                pending.erase(0, end + 1);
                std::lock_guard lock(mutex_);
                lines_.push_back(std::move(line));
                arrived_.notify_all();
            }
        }
        // The flag wakes a caller waiting for a reply that can no longer come, instead of leaving
        // it to the deadline.
        std::lock_guard lock(mutex_);
        ended_ = true;
        arrived_.notify_all();
    });
    // This line must be taken off the queue here, or the first command would receive it as its
    // reply.
    if (next_line() != "ready") throw std::runtime_error("test client: did not start");
}

TestClient::~TestClient() {
    // Its input closes, it ends, and with it its windows and its hotkeys.
    CloseHandle(to_client_);
    // The wait is in milliseconds, so a count of 10 waits 10,000.
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(test::kPatience.count() * 1000)) !=
        WAIT_OBJECT_0) {
        TerminateProcess(process_.hProcess, 1);
        // Termination is only requested by the call above; this waits until it has happened.
        WaitForSingleObject(process_.hProcess, INFINITE);
    }
    // The reader leaves its loop once the client's end of the pipe is gone, so the join follows
    // the process's end. It still uses `from_client_` until then, so that handle is closed
    // afterwards.
    reader_.join();
    CloseHandle(from_client_);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
}

// Queued lines are handed out even after the client has ended; only an empty queue then counts as
// an error.
std::string TestClient::next_line() {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_until(lock, test::deadline(), [&] { return !lines_.empty() || ended_; })) {
        throw std::runtime_error("test client: no answer");
    }
    if (lines_.empty()) throw std::runtime_error("test client: ended");
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

// The line must contain no newline and fit the client's 4096-byte buffer. Otherwise the client
// would see two commands, and the extra reply would go to the next call.
std::string TestClient::command(const std::string& line) {
    const std::string out = line + "\n";
    DWORD written = 0;
    if (!WriteFile(to_client_, out.data(), static_cast<DWORD>(out.size()), &written, nullptr) ||
        written != out.size()) {
        fail("WriteFile");
    }
    const std::string reply = next_line();
    if (reply == "ok") return {};
    // "ok 123" gives "123". "ok " with nothing behind it, as for a window that has received no
    // keys, gives an empty string.
    if (reply.rfind("ok ", 0) == 0) return reply.substr(3);
    throw std::runtime_error("test client: " + line + ": " + reply);
}

// The title goes last because the client takes the rest of the line for it, spaces included. The
// class name is read as one word, so it must not contain a space.
platform::Hwnd TestClient::open(const std::string& title, const std::string& class_name, platform::Rect rect,
                                platform::Hwnd owner) {
    return std::stoull(command("open " + std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
                               std::to_string(rect.width()) + " " + std::to_string(rect.height()) + " " +
                               std::to_string(owner) + " " + class_name + " " + title));
}

// A window can be destroyed only by the thread that created it, so this works for windows from
// `open`; for one from `open_hanging` it throws.
void TestClient::close(platform::Hwnd hwnd) {
    command("close " + std::to_string(hwnd));
}

void TestClient::minimize(platform::Hwnd hwnd) {
    command("minimize " + std::to_string(hwnd));
}

void TestClient::set_title(platform::Hwnd hwnd, const std::string& title) {
    command("title " + std::to_string(hwnd) + " " + title);
}

void TestClient::hold_hotkey(std::uint32_t modifiers, std::uint32_t virtual_key) {
    command("hold " + std::to_string(modifiers) + " " + std::to_string(virtual_key));
}

// Reading does not clear the client's record, so a later call repeats the earlier keys and adds
// the new ones.
std::string TestClient::keys_received(platform::Hwnd hwnd) {
    return command("keys " + std::to_string(hwnd));
}

std::string TestClient::scan_codes_received(platform::Hwnd hwnd) {
    return command("scans " + std::to_string(hwnd));
}

// The client remembers its hanging thread for the rest of its life, so a second call on the same
// client throws.
platform::Hwnd TestClient::open_hanging(const std::string& title, platform::Rect rect) {
    return std::stoull(command("open_hanging " + std::to_string(rect.left) + " " + std::to_string(rect.top) +
                               " " + std::to_string(rect.width()) + " " + std::to_string(rect.height()) +
                               " " + title));
}

// Only the hanging window's thread stops; the client's main thread goes on answering commands.
void TestClient::stop_reading() {
    command("stop_reading");
}

void TestClient::read_again() {
    command("read_again");
}

platform::ProcessId TestClient::pid() {
    return static_cast<platform::ProcessId>(std::stoul(command("pid")));
}

std::string TestClient::image_path() {
    return command("path");
}

}  // namespace krv::test::win32
