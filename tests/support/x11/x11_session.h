#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace krv::test::x11 {

// A child process the session started; stopped (TERM, then KILL) by its id.
class Child {
  public:
    Child() = default;
    Child(int pid, int stdin_fd, int stdout_fd) : pid_(pid), stdin_(stdin_fd), stdout_(stdout_fd) {}
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    ~Child();

    int pid() const { return pid_; }
    int stdin_fd() const { return stdin_; }
    int stdout_fd() const { return stdout_; }
    // Asks it to end, waits for it (up to a deadline), then kills it; returns its wait status or -1.
    int stop();
    // Waits for it to end on its own; returns its wait status.
    int wait();

  private:
    int pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

struct SessionOptions {
    int width = 2560;
    int height = 1440;
    bool window_manager = true;
    bool tray = true;  // trayer, the XEmbed tray host (Qt decides at start whether a tray exists)
};

struct CommandResult {
    int exit_code = -1;
    std::string output;  // stdout and stderr together
};

class TestClient;

// A private X session: Xvfb on a display it picks itself (-displayfd), openbox, trayer, and F13
// mapped to a key. Each step waits until the server says it is ready, never by sleeping. The
// destructor stops every process the session started, by its id, also when a test failed.
class X11Session {
  public:
    explicit X11Session(SessionOptions options = {});
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // ":N"
    const std::string& display() const { return display_; }
    // A private 0700 folder for XDG_RUNTIME_DIR, removed with the session.
    const std::string& runtime_dir() const { return runtime_dir_; }
    // The environment for programs of this session: ours with DISPLAY, QT_QPA_PLATFORM=xcb and
    // XDG_RUNTIME_DIR set and DBUS_SESSION_BUS_ADDRESS removed (the Qt tray then uses XEmbed).
    std::vector<std::string> environment() const;

    // Runs a command in the session and waits for it.
    CommandResult run(const std::vector<std::string>& argv) const;
    // Starts a program in the session with pipes on its stdin and stdout; it is stopped with the
    // session unless the caller stops it first.
    Child& start(const std::vector<std::string>& argv);

    // The session's own connection (not the code under test's): for checks and waits.
    xcb_connection_t* connection() const { return conn_; }
    xcb_window_t root() const { return root_; }
    xcb_atom_t atom(const std::string& name);

    // Re-evaluates `done` each time the server reports an event this connection selected (root
    // property and structure changes, and those of windows passed to watch()), until it holds or
    // the patience runs out; returns its last answer.
    bool wait_for(const std::function<bool()>& done,
                  std::chrono::milliseconds patience = std::chrono::seconds(10));
    // Selects property and structure events of a window for wait_for; false when it does not exist.
    bool watch(xcb_window_t window);

    std::vector<std::uint32_t> cardinals(xcb_window_t window, const std::string& property);
    std::optional<std::uint32_t> cardinal(xcb_window_t window, const std::string& property);
    std::vector<xcb_window_t> managed_windows();  // _NET_CLIENT_LIST
    bool is_iconic(xcb_window_t window);
    int desktop_count();
    std::uint32_t current_desktop();
    std::pair<int, int> root_size();

    // Changes the screen with RandR to a mode of this size (at most the start size) and waits
    // until the root window has it.
    void set_screen_size(int width, int height);
    // wmctrl -n, waiting until the window manager has the new count.
    void set_desktop_count(int count);

    // The test client of this session, started on first use.
    TestClient& client();

  private:
    void start_xvfb(const SessionOptions& options);
    void connect();
    void start_window_manager();
    void start_tray();
    void stop();

    std::string display_;
    std::string runtime_dir_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    std::deque<Child> children_;  // in start order; stopped in reverse
    std::unique_ptr<TestClient> client_;
};

// A window the test client opens.
struct ClientWindow {
    std::string title = "test window";
    std::string class_name = "KrvTestClient";
    int x = 100;
    int y = 100;
    int width = 400;
    int height = 300;
    std::uint32_t owner = 0;
    std::string pid = "self";  // "self", "none" or a number
    bool legacy_name = false;  // only WM_NAME, no _NET_WM_NAME
    std::string machine{};     // WM_CLIENT_MACHINE; empty: not set
};

// The test client (tests/support/x11/krv_test_client.cpp) driven over its pipes.
class TestClient {
  public:
    explicit TestClient(X11Session& session);
    ~TestClient();

    int pid() const { return pid_; }
    // What /proc reports as the client's executable.
    const std::string& image_path() const { return image_path_; }

    // Opens a window and waits until the window manager manages and shows it (listed, framed,
    // WM_STATE Normal, on the desktop shown now).
    std::uint32_t open(const ClientWindow& desc);
    void set_title(std::uint32_t window, const std::string& title, bool legacy = false);
    // Minimises through WM_CHANGE_STATE and waits until the manager shows it iconic.
    void minimize(std::uint32_t window);
    // Destroys the window and waits until the manager no longer lists it.
    void close(std::uint32_t window);

    // The next key or focus line the client reported ("key <window> press <keycode> <state>",
    // "focus <window>"), waiting up to `patience`.
    std::optional<std::string> next_event(std::chrono::milliseconds patience = std::chrono::seconds(10));

  private:
    std::string command(const std::string& line);
    static std::string field(const std::string& text);
    std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);

    X11Session& session_;
    Child* child_ = nullptr;
    int pid_ = 0;
    std::string image_path_;
    std::string buffer_;
    std::deque<std::string> events_;
};

// The path of the test client executable (set by the build).
std::string test_client_path();

}  // namespace krv::test::x11
