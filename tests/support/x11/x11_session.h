// The one private X desktop of the tests, the benchmarks and krv_desktop: Xvfb, openbox, trayer, and
// what a test asks of the server about the windows in it.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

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
    // Waits up to `patience` for it to end on its own. Its exit code once it has (128 + the signal's
    // number when a signal ended it), nothing while it still runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds patience);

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

// Where a started program's standard output and error go.
enum class Output {
    kPipe,       // a pipe the caller reads (Child::stdout_fd)
    kOurStderr,  // our own standard error, so that its lines show beside ours
    kLog,        // <runtime_dir>/<program's file name>.log, read back with X11Session::log
};

struct StartOptions {
    std::string workdir{};  // where it starts; empty: our working directory
    Output output = Output::kPipe;
};

struct CommandResult {
    int exit_code = -1;
    std::string output;  // stdout and stderr together
};

// A rectangle in root coordinates: a window's outer frame (title bar and borders included), as the
// program reads and writes it, or its contents.
struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r);  // WxH+left+top

// What a window shows, one 0xRRGGBB value a pixel, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t pixel(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

class TestClient;

// How a child process started with spawn() is wired.
struct SpawnIo {
    int stdin_fd = -1;   // child's stdin (or /dev/null)
    int stdout_fd = -1;  // child's stdout and stderr (or inherited)
    int extra_fd = -1;   // kept open in the child as fd 3
    const char* workdir = nullptr;
};

// Waits until `fd` is readable or the deadline passes; false at the deadline.
bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline);

// fork + exec with everything built before the fork; the child dies with the parent and leads a process
// group of its own. Returns its pid.
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const SpawnIo& io);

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
    // A private 0700 folder for XDG_RUNTIME_DIR and the logs, removed with the session.
    const std::string& runtime_dir() const { return runtime_dir_; }
    // The environment for programs of this session: ours with DISPLAY, QT_QPA_PLATFORM=xcb and
    // XDG_RUNTIME_DIR set and DBUS_SESSION_BUS_ADDRESS removed (the Qt tray then uses XEmbed).
    std::vector<std::string> environment() const;

    // Runs a command in the session and waits for it.
    CommandResult run(const std::vector<std::string>& argv) const;
    // Starts trayer at the top right and waits until icons can dock and its panel has reached its
    // corner (a session with `tray` set does this itself).
    void start_tray();
    // Starts a program in the session with a pipe on its stdin; it is stopped with the session
    // unless the caller stops it first.
    Child& start(const std::vector<std::string>& argv, const StartOptions& options = {});
    // What a program started with Output::kLog has written so far.
    std::string log(const std::string& program) const;

    // The session's own connection (not the code under test's): for checks and waits.
    xcb_connection_t* connection() const { return conn_; }
    xcb_window_t root() const { return root_; }
    xcb_atom_t atom(const std::string& name);

    // Re-evaluates `done` each time the server reports an event this connection selected (property
    // changes of the root, top-level windows created, reparented, mapped, moved or gone, and the
    // events of windows passed to watch() and watch_painting()), until it holds or the patience runs
    // out; returns its last answer.
    bool wait_for(const std::function<bool()>& done,
                  std::chrono::milliseconds patience = std::chrono::seconds(10));
    // Sends _NET_WM_PING to a client's window and waits for its answer, which it gives from its event
    // loop: everything the client was sent before has been handled then. False without an answer.
    bool ping(xcb_window_t window, std::chrono::milliseconds patience = std::chrono::seconds(10));
    // Selects property and structure events of a window for wait_for; false when it does not exist.
    bool watch(xcb_window_t window);
    // Reports every drawing into a window to wait_for (the Damage extension), so that a wait for
    // what it shows wakes when it is painted; false when it does not exist.
    bool watch_painting(xcb_window_t window);

    std::vector<std::uint32_t> cardinals(xcb_window_t window, const std::string& property);
    std::optional<std::uint32_t> cardinal(xcb_window_t window, const std::string& property);
    std::vector<xcb_window_t> managed_windows();  // _NET_CLIENT_LIST
    bool is_iconic(xcb_window_t window);
    int desktop_count();
    std::uint32_t current_desktop();
    std::pair<int, int> root_size();

    // A viewable window the window manager manages whose title (_NET_WM_NAME, else WM_NAME) is `title`.
    std::optional<xcb_window_t> find_window(const std::string& title);
    // The outer frame: where TranslateCoordinates puts the window, widened by _NET_FRAME_EXTENTS
    // (none for a window without them). Nothing once the window is gone.
    std::optional<Rect> frame(xcb_window_t window);
    // The contents area; nothing once the window is gone.
    std::optional<Rect> contents(xcb_window_t window);
    // What the window's contents area shows now; throws when it cannot be read.
    Picture capture(xcb_window_t window);
    // The viewable window of a program's docked tray icon: the window of that WM_CLASS instance in the
    // tree of the tray's own windows (those of the client that owns the tray selection). Watches it,
    // so that wait_for also wakes when it is mapped or destroyed.
    std::optional<xcb_window_t> tray_icon(const std::string& instance);
    // Waits until a click at (x, y) of a window would reach it (a window that has just appeared may
    // still be moving into place) and returns that point in root coordinates; fails the test when it
    // stays covered or off the screen.
    std::pair<int, int> reachable_point(xcb_window_t window, int x, int y);
    // Moves the pointer to (x, y) of a window and presses and releases a button there (XTest), as
    // a user's click, once a click there would reach the window; returns once the server has handled it.
    void click(xcb_window_t window, int x, int y, int button);

    // Changes the screen with RandR to a mode of this size (at most the start size) and waits
    // until the root window has it.
    void set_screen_size(int width, int height);
    // wmctrl -n, waiting until the window manager has the new count.
    void set_desktop_count(int count);

    // The test client of this session, started on first use.
    TestClient& client();

  private:
    using EventSeen = std::function<void(const xcb_generic_event_t&)>;
    bool wait_for(const std::function<bool()>& done, const EventSeen& seen,
                  std::chrono::milliseconds patience);
    void start_xvfb(const SessionOptions& options);
    void connect();
    void start_window_manager();
    // The tray's own top-level windows: the owner of the tray selection first, then those the window
    // manager manages (the panel). Empty while no tray owns the selection.
    std::vector<xcb_window_t> tray_windows();
    void stop();

    std::optional<ScratchDir> runtime_;
    std::string display_;
    std::string runtime_dir_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    bool damage_ready_ = false;
    std::uint32_t pings_ = 0;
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
    // WM_NORMAL_HINTS resize increments, as a terminal sets its character cell (the manager rounds
    // sizes to them); 0: none. The base size makes the opening size a whole number of steps.
    int step_width = 0;
    int step_height = 0;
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
