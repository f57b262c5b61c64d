#pragma once

// A private X desktop for end-to-end tests, driven from outside like a user would: it runs the real
// korrivan binary and real xterms, clicks with xdotool and reads the truth back from the X server.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace krv::e2e {

using namespace std::chrono_literals;

// The outer frame of a window (title bar and borders included), as the program reads and writes it.
struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r);

struct CommandResult {
    int status = -1;
    std::string out;
};

// Runs a shell command (on the desktop's display once one is started) and collects its standard output.
CommandResult run(const std::string& command);

// Polls `condition` until it holds or `limit` has passed; true when it held. The short pause between two
// polls only spaces the questions to the server, it is not what the caller waits on.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s);

// Quotes a text for /bin/sh.
std::string shell_quote(const std::string& text);

// A picture of a window's contents, 8-bit RGB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint32_t pixel(int x, int y) const;  // 0xRRGGBB
};

class Desktop {
  public:
    // Starts Xvfb (2560x1440), openbox and trayer through scripts/lib/desktop-session and points
    // DISPLAY at them. Throws std::runtime_error when the desktop does not come up.
    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    const std::string& display() const { return display_; }

    // Opens an xterm with a fixed title and returns its window id once it is mapped.
    std::uint64_t open_xterm(const std::string& title, int left = 100, int top = 100);

    // Starts `binary` in `workdir` with the environment the program needs on this desktop.
    pid_t start_program(const std::string& binary, const std::string& workdir);
    // The exit status of a program started here once it has ended within `limit`, else nothing.
    std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit = 10s);

    static std::optional<std::uint64_t> find_visible_window(const std::string& name_regex);
    static std::optional<Rect> frame_rect(std::uint64_t window);
    static Rect client_rect(std::uint64_t window);  // the contents area in root coordinates
    static Picture capture(std::uint64_t window);   // the contents area

    // Makes the screen smaller (a mode Xvfb can switch to below its start size).
    static void set_screen_mode(int width, int height);

  private:
    void stop();
    pid_t spawn(const std::vector<std::string>& argv, const std::string& workdir,
                const std::map<std::string, std::string>& env);

    pid_t session_pid_ = -1;
    int session_stdin_ = -1;
    std::string display_;
    std::string runtime_dir_;
    std::vector<pid_t> children_;
};

// Writes a layout file as the program does: UTF-8 with a byte-order mark, CR LF line ends.
void write_layout(const std::string& path, const std::vector<std::string>& rows);
std::vector<std::string> read_layout_rows(const std::string& path);

}  // namespace krv::e2e
