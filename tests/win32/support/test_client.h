// Drives krv_win32_test_client, a separate program whose windows the tests examine and change.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/types.h"

namespace krv::test::win32 {

// One running client. Every call returns once the client has made the change (its windows belong to its
// own thread, which the backend's calls then wait for, as they would for any program).
class TestClient {
  public:
    TestClient();
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // A window with the outer rectangle `rect`; with an owner it is an owned pop-up (a dialog).
    platform::Hwnd open(const std::string& title, const std::string& class_name, platform::Rect rect,
                        platform::Hwnd owner = platform::kNoWindow);
    void close(platform::Hwnd hwnd);
    void minimize(platform::Hwnd hwnd);
    void set_title(platform::Hwnd hwnd, const std::string& title);
    // Registers the combination for the client, so that nobody else can.
    void hold_hotkey(std::uint32_t modifiers, std::uint32_t virtual_key);
    // The key messages the window has received so far: "17d,50d,50u,17u" (virtual key, down or up).
    std::string keys_received(platform::Hwnd hwnd);
    // The scan code of each of those key messages: "29,3,3,29".
    std::string scan_codes_received(platform::Hwnd hwnd);
    // A window whose thread can stop reading its messages, as the thread of a hung program does; one at
    // a time. Returns once the thread has stopped (or read on again).
    platform::Hwnd open_hanging(const std::string& title, platform::Rect rect);
    void stop_reading();
    void read_again();
    platform::ProcessId pid();
    std::string image_path();

  private:
    // Sends one command and returns what follows "ok"; throws std::runtime_error on "fail" or silence.
    std::string command(const std::string& line);
    std::string next_line();

    PROCESS_INFORMATION process_{};
    HANDLE to_client_ = nullptr;
    HANDLE from_client_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::string> lines_;
    bool ended_ = false;
};

}  // namespace krv::test::win32
