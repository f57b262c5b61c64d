// A private headless KDE Plasma session for the tests: KWin as a Wayland compositor (virtual output,
// Xwayland) on a session bus of its own, the native test client and what a test asks of the session.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/x11/x11_session.h"

namespace krv::test::kwin {

using x11::Child;
using x11::CommandResult;

struct SessionOptions {
    // The output's size. A screen-size change scales it down (kscreen-doctor), so start at the largest.
    int width = 1600;
    int height = 900;
    // Executables KWin lets type keys (its fake-input protocol): each gets a desktop entry in the
    // session's own data folder that lists org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces, as an
    // installed program's entry would.
    std::vector<std::string> trusted_programs;
};

class WaylandClient;

// A headless KWin: a dbus-daemon of its own, then kwin_wayland --virtual --xwayland on it, with a
// private XDG_RUNTIME_DIR and XDG_CONFIG_HOME. The packaged kwin_wayland carries file capabilities,
// which some machines refuse to exec, so a plain copy (named kwin_wayland: KWin's own Qt platform plugin
// loads only under that name) is started. KWin runs a reporter once Xwayland is up, which writes the
// X display to a FIFO: the session is ready when the FIFO says so, never after a sleep. KWin reads desktop
// entries from the session's own data folder first (XDG_DATA_DIRS), with a cache of its own
// (XDG_CACHE_HOME). The destructor stops everything the session started, by its id.
class KWinSession {
  public:
    explicit KWinSession(SessionOptions options = {});
    ~KWinSession();
    KWinSession(const KWinSession&) = delete;
    KWinSession& operator=(const KWinSession&) = delete;

    // The session bus's address (for a QDBusConnection of the test's own) and the displays.
    const std::string& bus_address() const { return bus_address_; }
    const std::string& wayland_display() const { return wayland_display_; }
    const std::string& x_display() const { return x_display_; }
    const std::string& runtime_dir() const { return runtime_dir_; }
    // The Wayland socket's full path (for a connection that does not read the environment).
    std::string wayland_socket() const { return runtime_dir_ + "/" + wayland_display_; }
    const SessionOptions& options() const { return options_; }
    // The environment of programs in the session: Wayland first (QT_QPA_PLATFORM=wayland,
    // XDG_SESSION_TYPE=wayland), the Xwayland display as DISPLAY, the session bus.
    std::vector<std::string> environment() const;

    CommandResult run(const std::vector<std::string>& argv) const;
    // Starts a program in the session with a pipe on its stdin and stdout (or our stderr when
    // `to_stderr`); stopped with the session unless the caller stops it first.
    Child& start(const std::vector<std::string>& argv, bool to_stderr = false,
                 const std::string& workdir = {});
    // KWin's own output so far (its log).
    std::string kwin_log() const;

    // Scales the output so that the screen KWin reports has this size (the aspect of the start size;
    // kscreen-doctor, as a user's display settings do).
    void set_screen_scale_for(int width, int height);

    // The native test client, started on first use.
    WaylandClient& client();

    // Ends KWin (with it Xwayland and every Wayland client, the test client included) and starts it again
    // on the same bus, socket and configuration, as a KWin that crashed and was started again; returns
    // once the new one is up. The X display may change.
    void restart_kwin();

  private:
    void start_kwin();
    void stop();

    SessionOptions options_;
    std::optional<ScratchDir> runtime_;
    std::string runtime_dir_;
    std::string bus_address_;
    std::string wayland_display_ = "wayland-krv";
    std::string x_display_;
    std::vector<std::string> kwin_environment_;
    std::deque<Child> children_;  // in start order; stopped in reverse
    Child* kwin_ = nullptr;       // one of children_
    std::unique_ptr<WaylandClient> client_;
};

// A window of the native test client (tests/support/kwin/krv_wayland_client.cpp).
struct ClientWindow {
    std::string title = "test window";
    std::string app_id = "KrvWaylandClient";
    int width = 400;
    int height = 300;
    int owner = 0;  // the client's own number of the owner window; 0: none
};

// The native Wayland test client driven over its pipes; windows are named by the client's own numbers.
class WaylandClient {
  public:
    explicit WaylandClient(KWinSession& session);
    ~WaylandClient();

    int pid() const { return pid_; }
    const std::string& image_path() const { return image_path_; }

    // Opens a window; returns once the client has drawn it (KWin then maps it).
    int open(const ClientWindow& desc);
    void set_title(int window, const std::string& title);
    void minimize(int window);
    void close(int window);
    // The keys the window received so far (without the modifiers' own presses), as Qt writes them.
    std::vector<std::string> keys(int window);

  private:
    std::string command(const std::string& line);
    std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);

    Child* child_ = nullptr;
    int pid_ = 0;
    std::string image_path_;
    std::string buffer_;
};

// Reads from `fd` up to the first newline (what came after stays in `buffer`), waiting until `deadline`;
// nothing when no whole line comes.
std::optional<std::string> read_line(int fd, std::string& buffer,
                                     std::chrono::steady_clock::time_point deadline);

// The path of the test client executable (set by the build).
std::string wayland_client_path();

}  // namespace krv::test::kwin
