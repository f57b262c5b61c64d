#include "support/x11/x11_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace krv::test::x11 {

namespace {

using Clock = std::chrono::steady_clock;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XPtr = std::unique_ptr<T, FreeDeleter>;

// Set on the root window by the command openbox runs once its start-up is complete.
constexpr const char* kRunningProperty = "_KRV_WINDOW_MANAGER_RUNNING";

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("X11Session: " + what);
}

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Waits until `fd` is readable or the deadline passes.
bool wait_readable(int fd, Clock::time_point deadline) {
    pollfd pfd{fd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&pfd, 1, remaining_ms(deadline));
        if (n >= 0) return n > 0;
        if (errno != EINTR) return false;
    }
}

struct SpawnIo {
    int stdin_fd = -1;   // child's stdin (or /dev/null)
    int stdout_fd = -1;  // child's stdout and stderr (or inherited)
    int extra_fd = -1;   // kept open in the child as fd 3
};

// fork + exec with everything built before the fork; the child dies with the parent.
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const SpawnIo& io) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) fail(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::setpgid(0, 0);  // a terminal's Ctrl+C goes to the test, which stops us in order
        ::dup2(io.stdin_fd >= 0 ? io.stdin_fd : devnull, 0);
        if (io.stdout_fd >= 0) {
            ::dup2(io.stdout_fd, 1);
            ::dup2(io.stdout_fd, 2);
        }
        if (io.extra_fd >= 0) {
            if (io.extra_fd == 3) {
                ::fcntl(3, F_SETFD, 0);
            } else {
                ::dup2(io.extra_fd, 3);
            }
        }
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    if (devnull >= 0) ::close(devnull);
    return pid;
}

void make_pipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) fail(std::string("pipe: ") + std::strerror(errno));
}

std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return out;
        }
    }
}

}  // namespace

// ---- Child ----

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_(std::exchange(other.stdin_, -1)),
      stdout_(std::exchange(other.stdout_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, -1);
        stdin_ = std::exchange(other.stdin_, -1);
        stdout_ = std::exchange(other.stdout_, -1);
    }
    return *this;
}

Child::~Child() {
    stop();
}

int Child::wait() {
    if (pid_ < 0) return -1;
    int status = -1;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

int Child::stop() {
    if (stdin_ >= 0) ::close(std::exchange(stdin_, -1));
    if (stdout_ >= 0) ::close(std::exchange(stdout_, -1));
    if (pid_ < 0) return -1;
    // A pidfd becomes readable when the process ends: wait on it instead of polling waitpid.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    ::kill(pid_, SIGTERM);
    if (pidfd >= 0) {
        if (!wait_readable(pidfd, Clock::now() + std::chrono::seconds(5))) ::kill(pid_, SIGKILL);
        ::close(pidfd);
    } else {
        ::kill(pid_, SIGKILL);
    }
    return wait();
}

// ---- X11Session ----

X11Session::X11Session(SessionOptions options) {
    char dir[] = "/tmp/krv-x11-session-XXXXXX";
    if (!::mkdtemp(dir)) fail(std::string("mkdtemp: ") + std::strerror(errno));
    runtime_dir_ = dir;
    try {
        start_xvfb(options);
        connect();
        if (options.window_manager) start_window_manager();
        // Xvfb has no F13; the hotkey tests and the program's default hotkeys need one.
        const CommandResult xmodmap = run({"xmodmap", "-e", "keycode 191 = F13 F13 F13"});
        if (xmodmap.exit_code != 0) fail("xmodmap: " + xmodmap.output);
        if (options.tray) start_tray();
    } catch (...) {
        stop();
        throw;
    }
}

X11Session::~X11Session() {
    stop();
}

void X11Session::stop() {
    client_.reset();
    if (conn_) {
        xcb_disconnect(conn_);
        conn_ = nullptr;
    }
    while (!children_.empty()) {
        children_.back().stop();
        children_.pop_back();
    }
    if (!runtime_dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtime_dir_, ignored);
        runtime_dir_.clear();
    }
}

std::vector<std::string> X11Session::environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "DISPLAY" || name == "DBUS_SESSION_BUS_ADDRESS" || name == "XDG_RUNTIME_DIR" ||
            name == "QT_QPA_PLATFORM" || name == "WAYLAND_DISPLAY") {
            continue;
        }
        env.push_back(entry);
    }
    if (!display_.empty()) env.push_back("DISPLAY=" + display_);
    env.push_back("XDG_RUNTIME_DIR=" + runtime_dir_);
    env.push_back("QT_QPA_PLATFORM=xcb");
    return env;
}

void X11Session::start_xvfb(const SessionOptions& options) {
    int fds[2];
    make_pipe(fds);
    const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    SpawnIo io;
    io.extra_fd = fds[1];
    const int pid = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                          environment(), io);
    ::close(fds[1]);
    children_.emplace_back(pid, -1, fds[0]);
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (number.find('\n') == std::string::npos) {
        if (!wait_readable(fds[0], deadline)) fail("Xvfb did not report a display");
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) fail("Xvfb ended before reporting a display");
        number.append(buf, static_cast<std::size_t>(n));
    }
    display_ = ":" + number.substr(0, number.find('\n'));
}

void X11Session::connect() {
    conn_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(conn_)) fail("cannot connect to " + display_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
}

void X11Session::start_window_manager() {
    // The stock configuration without the iconify animation, which moves a frame for a while after
    // the window is already minimised and makes its rectangle a moving target.
    std::vector<std::string> argv = {"openbox", "--sm-disable"};
    if (std::ifstream stock("/etc/xdg/openbox/rc.xml"); stock) {
        std::string rc((std::istreambuf_iterator<char>(stock)), std::istreambuf_iterator<char>());
        const std::string on = "<animateIconify>yes</animateIconify>";
        if (const std::size_t at = rc.find(on); at != std::string::npos) {
            rc.replace(at, on.size(), "<animateIconify>no</animateIconify>");
        }
        const std::string path = runtime_dir_ + "/openbox-rc.xml";
        std::ofstream(path) << rc;
        argv.insert(argv.end(), {"--config-file", path});
    }
    // Openbox publishes its desktops and work area well before it enters its event loop, and an event
    // that reaches it in between can be stranded: it is read into openbox's own queue during the rest
    // of its start-up, and its loop only wakes for new input on the connection. A client window mapped
    // then is never managed (the first window of a session was now and then lost that way, mostly in
    // the faster Release build). The command given to --startup runs right before the loop; the
    // property it sets is the sign to go on.
    argv.insert(argv.end(), {"--startup", "xprop -root -f " + std::string(kRunningProperty) + " 8s -set " +
                                              kRunningProperty + " yes"});
    start(argv);
    const xcb_atom_t running = atom(kRunningProperty);
    auto ready = [&] {
        XPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, root_, running, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
        return r && r->type != XCB_NONE;
    };
    if (!wait_for(ready, std::chrono::seconds(30))) {
        fail("openbox did not start");
    }
}

void X11Session::start_tray() {
    start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
           "--SetDockType", "true", "--SetPartialStrut", "true"});
    const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
    // The tray announces itself with a MANAGER message to the root (structure events).
    auto owned = [&] {
        XPtr<xcb_get_selection_owner_reply_t> r(
            xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, selection), nullptr));
        return r && r->owner != XCB_NONE;
    };
    if (!wait_for(owned, std::chrono::seconds(30))) fail("trayer did not take the tray selection");
}

CommandResult X11Session::run(const std::vector<std::string>& argv) const {
    int fds[2];
    make_pipe(fds);
    SpawnIo io;
    io.stdout_fd = fds[1];
    Child child(spawn(argv, environment(), io), -1, -1);
    ::close(fds[1]);
    CommandResult result;
    result.output = read_all(fds[0]);
    ::close(fds[0]);
    const int status = child.wait();
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Child& X11Session::start(const std::vector<std::string>& argv) {
    int in[2];
    int out[2];
    make_pipe(in);
    make_pipe(out);
    SpawnIo io;
    io.stdin_fd = in[0];
    io.stdout_fd = out[1];
    const int pid = spawn(argv, environment(), io);
    ::close(in[0]);
    ::close(out[1]);
    children_.emplace_back(pid, in[1], out[0]);
    return children_.back();
}

xcb_atom_t X11Session::atom(const std::string& name) {
    XPtr<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    return r ? r->atom : XCB_NONE;
}

bool X11Session::watch(xcb_window_t window) {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    XPtr<xcb_generic_error_t> error(xcb_request_check(
        conn_, xcb_change_window_attributes_checked(conn_, window, XCB_CW_EVENT_MASK, &mask)));
    return !error;
}

bool X11Session::wait_for(const std::function<bool()>& done, std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        if (done()) return true;
        // Events that came with the last reply may be newer than the answer: look again first.
        bool queued = false;
        while (XPtr<xcb_generic_event_t> e{xcb_poll_for_queued_event(conn_)})
            queued = true;
        if (queued) continue;
        if (Clock::now() >= deadline) return done();
        xcb_flush(conn_);
        if (wait_readable(xcb_get_file_descriptor(conn_), deadline)) {
            while (XPtr<xcb_generic_event_t> e{xcb_poll_for_event(conn_)}) {
            }
        }
        if (xcb_connection_has_error(conn_)) fail("the X connection broke");
    }
}

std::vector<std::uint32_t> X11Session::cardinals(xcb_window_t window, const std::string& property) {
    XPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
        nullptr));
    if (!r || r->format != 32) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    return {data, data + xcb_get_property_value_length(r.get()) / 4};
}

std::optional<std::uint32_t> X11Session::cardinal(xcb_window_t window, const std::string& property) {
    std::vector<std::uint32_t> values = cardinals(window, property);
    if (values.empty()) return std::nullopt;
    return values.front();
}

std::vector<xcb_window_t> X11Session::managed_windows() {
    std::vector<std::uint32_t> ids = cardinals(root_, "_NET_CLIENT_LIST");
    return {ids.begin(), ids.end()};
}

bool X11Session::is_iconic(xcb_window_t window) {
    const std::vector<std::uint32_t> state = cardinals(window, "_NET_WM_STATE");
    const xcb_atom_t hidden = atom("_NET_WM_STATE_HIDDEN");
    return std::find(state.begin(), state.end(), hidden) != state.end() || cardinal(window, "WM_STATE") == 3u;
}

int X11Session::desktop_count() {
    return static_cast<int>(cardinal(root_, "_NET_NUMBER_OF_DESKTOPS").value_or(0));
}

std::uint32_t X11Session::current_desktop() {
    return cardinal(root_, "_NET_CURRENT_DESKTOP").value_or(0);
}

std::pair<int, int> X11Session::root_size() {
    XPtr<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, root_), nullptr));
    if (!g) fail("cannot read the root window");
    return {g->width, g->height};
}

void X11Session::set_screen_size(int width, int height) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    const std::string mode = w + "x" + h + "_krv";
    if (root_size() == std::pair{width, height}) return;
    // The mode may exist from an earlier change; then these two fail harmlessly.
    run({"xrandr", "--newmode", mode, "0", w, w, w, w, h, h, h, h});
    run({"xrandr", "--addmode", "screen", mode});
    const CommandResult set = run({"xrandr", "--output", "screen", "--mode", mode});
    if (set.exit_code != 0) fail("xrandr --mode " + mode + ": " + set.output);
    if (!wait_for([&] { return root_size() == std::pair{width, height}; }))
        fail("the screen did not change size");
}

void X11Session::set_desktop_count(int count) {
    const CommandResult r = run({"wmctrl", "-n", std::to_string(count)});
    if (r.exit_code != 0) fail("wmctrl -n: " + r.output);
    if (!wait_for([&] { return desktop_count() == count; }))
        fail("the window manager kept its desktop count");
}

TestClient& X11Session::client() {
    if (!client_) client_ = std::make_unique<TestClient>(*this);
    return *client_;
}

// ---- TestClient ----

TestClient::TestClient(X11Session& session) : session_(session) {
    child_ = &session.start({test_client_path()});
    const std::optional<std::string> ready = read_line(Clock::now() + std::chrono::seconds(30));
    if (!ready || ready->rfind("ready ", 0) != 0) fail("the test client did not start");
    pid_ = std::stoi(ready->substr(6));
    std::error_code error;
    image_path_ = std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error).string();
}

TestClient::~TestClient() {
    if (child_) child_->stop();
}

std::optional<std::string> TestClient::read_line(Clock::time_point deadline) {
    for (;;) {
        if (const std::size_t nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        if (!wait_readable(child_->stdout_fd(), deadline)) return std::nullopt;
        char buf[4096];
        const ssize_t n = ::read(child_->stdout_fd(), buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string TestClient::field(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string TestClient::command(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(child_->stdin_fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        fail("cannot write to the test client");
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::optional<std::string> answer = read_line(deadline);
        if (!answer) fail("the test client did not answer \"" + line + "\"");
        if (answer->rfind("ok", 0) == 0) return answer->size() > 3 ? answer->substr(3) : std::string();
        if (answer->rfind("error", 0) == 0) fail("test client: " + *answer);
        events_.push_back(*answer);
    }
}

std::uint32_t TestClient::open(const ClientWindow& desc) {
    const std::string line =
        "open\t" + field(desc.title) + "\t" + field(desc.class_name) + "\t" + std::to_string(desc.x) + "\t" +
        std::to_string(desc.y) + "\t" + std::to_string(desc.width) + "\t" + std::to_string(desc.height) +
        "\t" + std::to_string(desc.owner) + "\t" + desc.pid + (desc.legacy_name ? "\tlegacy" : "") +
        (desc.machine.empty() ? "" : "\tmachine=" + field(desc.machine));
    const auto window = static_cast<std::uint32_t>(std::stoul(command(line)));
    session_.watch(window);
    const std::uint32_t desktop = session_.current_desktop();
    auto managed = [&] {
        const std::vector<xcb_window_t> list = session_.managed_windows();
        return std::find(list.begin(), list.end(), window) != list.end() &&
               session_.cardinals(window, "_NET_FRAME_EXTENTS").size() == 4 &&
               session_.cardinal(window, "WM_STATE") == 1u &&
               session_.cardinal(window, "_NET_WM_DESKTOP") == desktop;
    };
    if (!session_.wait_for(managed))
        fail("the window manager did not manage window " + std::to_string(window));
    return window;
}

void TestClient::set_title(std::uint32_t window, const std::string& title, bool legacy) {
    command("title\t" + std::to_string(window) + "\t" + field(title) + (legacy ? "\tlegacy" : ""));
}

void TestClient::minimize(std::uint32_t window) {
    command("minimize\t" + std::to_string(window));
    if (!session_.wait_for([&] { return session_.is_iconic(window); })) fail("the window did not minimise");
}

void TestClient::close(std::uint32_t window) {
    command("close\t" + std::to_string(window));
    auto gone = [&] {
        const std::vector<xcb_window_t> list = session_.managed_windows();
        return std::find(list.begin(), list.end(), window) == list.end();
    };
    if (!session_.wait_for(gone)) fail("the window manager still lists a closed window");
}

std::optional<std::string> TestClient::next_event(std::chrono::milliseconds patience) {
    if (!events_.empty()) {
        std::string e = events_.front();
        events_.pop_front();
        return e;
    }
    const auto deadline = Clock::now() + patience;
    for (;;) {
        std::optional<std::string> line = read_line(deadline);
        if (!line || line->rfind("key ", 0) == 0 || line->rfind("focus ", 0) == 0) return line;
    }
}

std::string test_client_path() {
    return KRV_TEST_CLIENT_PATH;
}

}  // namespace krv::test::x11
