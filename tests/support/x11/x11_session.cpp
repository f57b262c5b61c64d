// The private X session (Xvfb, openbox, trayer) and the test client driven over its pipes.
#include "support/x11/x11_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "support/line_fields.h"
#include "support/wait.h"
#include "support/x11/xcb_reply.h"

// Runs a private X server with a window manager and a tray as child processes, then watches and
// drives them over one xcb connection. The start order matters: Xvfb reports the display number
// that the connection and the environment of later programs need, and openbox must run before the
// tray panel can be placed. Start-up steps wait for a visible sign of readiness through wait_for,
// which checks a condition again whenever the connection brings events. Children are kept in start
// order and stopped from the newest back. The test client is one more child: it answers commands
// line by line over pipes, and event lines met while waiting for an answer are queued for
// next_event.
extern char** environ;

namespace krv::test::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// Set on the root window by the command openbox runs once its start-up is complete.
constexpr const char* kRunningProperty = "_KRV_WINDOW_MANAGER_RUNNING";

// Throws std::runtime_error, the type krv_desktop catches around a command, so a failure there
// becomes one "error" line and the desktop stays up.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("X11Session: " + what);
}

// Clamped at 0 because poll takes a negative timeout as "wait for ever": a deadline 3 ms in the
// past must give 0, not -3.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// The deadline is a point in time and the time left is computed anew on each turn, so a signal
// that interrupts poll does not lengthen the wait.
bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
    pollfd pfd{fd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&pfd, 1, remaining_ms(deadline));
        // A hang-up also makes poll return more than 0, so true can mean that the other end
        // closed; the caller learns which from read returning 0.
        if (n >= 0) return n > 0;
        if (errno != EINTR) return false;
    }
}

namespace {

// Close-on-exec keeps these ends out of programs started later. A stray copy of a write end in
// another child would keep the reader from seeing the end of the stream. The copies spawn makes
// with dup2 lose the flag and so reach the program.
void make_pipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) fail(std::string("pipe: ") + std::strerror(errno));
}

// Returns when the last copy of the write end is closed, so a process the program left behind with
// that descriptor prolongs the read. On a read error it returns what has arrived so far.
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

// Follows the shell's convention: exit(3) gives 3, an end by SIGKILL (9) gives 137 and one by
// SIGTERM (15) gives 143.
int exit_code(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The text of a STRING or UTF8_STRING property reply; empty when it has none.
std::string text_of(const xcb_get_property_reply_t* r) {
    // A property that is not set comes back with format 0, so it gives an empty text just as a
    // failed request does. NUL bytes inside the value are kept, which tray_icon needs to split
    // WM_CLASS.
    if (!r || r->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r)),
                       static_cast<std::size_t>(xcb_get_property_value_length(r)));
}

}  // namespace

// Returns the pid, which the caller must reap. The pointer arrays are built before the fork and
// borrow the strings of argv and env, which outlive it. A program that cannot be executed is not
// reported here: the child then ends with code 127.
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const SpawnIo& io) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // execvpe finds the end of both arrays by their null pointer.
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Taken before the fork so that the child can compare it with its own view of its parent.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) fail(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died between fork and prctl, and then the death signal would not
        // come any more. A changed parent pid reveals that, and the child ends at once.
        if (::getppid() != parent) ::_exit(127);
        ::setpgid(0, 0);  // a terminal's Ctrl+C goes to the test, which stops us in order
        // A program starts with the signal handling a program expects, whatever its parent blocked
        // or ignored (krv_desktop reads its ending signals from a descriptor).
        sigset_t none;
        // The signal mask and ignored signals survive exec, unlike handlers, so they have to be
        // undone here.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        // Ending with 127 is better than running the program in a folder it was not meant for.
        if (io.workdir && ::chdir(io.workdir) != 0) ::_exit(127);
        ::dup2(io.stdin_fd >= 0 ? io.stdin_fd : devnull, 0);
        // Output and errors share one descriptor, so they arrive interleaved as written. With -1
        // the program keeps the parent's own.
        if (io.stdout_fd >= 0) {
            ::dup2(io.stdout_fd, 1);
            ::dup2(io.stdout_fd, 2);
        }
        // The program finds this descriptor as number 3, which is what "-displayfd 3" tells Xvfb.
        if (io.extra_fd >= 0) {
            // dup2 of a descriptor onto itself does nothing and would leave close-on-exec set, so
            // for 3 the flag is cleared by hand.
            if (io.extra_fd == 3) {
                ::fcntl(3, F_SETFD, 0);
            } else {
                ::dup2(io.extra_fd, 3);
            }
        }
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    // This is the parent's copy; the child uses its own.
    if (devnull >= 0) ::close(devnull);
    return pid;
}

// The X geometry form: left 10, top 20, width 300, height 200 prints as 300x200+10+20.
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << r.width << "x" << r.height << "+" << r.left << "+" << r.top;
}

// ---- Child ----

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_(std::exchange(other.stdin_, -1)),
      stdout_(std::exchange(other.stdout_, -1)) {}

// The process held so far is stopped first, which can block for seconds if it ignores SIGTERM. The
// source is left with -1 everywhere, so its destructor has nothing to stop or close.
Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, -1);
        stdin_ = std::exchange(other.stdin_, -1);
        stdout_ = std::exchange(other.stdout_, -1);
    }
    return *this;
}

// Nothing happens after an earlier stop() or a move, since the pid and both descriptors are -1 by
// then.
Child::~Child() {
    stop();
}

// Returns the raw waitpid status, not an exit code, and -1 when there is no process. The pid is
// forgotten once reaped, because the system may give the number to another process that a later
// kill would hit.
int Child::wait() {
    if (pid_ < 0) return -1;
    int status = -1;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

// Empty both when no process is held and when it still runs at the deadline. A patience of 0 just
// asks, as krv_desktop does once its pidfd has fired. On success the process is reaped, so a
// second call returns nothing.
std::optional<int> Child::wait_for_exit(std::chrono::milliseconds patience) {
    if (pid_ < 0) return std::nullopt;
    const auto until = Clock::now() + patience;
    // A pidfd becomes readable when the process ends; without one, ask waitpid until the deadline.
    if (const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)); pidfd >= 0) {
        const bool ended = wait_readable(pidfd, until);
        ::close(pidfd);
        if (!ended) return std::nullopt;
        // The process has ended, so this wait() only collects its status and does not block.
        return exit_code(wait());
    }
    int status = 0;
    // waitpid reaps the process here itself, so the pid is cleared without calling wait().
    if (!wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, until)) return std::nullopt;
    pid_ = -1;
    return exit_code(status);
}

// The pipes are closed first, so a child that reads its input sees the end of it; the test client
// leaves on that alone. SIGTERM follows, and SIGKILL if needed. Returns the raw status, or -1 when
// nothing was running.
int Child::stop() {
    if (stdin_ >= 0) ::close(std::exchange(stdin_, -1));
    if (stdout_ >= 0) ::close(std::exchange(stdout_, -1));
    if (pid_ < 0) return -1;
    // A pidfd becomes readable when the process ends: wait on it instead of polling waitpid.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    ::kill(pid_, SIGTERM);
    if (pidfd >= 0) {
        // Five seconds to end in order; SIGKILL cannot be ignored, so the wait() below returns
        // even for a child that disregards SIGTERM.
        if (!wait_readable(pidfd, Clock::now() + std::chrono::seconds(5))) ::kill(pid_, SIGKILL);
        ::close(pidfd);
    } else {
        ::kill(pid_, SIGKILL);
    }
    return wait();
}

// ---- X11Session ----

X11Session::X11Session(SessionOptions options) {
    // The folder comes first: environment() names it, and the logs and openbox's configuration are
    // written into it.
    runtime_.emplace(ScratchDir::Enter::kNo, "krv-x11-session-");
    runtime_dir_ = runtime_->path().string();
    // Qt refuses an XDG_RUNTIME_DIR that others can read.
    std::filesystem::permissions(runtime_dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    // A constructor that throws does not get its destructor run, so whatever has been started by
    // then is stopped here before the exception goes on.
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

// The order matters. The test client goes first, since it points to an entry of children_; then
// our connection, before its server ends; then the children from the newest back, so Xvfb, started
// first, goes last. The folder is removed once nobody writes logs into it. A second call finds
// nothing left to do.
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
    runtime_.reset();
}

// A copy of our own environment with the variables that tie a program to a desktop taken out.
// DBUS_SESSION_BUS_ADDRESS and WAYLAND_DISPLAY get no replacement, so that programs do not reach
// the session the tests are run from.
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
    // Xvfb itself is started before a display number is known; DISPLAY is then left out rather
    // than set empty.
    if (!display_.empty()) env.push_back("DISPLAY=" + display_);
    env.push_back("XDG_RUNTIME_DIR=" + runtime_dir_);
    env.push_back("QT_QPA_PLATFORM=xcb");
    return env;
}

void X11Session::start_xvfb(const SessionOptions& options) {
    int fds[2];
    make_pipe(fds);
    // A width of 1920 and a height of 1080 give "1920x1080x24". capture() relies on a depth whose
    // pixels are stored in 32 bits.
    const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    SpawnIo io;
    io.extra_fd = fds[1];
    const int pid = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                          environment(), io);
    ::close(fds[1]);
    // Handed to children_ before the waiting starts, so that stop() ends Xvfb if a step below
    // throws. The read end goes along as the child's output, and Child closes it.
    children_.emplace_back(pid, -1, fds[0]);
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // The number may arrive in pieces; it is complete only with its newline, otherwise display 12
    // could be taken for 1.
    while (number.find('\n') == std::string::npos) {
        if (!wait_readable(fds[0], deadline)) fail("Xvfb did not report a display");
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        // Our copy of the write end is closed, so a read of 0 means that Xvfb is gone, and the
        // failure shows without waiting out the 30 seconds.
        if (n <= 0) fail("Xvfb ended before reporting a display");
        number.append(buf, static_cast<std::size_t>(n));
    }
    // "7\n" becomes ":7".
    display_ = ":" + number.substr(0, number.find('\n'));
}

// xcb_connect returns an object even when it fails, so the error has to be asked for, and stop()
// still disconnects it.
void X11Session::connect() {
    conn_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(conn_)) fail("cannot connect to " + display_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    // Substructure events tell of top-level windows: created, reparented (a tray icon docking),
    // mapped, moved and resized (their frames), destroyed.
    const std::uint32_t mask =
        XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // These events are what wakes wait_for. Without them, conditions on the window list, the tray
    // or the screen size would be looked at again only at the deadline.
    xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
}

void X11Session::start_window_manager() {
    // The stock configuration without the iconify animation, which moves a frame for a while after
    // the window is already minimised and makes its rectangle a moving target.
    std::vector<std::string> argv = {"openbox", "--sm-disable"};
    // Without the stock file openbox gets no --config-file and looks for its configuration itself.
    if (std::ifstream stock("/etc/xdg/openbox/rc.xml"); stock) {
        std::string rc((std::istreambuf_iterator<char>(stock)), std::istreambuf_iterator<char>());
        const std::string on = "<animateIconify>yes</animateIconify>";
        if (const std::size_t at = rc.find(on); at != std::string::npos) {
            rc.replace(at, on.size(), "<animateIconify>no</animateIconify>");
        }
        const std::string path = runtime_dir_ + "/openbox-rc.xml";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before openbox starts.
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
    start(argv, {.output = Output::kLog});
    const xcb_atom_t running = atom(kRunningProperty);
    // An unset property comes back with type XCB_NONE. Setting it sends a property event for the
    // root, which wakes the wait.
    auto ready = [&] {
        const auto r = take_reply(xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, root_, running, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
        return r && r->type != XCB_NONE;
    };
    if (!wait_for(ready, std::chrono::seconds(30)))
        fail("openbox did not start; its output:\n" + log("openbox"));
}

// Runs after the window manager is up, because the last wait needs a managed panel. Two signs are
// awaited in turn: the tray owns its selection, then its panel is in the corner.
void X11Session::start_tray() {
    start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
           "--SetDockType", "true", "--SetPartialStrut", "true"},
          {.output = Output::kLog});
    const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
    // Icons dock once the tray owns the selection; it announces that with a MANAGER message to the
    // root (structure events).
    auto owned = [&] {
        const auto r = take_reply(
            xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, selection), nullptr));
        return r && r->owner != XCB_NONE;
    };
    if (!wait_for(owned, std::chrono::seconds(30)))
        fail("trayer did not take the tray selection; its output:\n" + log("trayer"));
    // trayer takes the selection before its panel is managed, and openbox lists the panel where it
    // places a new window, in the middle of the screen, before trayer's move to its corner arrives. An
    // icon that docks in between is viewable in the middle; a click aimed at it there lands on the bare
    // desktop once the panel has moved, and openbox's right-click menu takes the pointer. The tray is
    // ready once its panel sits at the top right; icons that dock later only widen it leftwards.
    const auto [width, height] = root_size();
    // On a screen 1920 wide, a panel 200 wide counts once its left edge is at 1720, as 1720 + 200
    // = 1920, with its top at 0. The height test rules out a window as tall as the screen, which
    // would also touch that corner.
    auto placed = [&] {
        const std::vector<xcb_window_t> windows = tray_windows();
        return std::any_of(windows.begin(), windows.end(), [&](xcb_window_t w) {
            const std::optional<Rect> f = frame(w);
            return f && f->top == 0 && f->left + f->width == width && f->height < height;
        });
    };
    if (!wait_for(placed, std::chrono::seconds(30)))
        fail("trayer's panel did not reach the top right corner; its output:\n" + log("trayer"));
}

// Runs a program to its end and returns its output and errors together. The output is read before
// the process is reaped: a program that fills the pipe would otherwise block while we wait for it
// to end.
CommandResult X11Session::run(const std::vector<std::string>& argv) const {
    int fds[2];
    make_pipe(fds);
    SpawnIo io;
    io.stdout_fd = fds[1];
    // Held by a local Child and not added to children_, so the process is stopped if something
    // throws before the wait.
    Child child(spawn(argv, environment(), io), -1, -1);
    ::close(fds[1]);
    CommandResult result;
    result.output = read_all(fds[0]);
    ::close(fds[0]);
    const int status = child.wait();
    // An end by a signal gives -1 here, unlike the 128 + signal of Child::wait_for_exit.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Starts a program that stays until stop(). Its input is a pipe whose write end the Child keeps,
// so a program reading it waits instead of seeing the end at once.
Child& X11Session::start(const std::vector<std::string>& argv, const StartOptions& options) {
    int in[2];
    make_pipe(in);
    int out[2] = {-1, -1};
    SpawnIo io;
    io.stdin_fd = in[0];
    // Only a pointer into options is kept, which is enough as spawn returns before options goes
    // away.
    if (!options.workdir.empty()) io.workdir = options.workdir.c_str();
    switch (options.output) {
        case Output::kPipe:
            make_pipe(out);
            io.stdout_fd = out[1];
            break;
        case Output::kOurStderr:
            // Borrowed, not opened here, which is why it is left out when the descriptor is closed
            // below.
            io.stdout_fd = STDERR_FILENO;
            break;
        case Output::kLog: {
            // Named after the program's file name: "/usr/bin/trayer" writes to "trayer.log", which
            // log("trayer") reads. Programs with the same file name share a log, and O_APPEND puts
            // the later output after the earlier.
            const std::string path =
                runtime_dir_ + "/" + std::filesystem::path(argv.at(0)).filename().string() + ".log";
            io.stdout_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (io.stdout_fd < 0) fail("cannot open " + path + ": " + std::strerror(errno));
            break;
        }
    }
    const int pid = spawn(argv, environment(), io);
    ::close(in[0]);
    // The child has its own copy. For a pipe this also matters for reading: the end of the output
    // is seen only when no write end is left open here.
    if (options.output != Output::kOurStderr) ::close(io.stdout_fd);
    // TestClient keeps a pointer to the returned entry while more programs start, so children_
    // must be a container that does not move its elements when it grows.
    children_.emplace_back(pid, in[1], out[0]);
    return children_.back();
}

// A missing log gives an empty text, so the messages built from it can be made even if the program
// wrote nothing.
std::string X11Session::log(const std::string& program) const {
    std::ifstream in(runtime_dir_ + "/" + program + ".log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates the atom if it does not exist yet, so a name can be looked up before any client has used
// it.
xcb_atom_t X11Session::atom(const std::string& name) {
    const auto r = take_reply(xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    return r ? r->atom : XCB_NONE;
}

// The checked request waits for the server's verdict; false means the window no longer exists. The
// mask replaces our earlier one for that window, so a call on the root would drop the substructure
// events connect() asked for.
bool X11Session::watch(xcb_window_t window) {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    const auto error = take_reply(xcb_request_check(
        conn_, xcb_change_window_attributes_checked(conn_, window, XCB_CW_EVENT_MASK, &mask)));
    return !error;
}

// From here on drawing in the window sends events on our connection, which wake wait_for and reach
// its `seen` callback. False when the server refuses, as for a window that is gone.
bool X11Session::watch_painting(xcb_window_t window) {
    if (!damage_ready_) {
        // The extension refuses every request until its version has been asked.
        const auto version = take_reply(xcb_damage_query_version_reply(
            conn_, xcb_damage_query_version(conn_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr));
        if (!version) fail("the X server has no Damage extension");
        damage_ready_ = true;
    }
    // Raw rectangles: an event for every drawing, without having to acknowledge the damage.
    const xcb_damage_damage_t damage = xcb_generate_id(conn_);
    const auto error = take_reply(xcb_request_check(
        conn_, xcb_damage_create_checked(conn_, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES)));
    return !error;
}

bool X11Session::wait_for(const std::function<bool()>& done, std::chrono::milliseconds patience) {
    return wait_for(done, {}, patience);
}

// Checks `done` at once, then again after each batch of events, and one last time at the deadline,
// so even a patience of 0 checks it. `done` may itself ask the server; it must not count on
// events, which are consumed here and shown only to `seen`. Returns false on a timeout and throws
// when the connection breaks.
bool X11Session::wait_for(const std::function<bool()>& done, const EventSeen& seen,
                          std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        if (done()) return true;
        // Events that came with the last reply may be newer than the answer: look again first.
        bool queued = false;
        // Takes only what xcb has already read from the socket. Poll below cannot see those
        // events, so skipping them could mean sleeping through the very change awaited.
        while (XcbReply<xcb_generic_event_t> e{xcb_poll_for_queued_event(conn_)}) {
            if (seen) seen(*e);
            queued = true;
        }
        if (queued) continue;
        if (Clock::now() >= deadline) return done();
        // Poll does not send anything: a request still in xcb's buffer would leave us waiting for
        // its effect.
        xcb_flush(conn_);
        if (wait_readable(xcb_get_file_descriptor(conn_), deadline)) {
            while (XcbReply<xcb_generic_event_t> e{xcb_poll_for_event(conn_)}) {
                if (seen) seen(*e);
            }
        }
        // A broken connection keeps its descriptor readable, so without this test the loop would
        // spin until the deadline.
        if (xcb_connection_has_error(conn_)) fail("the X connection broke");
    }
}

// Tells whether the client behind the window still handles its messages. If ping 1 timed out and
// its answer arrives during ping 2, the number 1 does not match and is passed over.
bool X11Session::ping(xcb_window_t window, std::chrono::milliseconds patience) {
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t net_wm_ping = atom("_NET_WM_PING");
    // The client sends the message back to the root, where our structure events see it; the
    // number tells this ping's answer from an earlier one.
    const std::uint32_t stamp = ++pings_;
    const xcb_client_message_event_t message =
        client_message(window, protocols, {net_wm_ping, stamp, window});
    // With no event mask the message goes to the client that created the window, whatever events
    // it has selected.
    xcb_send_event(conn_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    bool answered = false;
    const auto answer = [&](const xcb_generic_event_t& e) {
        // The top bit marks an event sent by another client, as this answer is, so it is masked
        // off before comparing.
        if ((e.response_type & 0x7F) != XCB_CLIENT_MESSAGE) return;
        const auto& m = reinterpret_cast<const xcb_client_message_event_t&>(e);
        // Once true it stays true, as more messages may follow in the same batch.
        answered = answered || (m.type == protocols && m.data.data32[0] == net_wm_ping &&
                                m.data.data32[1] == stamp && m.data.data32[2] == window);
    };
    return wait_for([&] { return answered; }, answer, patience);
}

// All 32-bit values of a property, whatever its type, so it serves atoms and window ids too. Empty
// when the property is missing, has another format or the window is gone.
std::vector<std::uint32_t> X11Session::cardinals(xcb_window_t window, const std::string& property) {
    const auto r = take_reply(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
        nullptr));
    if (!r || r->format != 32) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    // The length is in bytes: the four frame extents are 16 bytes, hence 4 values.
    return {data, data + xcb_get_property_value_length(r.get()) / 4};
}

// Nothing when the property is missing, which keeps that apart from a value of 0.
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
    // Either sign is enough: the window manager's hidden state, or a WM_STATE of 3, IconicState in
    // the ICCCM.
    return std::find(state.begin(), state.end(), hidden) != state.end() || cardinal(window, "WM_STATE") == 3u;
}

int X11Session::desktop_count() {
    return static_cast<int>(cardinal(root_, "_NET_NUMBER_OF_DESKTOPS").value_or(0));
}

std::uint32_t X11Session::current_desktop() {
    return cardinal(root_, "_NET_CURRENT_DESKTOP").value_or(0);
}

// Asked from the server each time, since the size in the connection's setup data dates from
// connecting and would miss set_screen_size.
std::pair<int, int> X11Session::root_size() {
    const auto g = take_reply(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, root_), nullptr));
    if (!g) fail("cannot read the root window");
    return {g->width, g->height};
}

// The first viewable window in the window manager's list whose title is exactly `title`; minimised
// windows are passed over because they are not mapped.
std::optional<xcb_window_t> X11Session::find_window(const std::string& title) {
    const xcb_atom_t net_wm_name = atom("_NET_WM_NAME");
    const std::vector<xcb_window_t> windows = managed_windows();
    // All questions first, then the answers: one wait for the server, however many windows there are.
    struct Asked {
        xcb_get_property_cookie_t net_name;
        xcb_get_property_cookie_t name;
        xcb_get_window_attributes_cookie_t attributes;
    };
    std::vector<Asked> asked;
    asked.reserve(windows.size());
    for (const xcb_window_t w : windows) {
        // The length counts 4-byte units, so up to 4096 bytes of a title are fetched.
        asked.push_back({xcb_get_property(conn_, 0, w, net_wm_name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                         xcb_get_property(conn_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                         xcb_get_window_attributes(conn_, w)});
    }
    std::optional<xcb_window_t> found;
    // The loop goes on after a match, because every question sent needs its reply collected; the
    // others would stay in xcb's memory.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto net_name = take_reply(xcb_get_property_reply(conn_, asked[i].net_name, nullptr));
        const auto name = take_reply(xcb_get_property_reply(conn_, asked[i].name, nullptr));
        const auto attributes =
            take_reply(xcb_get_window_attributes_reply(conn_, asked[i].attributes, nullptr));
        // _NET_WM_NAME wins whenever it is set, even if empty. WM_NAME is compared by its raw
        // bytes, so for a legacy window a title outside ASCII does not equal its UTF-8 form.
        const std::string text =
            net_name && net_name->type != XCB_NONE ? text_of(net_name.get()) : text_of(name.get());
        if (!found && text == title && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            found = windows[i];
    }
    return found;
}

// The window without its decorations, in root coordinates. Translating its origin works under any
// depth of parents, whereas the position in its geometry is relative to the window manager's
// frame.
std::optional<Rect> X11Session::contents(xcb_window_t window) {
    const auto at = take_reply(xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, window, root_, 0, 0), nullptr));
    const auto geometry = take_reply(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr));
    if (!at || !geometry) return std::nullopt;
    return Rect{at->dst_x, at->dst_y, geometry->width, geometry->height};
}

std::optional<Rect> X11Session::frame(xcb_window_t window) {
    const std::optional<Rect> inner = contents(window);
    if (!inner) return std::nullopt;
    // left, right, top, bottom
    std::vector<std::uint32_t> e = cardinals(window, "_NET_FRAME_EXTENTS");
    // A missing property becomes four zeros, and the frame then equals the contents, as for an
    // undecorated window.
    e.resize(4, 0);
    const int left = static_cast<int>(e[0]);
    const int right = static_cast<int>(e[1]);
    const int top = static_cast<int>(e[2]);
    const int bottom = static_cast<int>(e[3]);
    // Contents of 300x200+101+120 with extents 1, 1, 20, 1 give 302x221+100+100.
    return Rect{inner->left - left, inner->top - top, inner->width + left + right,
                inner->height + top + bottom};
}

// Reads the window's pixels as 0xRRGGBB. The window must be viewable, or the server refuses the
// image; that, a vanished window and an unsupported pixel format all throw.
Picture X11Session::capture(xcb_window_t window) {
    const auto geometry = take_reply(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr));
    if (!geometry) fail("capture: window " + std::to_string(window) + " is gone");
    const auto image = take_reply(xcb_get_image_reply(
        conn_,
        xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u),
        nullptr));
    if (!image) fail("capture: window " + std::to_string(window) + " cannot be read (not viewable?)");
    // The pixel layout of the window's depth and the colour masks of its visual.
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    // Depth and storage differ: a pixel of depth 24 is commonly stored in 32 bits, and the step
    // from pixel to pixel depends on the latter.
    int bits_per_pixel = 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == image->depth) bits_per_pixel = f.data->bits_per_pixel;
    }
    const xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(xcb_setup_roots_iterator(setup).data); d.rem && !visual;
         xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == image->visual) visual = v.data;
        }
    }
    if (bits_per_pixel != 32 || !visual || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        fail("capture: a pixel format other than 32-bit true colour (least significant byte first)");
    // Scales a channel of any width to 0..255. Mask 0xff0000 on 0x804020 gives 0x80 = 128, and 128
    // * 255 / 255 = 128; a full 5-bit channel gives 31 * 255 / 31 = 255. The mask must not be 0.
    const auto channel = [](std::uint32_t value, std::uint32_t mask) {
        const int shift = std::countr_zero(mask);
        return ((value & mask) >> shift) * 255u / (mask >> shift);
    };
    Picture picture{geometry->width, geometry->height, {}};
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
    const auto* data = xcb_get_image_data(image.get());
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        std::uint32_t value;
        // At 32 bits a pixel, rows end on a 4-byte boundary without padding, so pixel i starts at
        // byte i * 4 across the whole image.
        std::memcpy(&value, data + i * 4, 4);
        picture.pixels[i] = (channel(value, visual->red_mask) << 16) |
                            (channel(value, visual->green_mask) << 8) | channel(value, visual->blue_mask);
    }
    return picture;
}

// The selection's owner and the managed windows of the same client; empty while no tray runs. The
// owner is put in first, as it need not be a managed window.
std::vector<xcb_window_t> X11Session::tray_windows() {
    const auto owner = take_reply(xcb_get_selection_owner_reply(
        conn_, xcb_get_selection_owner(conn_, atom("_NET_SYSTEM_TRAY_S0")), nullptr));
    if (!owner || owner->owner == XCB_NONE) return {};
    // Window ids carry their client's resource base: the tray's own top-level windows are those
    // with the base of the selection's owner.
    const std::uint32_t client_bits = ~xcb_get_setup(conn_)->resource_id_mask;
    std::vector<xcb_window_t> windows = {owner->owner};
    for (const xcb_window_t w : managed_windows()) {
        // With an id mask of 0x1fffff, windows 0xa00003 and 0xa00010 both keep 0xa00000 and so
        // belong to one client. The owner is skipped here because it is already in the list.
        if ((w & client_bits) == (owner->owner & client_bits) && w != owner->owner) windows.push_back(w);
    }
    return windows;
}

// Searches the trees below the tray's windows level by level, since a docked icon may be nested at
// any depth. The questions for a whole level are sent together, so a level costs about one wait.
// Nothing is returned until the icon can be watched and is viewable.
std::optional<xcb_window_t> X11Session::tray_icon(const std::string& instance) {
    std::vector<xcb_window_t> level = tray_windows();
    std::optional<xcb_window_t> icon;
    while (!level.empty() && !icon) {
        std::vector<xcb_query_tree_cookie_t> trees;
        std::vector<xcb_get_property_cookie_t> classes;
        for (const xcb_window_t w : level) {
            trees.push_back(xcb_query_tree(conn_, w));
            classes.push_back(xcb_get_property(conn_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
        }
        std::vector<xcb_window_t> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            const auto tree = take_reply(xcb_query_tree_reply(conn_, trees[i], nullptr));
            const auto wm_class = take_reply(xcb_get_property_reply(conn_, classes[i], nullptr));
            // WM_CLASS is the instance and the class, each ended by a NUL.
            const std::string names = text_of(wm_class.get());
            // "korrivan\0Korrivan\0" is cut at the first NUL and compared as "korrivan". No early
            // exit follows a match, so that the replies already asked for are still collected.
            if (!icon && !names.empty() && names.substr(0, names.find('\0')) == instance) icon = level[i];
            // A window that vanished since the last level has no tree; its branch is dropped and
            // the search goes on.
            if (tree) {
                const xcb_window_t* children = xcb_query_tree_children(tree.get());
                next.insert(next.end(), children, children + xcb_query_tree_children_length(tree.get()));
            }
        }
        level = std::move(next);
    }
    if (!icon || !watch(*icon)) return std::nullopt;
    // Asked after watch(), so that a map that comes later wakes wait_for.
    const auto attributes =
        take_reply(xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, *icon), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    return icon;
}

// Waits until the point (x, y) of the window can be clicked and returns it in root coordinates.
// The position is worked out anew on each check, so the result belongs to the check that
// succeeded.
std::pair<int, int> X11Session::reachable_point(xcb_window_t window, int x, int y) {
    // A docked icon's panel grows and the window manager moves it only afterwards: the point counts
    // once the server would deliver a click there to the window.
    std::int16_t root_x = 0;
    std::int16_t root_y = 0;
    auto reaches = [&] {
        const auto at = take_reply(xcb_translate_coordinates_reply(
            conn_,
            xcb_translate_coordinates(conn_, window, root_, static_cast<std::int16_t>(x),
                                      static_cast<std::int16_t>(y)),
            nullptr));
        // Throws out of the wait, since a window that is gone will not become reachable.
        if (!at) fail("click: window " + std::to_string(window) + " is gone");
        root_x = at->dst_x;
        root_y = at->dst_y;
        const auto [width, height] = root_size();
        if (root_x < 0 || root_y < 0 || root_x >= width || root_y >= height) return false;
        // Down the tree of viewable windows that contain the point, as the server finds a click's window.
        for (xcb_window_t under = root_; under != XCB_NONE;) {
            // Reaching the window on the way down is enough; a child of its own at that point does
            // not count as covering it.
            if (under == window) return true;
            const auto child = take_reply(xcb_translate_coordinates_reply(
                conn_, xcb_translate_coordinates(conn_, root_, under, root_x, root_y), nullptr));
            // The reply names the child of `under` at that point. A click on an icon may pass from
            // the root to the panel and on to the icon. Ending at XCB_NONE without meeting the
            // window means that another one lies on top.
            under = child ? child->child : XCB_NONE;
        }
        return false;
    };
    if (!wait_for(reaches)) {
        fail("click: (" + std::to_string(x) + ", " + std::to_string(y) + ") of window " +
             std::to_string(window) + " stays covered or off the screen");
    }
    return {root_x, root_y};
}

// The input is faked at the server, so it takes the way of a real click: whichever window is under
// the pointer gets it. That is why the point is checked first and the pointer moved before the
// button goes down.
void X11Session::click(xcb_window_t window, int x, int y, int button) {
    const auto [root_x, root_y] = reachable_point(window, x, y);
    const auto detail = static_cast<std::uint8_t>(button);
    xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<std::int16_t>(root_x), static_cast<std::int16_t>(root_y), 0);
    xcb_test_fake_input(conn_, XCB_BUTTON_PRESS, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(conn_, XCB_BUTTON_RELEASE, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // A round trip: the server has handled the click when the reply comes.
    take_reply(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

// Adds a mode of the wanted size to Xvfb's output, named "screen", and switches to it. The mode
// gets a clock of 0, and its timings merely repeat the width and height.
void X11Session::set_screen_size(int width, int height) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    const std::string mode = w + "x" + h + "_krv";
    // Nothing to change, so the programs are not run.
    if (root_size() == std::pair{width, height}) return;
    // The mode may exist from an earlier change; then these two fail harmlessly.
    run({"xrandr", "--newmode", mode, "0", w, w, w, w, h, h, h, h});
    run({"xrandr", "--addmode", "screen", mode});
    const CommandResult set = run({"xrandr", "--output", "screen", "--mode", mode});
    if (set.exit_code != 0) fail("xrandr --mode " + mode + ": " + set.output);
    // The root window's new size is what the other methods read, so it is awaited even after
    // xrandr has succeeded.
    if (!wait_for([&] { return root_size() == std::pair{width, height}; }))
        fail("the screen did not change size");
}

void X11Session::set_desktop_count(int count) {
    const CommandResult r = run({"wmctrl", "-n", std::to_string(count)});
    if (r.exit_code != 0) fail("wmctrl -n: " + r.output);
    // wmctrl only passes the request on; the window manager carries it out later, so its own
    // property is the proof.
    if (!wait_for([&] { return desktop_count() == count; }))
        fail("the window manager kept its desktop count");
}

// The client starts at the first call and is shared by later ones until stop(), so tests that open
// no window do not pay for it.
TestClient& X11Session::client() {
    if (!client_) client_ = std::make_unique<TestClient>(*this);
    return *client_;
}

// ---- TestClient ----

TestClient::TestClient(X11Session& session) : session_(session) {
    child_ = &session.start({test_client_path()});
    const std::optional<std::string> ready = read_line(Clock::now() + std::chrono::seconds(30));
    // If this throws, the destructor does not run, but the process is in the session's children_
    // and is stopped with them.
    if (!ready || ready->rfind("ready ", 0) != 0) fail("the test client did not start");
    // "ready 4321" gives 4321, the number after the six characters of "ready ".
    pid_ = std::stoi(ready->substr(6));
    std::error_code error;
    // With an error code instead of an exception, a link that cannot be read leaves the path
    // empty.
    image_path_ = std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error).string();
}

TestClient::~TestClient() {
    if (child_) child_->stop();
}

// Returns one line without its newline. What follows stays in buffer_ for the next call: "ok
// 5\nfocus 7\nke" gives two lines and keeps "ke". Nothing on a timeout or when the client closed
// its output.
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

// Sends one line and returns the text after "ok ". The client answers in order and after a round
// trip, so the server has handled the request when this returns. Throws on an "error" answer or
// when none comes in 10 seconds, a limit shared by all lines read meanwhile.
std::string TestClient::command(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(child_->stdin_fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        fail("cannot write to the test client");
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::optional<std::string> answer = read_line(deadline);
        if (!answer) fail("the test client did not answer \"" + line + "\"");
        // "ok 41943041" gives "41943041"; a bare "ok" gives an empty text.
        if (answer->rfind("ok", 0) == 0) return answer->size() > 3 ? answer->substr(3) : std::string();
        if (answer->rfind("error", 0) == 0) fail("test client: " + *answer);
        // Neither answer nor error, so it is an event reported before the answer; it is kept in
        // order for next_event.
        events_.push_back(*answer);
    }
}

// Opens a window and returns its id once the window manager has finished with it. The fields are
// separated by tabs, so the free texts are escaped; an unescaped tab in a title would shift all
// the fields after it.
std::uint32_t TestClient::open(const ClientWindow& desc) {
    const std::string line =
        "open\t" + krv::test::escape_field(desc.title) + "\t" + krv::test::escape_field(desc.class_name) +
        "\t" + std::to_string(desc.x) + "\t" + std::to_string(desc.y) + "\t" + std::to_string(desc.width) +
        "\t" + std::to_string(desc.height) + "\t" + std::to_string(desc.owner) + "\t" + desc.pid +
        (desc.legacy_name ? "\tlegacy" : "") +
        (desc.machine.empty() ? "" : "\tmachine=" + krv::test::escape_field(desc.machine)) +
        (desc.step_width > 0 && desc.step_height > 0
             ? "\tsteps=" + std::to_string(desc.step_width) + "x" + std::to_string(desc.step_height)
             : "");
    const auto window = static_cast<std::uint32_t>(std::stoul(command(line)));
    // Watched before the first check below, so that a property set after that check wakes the
    // wait.
    session_.watch(window);
    const std::uint32_t desktop = session_.current_desktop();
    auto managed = [&] {
        const std::vector<xcb_window_t> list = session_.managed_windows();
        // Being listed is not enough, as the window manager sets these properties one after
        // another. Frame extents, a WM_STATE of 1 (NormalState) and the current desktop together
        // let a test use frame() or the desktop number right away.
        return std::find(list.begin(), list.end(), window) != list.end() &&
               session_.cardinals(window, "_NET_FRAME_EXTENTS").size() == 4 &&
               session_.cardinal(window, "WM_STATE") == 1u &&
               session_.cardinal(window, "_NET_WM_DESKTOP") == desktop;
    };
    if (!session_.wait_for(managed))
        fail("the window manager did not manage window " + std::to_string(window));
    return window;
}

// On return the server has the new title, but the window manager may not have reacted yet; a test
// that depends on that has to wait for it.
void TestClient::set_title(std::uint32_t window, const std::string& title, bool legacy) {
    command("title\t" + std::to_string(window) + "\t" + krv::test::escape_field(title) +
            (legacy ? "\tlegacy" : ""));
}

void TestClient::minimize(std::uint32_t window) {
    command("minimize\t" + std::to_string(window));
    // The client only sends a request to the root; the window manager minimises the window later,
    // so its state is awaited.
    if (!session_.wait_for([&] { return session_.is_iconic(window); })) fail("the window did not minimise");
}

void TestClient::close(std::uint32_t window) {
    command("close\t" + std::to_string(window));
    auto gone = [&] {
        const std::vector<xcb_window_t> list = session_.managed_windows();
        return std::find(list.begin(), list.end(), window) == list.end();
    };
    // The window itself is gone once the command is answered, but the window manager's list
    // follows later, and find_window goes by that list.
    if (!session_.wait_for(gone)) fail("the window manager still lists a closed window");
}

// Events queued by command() come first, as they are older than anything still in the pipe.
// Nothing is returned when none arrives in time or the client has ended.
std::optional<std::string> TestClient::next_event(std::chrono::milliseconds patience) {
    if (!events_.empty()) {
        std::string e = events_.front();
        events_.pop_front();
        return e;
    }
    const auto deadline = Clock::now() + patience;
    for (;;) {
        std::optional<std::string> line = read_line(deadline);
        // Lines that are neither key nor focus events are skipped without extending the deadline.
        if (!line || line->rfind("key ", 0) == 0 || line->rfind("focus ", 0) == 0) return line;
    }
}

std::string test_client_path() {
    return KRV_TEST_CLIENT_PATH;
}

}  // namespace krv::test::x11
