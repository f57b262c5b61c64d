// The private headless KWin session and the native test client driven over its pipes.
#include "support/kwin/kwin_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "support/line_fields.h"

// Runs a D-Bus daemon and a headless KWin inside a scratch runtime folder, starts programs in that
// session and drives the Wayland test client by lines of text. The bus comes first because its
// address goes into the environment of KWin and of everything started later; KWin then reports its
// X display through a FIFO. Long-running programs are kept in children_, which is emptied from the
// back on shutdown, before the folder goes. The test client is started on first use and answers
// each command with one line.
extern char** environ;

namespace krv::test::kwin {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("KWinSession: " + what);
}

}  // namespace

// Takes one line off `buffer`, reading more from `fd` as needed. What follows the newline stays in
// the buffer, so successive calls on one descriptor must pass the same one. Gives nothing at the
// deadline, at end of file or on a read error; an unfinished line is then left in the buffer.
std::optional<std::string> read_line(int fd, std::string& buffer, Clock::time_point deadline) {
    for (;;) {
        // The buffer is searched before waiting: one read may bring two lines, and the second
        // would otherwise wait for input that need not come.
        if (const std::size_t nl = buffer.find('\n'); nl != std::string::npos) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            return line;
        }
        if (!x11::wait_readable(fd, deadline)) return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

namespace {

void make_pipe(int fds[2]) {
    // Close-on-exec keeps other children from inheriting these ends. A stray copy of a write end
    // would hold back the end of file its reader waits for.
    if (::pipe2(fds, O_CLOEXEC) != 0) fail(std::string("pipe: ") + std::strerror(errno));
}

// Our environment without what names another session.
std::vector<std::string> clean_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Callers append their own values for several of these. The old entry has to go, as a
        // lookup commonly stops at the first match.
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "DBUS_SESSION_BUS_ADDRESS" ||
            name == "XDG_RUNTIME_DIR" || name == "XDG_CONFIG_HOME" || name == "QT_QPA_PLATFORM" ||
            name == "XDG_SESSION_TYPE" || name == "XDG_CURRENT_DESKTOP" || name == "QT_LOGGING_RULES" ||
            name == "XDG_DATA_DIRS" || name == "XDG_CACHE_HOME") {
            continue;
        }
        env.push_back(entry);
    }
    return env;
}

}  // namespace

KWinSession::KWinSession(SessionOptions options) : options_(options) {
    runtime_.emplace(ScratchDir::Enter::kNo, "krv-kwin-session-");
    runtime_dir_ = runtime_->path().string();
    // Qt and KWin refuse a runtime folder that others can read.
    std::filesystem::permissions(runtime_dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    // The XDG variables set further down point at these folders, so KWin keeps its settings and
    // cache out of the user's own.
    std::filesystem::create_directories(runtime_dir_ + "/config");
    std::filesystem::create_directories(runtime_dir_ + "/bin");
    std::filesystem::create_directories(runtime_dir_ + "/cache");
    std::filesystem::create_directories(runtime_dir_ + "/data/applications");
    // KWin reads the entries when a program first asks for a restricted interface, from a database it
    // builds then: written before it starts, they are in it.
    for (std::size_t i = 0; i < options_.trusted_programs.size(); ++i) {
        std::ofstream entry(runtime_dir_ + "/data/applications/krv-trusted-" + std::to_string(i) +
                            ".desktop");
        // X-KDE-Wayland-Interfaces names the restricted interface that KWin grants to the program
        // in Exec.
        entry << "[Desktop Entry]\nType=Application\nName=Trusted test program " << i
              << "\nExec=" << options_.trusted_programs[i]
              << "\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
    }
    try {
        // A copy without the packaged file's capabilities, under the name KWin's platform plugin wants.
        const std::string kwin = runtime_dir_ + "/bin/kwin_wayland";
        std::filesystem::copy_file("/usr/bin/kwin_wayland", kwin);
        std::filesystem::permissions(kwin, std::filesystem::perms::owner_all);

        // dbus-daemon --session --nofork --nopidfile --print-address=3
        int address_pipe[2];
        make_pipe(address_pipe);
        x11::SpawnIo io;
        io.extra_fd = address_pipe[1];
        std::vector<std::string> env = clean_environment();
        env.push_back("XDG_RUNTIME_DIR=" + runtime_dir_);
        // Our write end is closed straight after the spawn. If the daemon dies early, the read
        // below then meets end of file instead of waiting out its 30 seconds.
        children_.emplace_back(
            x11::spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}, env, io),
            -1, address_pipe[0]);
        ::close(address_pipe[1]);
        std::string buffer;
        const std::optional<std::string> address =
            read_line(address_pipe[0], buffer, Clock::now() + std::chrono::seconds(30));
        if (!address || address->empty()) fail("dbus-daemon did not print its address");
        bus_address_ = *address;

        env.push_back("XDG_CONFIG_HOME=" + runtime_dir_ + "/config");
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
        env.push_back("QT_LOGGING_RULES=kwin_scripting.debug=true");
        // The session's own data folder comes first, so the entries written above are found along
        // with the system's.
        env.push_back("XDG_DATA_DIRS=" + runtime_dir_ + "/data:/usr/local/share:/usr/share");
        env.push_back("XDG_CACHE_HOME=" + runtime_dir_ + "/cache");
        // Kept so that a restarted KWin gets the same bus, folders and settings.
        kwin_environment_ = env;
        start_kwin();
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the programs already
        // started are ended here.
        stop();
        throw;
    }
}

// Starts KWin and returns once Xwayland has a display. It serves the first start and each restart,
// so it must cope with what an earlier run left in the folder.
void KWinSession::start_kwin() {
    // KWin starts the reporter once Xwayland is up; the FIFO is open for writing here too, so that a
    // reporter that never comes leaves the read waiting instead of at end of file.
    const std::string ready = runtime_dir_ + "/ready";
    // After a restart the FIFO is already there, and mkfifo would fail on it.
    if (!std::filesystem::exists(ready) && ::mkfifo(ready.c_str(), 0600) != 0)
        fail(std::string("mkfifo: ") + std::strerror(errno));
    // Opening for reading alone would also block here until the reporter opened its end, before
    // KWin is even started.
    const int ready_fd = ::open(ready.c_str(), O_RDWR | O_CLOEXEC);
    if (ready_fd < 0) fail(std::string("open the FIFO: ") + std::strerror(errno));
    // A copy, so that KRV_READY does not pile up in the kept environment with each restart.
    std::vector<std::string> env = kwin_environment_;
    env.push_back("KRV_READY=" + ready);
    const std::string log = runtime_dir_ + "/kwin.log";
    x11::SpawnIo kwin_io;
    // Appending keeps the output from before a restart.
    kwin_io.stdout_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const std::string kwin = runtime_dir_ + "/bin/kwin_wayland";
    // The last argument is a command line for KWin to split: the single quotes hold the script
    // together as one argument of sh -c, and the shell there expands DISPLAY and KRV_READY.
    const int pid =
        x11::spawn({kwin, "--virtual", "--no-lockscreen", "--xwayland", "--width",
                    std::to_string(options_.width), "--height", std::to_string(options_.height), "--socket",
                    wayland_display_, "sh -c 'printf \"%s\\n\" \"$DISPLAY\" > \"$KRV_READY\"'"},
                   env, kwin_io);
    ::close(kwin_io.stdout_fd);
    // This pointer, like the references start() returns, needs elements of children_ to stay where
    // they are when more are added.
    kwin_ = &children_.emplace_back(pid, -1, -1);
    std::string buffer;
    const std::optional<std::string> display =
        read_line(ready_fd, buffer, Clock::now() + std::chrono::seconds(60));
    ::close(ready_fd);
    if (!display || display->empty()) fail("KWin did not start; its output:\n" + kwin_log());
    x_display_ = *display;
}

// Replaces KWin but keeps the bus, the folder and the Wayland socket name. The stopped entry stays
// in children_ and is stopped once more at shutdown, so Child::stop has to accept a second call.
void KWinSession::restart_kwin() {
    // Its Wayland clients end with it; the native test client is started again on next use.
    client_.reset();
    kwin_->stop();
    start_kwin();
}

KWinSession::~KWinSession() {
    stop();
}

// The client goes first because it points into children_. Without a restart, going from the back
// ends the programs before KWin, and KWin before the bus.
void KWinSession::stop() {
    client_.reset();
    while (!children_.empty()) {
        children_.back().stop();
        children_.pop_back();
    }
    runtime_.reset();
}

// The X display is known only after start_kwin and may change with a restart; programs started
// earlier keep the old value.
std::vector<std::string> KWinSession::environment() const {
    std::vector<std::string> env = clean_environment();
    env.push_back("XDG_RUNTIME_DIR=" + runtime_dir_);
    env.push_back("XDG_CONFIG_HOME=" + runtime_dir_ + "/config");
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
    env.push_back("WAYLAND_DISPLAY=" + wayland_display_);
    env.push_back("DISPLAY=" + x_display_);
    env.push_back("QT_QPA_PLATFORM=wayland");
    env.push_back("XDG_SESSION_TYPE=wayland");
    env.push_back("XDG_CURRENT_DESKTOP=KDE");
    return env;
}

std::string KWinSession::kwin_log() const {
    std::ifstream in(runtime_dir_ + "/kwin.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a program to its end and collects its standard output. The output is read before the wait,
// since a program that fills the pipe would block and never exit.
CommandResult KWinSession::run(const std::vector<std::string>& argv) const {
    int fds[2];
    make_pipe(fds);
    x11::SpawnIo io;
    io.stdout_fd = fds[1];
    Child child(x11::spawn(argv, environment(), io), -1, -1);
    ::close(fds[1]);
    CommandResult result;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        result.output.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    const int status = child.wait();
    // -1 stands for a program that did not exit normally, such as one ended by a signal.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Starts a program that stays in children_ until the session stops. With `to_stderr` its output
// joins the test's own and there is no pipe to read, so its descriptor is -1.
Child& KWinSession::start(const std::vector<std::string>& argv, bool to_stderr, const std::string& workdir) {
    int in[2];
    make_pipe(in);
    int out[2] = {-1, -1};
    x11::SpawnIo io;
    io.stdin_fd = in[0];
    if (!workdir.empty()) io.workdir = workdir.c_str();
    if (to_stderr) {
        io.stdout_fd = STDERR_FILENO;
    } else {
        make_pipe(out);
        io.stdout_fd = out[1];
    }
    const int pid = x11::spawn(argv, environment(), io);
    ::close(in[0]);
    // Only a pipe end made here is closed; in the other case the descriptor is the test's own
    // standard error.
    if (!to_stderr) ::close(out[1]);
    children_.emplace_back(pid, in[1], out[0]);
    return children_.back();
}

void KWinSession::set_screen_scale_for(int width, int height) {
    // Multiplying crosswise compares the aspects without rounding: from 2560x1440 to 1280x720,
    // both sides are 1843200.
    if (width * options_.height != height * options_.width)
        fail("a screen size of another aspect than the start size");
    std::ostringstream scale;
    // The pixels stay the same and the scale shrinks the logical size: a start width of 2560 and a
    // wanted width of 1280 give 2.
    scale << static_cast<double>(options_.width) / width;
    const CommandResult r = run({"kscreen-doctor", "output.Virtual-0.scale." + scale.str()});
    if (r.exit_code != 0) fail("kscreen-doctor: " + r.output);
}

// A restart drops the client, so a reference taken before it must not be used afterwards.
WaylandClient& KWinSession::client() {
    if (!client_) client_ = std::make_unique<WaylandClient>(*this);
    return *client_;
}

// ---- WaylandClient ----

WaylandClient::WaylandClient(KWinSession& session) {
    child_ = &session.start({wayland_client_path()});
    const std::optional<std::string> ready = read_line(Clock::now() + std::chrono::seconds(30));
    // The client prints "ready <pid>" before it takes commands; searching backwards from position
    // 0 matches only at the start of the line.
    if (!ready || ready->rfind("ready ", 0) != 0) fail("the Wayland test client did not start");
    pid_ = std::stoi(ready->substr(6));
    std::error_code error;
    // With the error code given, a link that cannot be read leaves the path empty instead of
    // throwing.
    image_path_ = std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error).string();
}

WaylandClient::~WaylandClient() {
    if (child_) child_->stop();
}

std::optional<std::string> WaylandClient::read_line(Clock::time_point deadline) {
    return kwin::read_line(child_->stdout_fd(), buffer_, deadline);
}

// Sends one line and waits for its one answer, so commands never overlap. Text fields must already
// be escaped, as a raw tab or newline would split them. An "error ..." answer is thrown.
std::string WaylandClient::command(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(child_->stdin_fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        fail("cannot write to the Wayland test client");
    }
    const std::optional<std::string> answer = read_line(Clock::now() + std::chrono::seconds(20));
    if (!answer) fail("the Wayland test client did not answer \"" + line + "\"");
    if (answer->rfind("ok", 0) != 0) fail("Wayland test client: " + *answer);
    // "ok 7" gives "7"; a bare "ok", or "ok " from an empty key list, gives an empty string.
    return answer->size() > 3 ? answer->substr(3) : std::string();
}

// The fields must keep the order in which the client reads them. The answer comes after the first
// frame, so the window has been drawn when this returns; owner 0 means none.
int WaylandClient::open(const ClientWindow& desc) {
    return std::stoi(command("open\t" + krv::test::escape_field(desc.title) + "\t" +
                             krv::test::escape_field(desc.app_id) + "\t" + std::to_string(desc.width) + "\t" +
                             std::to_string(desc.height) + "\t" + std::to_string(desc.owner)));
}

void WaylandClient::set_title(int window, const std::string& title) {
    command("title\t" + std::to_string(window) + "\t" + krv::test::escape_field(title));
}

void WaylandClient::minimize(int window) {
    command("minimize\t" + std::to_string(window));
}

// The client forgets the number and does not hand it out again, so later commands for it throw.
void WaylandClient::close(int window) {
    command("close\t" + std::to_string(window));
}

std::vector<std::string> WaylandClient::keys(int window) {
    const std::string list = command("keys\t" + std::to_string(window));
    std::vector<std::string> out;
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t comma = list.find(',', start);
        const std::size_t end = comma == std::string::npos ? list.size() : comma;
        out.push_back(list.substr(start, end - start));
        // Steps over the comma: in "Ctrl+1,Ctrl+2" the first key ends at 6 and the next starts at
        // 7. After the last key the start lies past the end, which stops the loop.
        start = end + 1;
    }
    return out;
}

std::string wayland_client_path() {
    return KRV_WAYLAND_CLIENT_PATH;
}

}  // namespace krv::test::kwin
