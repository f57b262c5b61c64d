/*
 * Runs shell tools and child processes against a private X display and turns their text or image
 * output into values that tests can compare. The constructor starts a session script over two
 * pipes, learns the display and runtime directory from its output, and puts the display into this
 * process's environment, so the static window queries work only after that. Those queries go
 * through run() and parse what xdotool, xwininfo, xprop and import print. Programs started through
 * spawn() are recorded in children_, which stop() uses to end them before it ends the session. The
 * layout helpers at the end only touch files and need no desktop.
 */
#include "e2e/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace krv::e2e {

// Prints size before position, in the manner of X geometry strings: left 10, top 20, width 640,
// height 480 gives "640x480+10+20".
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << r.width << "x" << r.height << "+" << r.left << "+" << r.top;
}

// The status stays -1 when the pipe cannot be opened, and is also -1 when the shell did not exit
// normally, so a caller that tests for 0 covers both.
CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        // Appending by count keeps NUL bytes, which capture() relies on because it receives binary
        // pixels this way.
        result.out.append(buffer, n);
    }
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The condition is tested before the clock, so it runs at least once even with a zero limit.
// Callers may let it store a result, as open_xterm() does with the window id.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            // A single quote cannot be escaped inside single quotes, so the quoting is closed, an
            // escaped quote added and the quoting reopened: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::uint32_t Picture::pixel(int x, int y) const {
    // Rows are stored top to bottom without padding, three bytes a pixel. In a picture 4 wide,
    // pixel (1, 2) starts at (2 * 4 + 1) * 3 = 27. The coordinates must lie inside the picture, as
    // they are not checked here.
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return (std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | std::uint32_t{rgb[i + 2]};
}

namespace {

// Reads one line from `fd`, waiting at most until `deadline`; nothing at end of file or timeout.
std::optional<std::string> read_line(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // This must come before poll(), for which a negative timeout means waiting without limit.
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char c = 0;
        // Reading one byte at a time leaves whatever follows the newline in the pipe for the next
        // call, since no buffer is kept between calls. An unfinished line at end of file is
        // dropped.
        if (read(fd, &c, 1) != 1) {
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

// Takes the first number after the label and a colon, sign included, and throws when there is
// none. The label becomes part of the regular expression unescaped.
int field(const std::string& text, const std::string& label) {
    const std::regex re(label + R"(:\s*(-?\d+))");
    std::smatch m;
    if (!std::regex_search(text, m, re)) {
        throw std::runtime_error("no \"" + label + "\" in: " + text);
    }
    return std::stoi(m[1]);
}

}  // namespace

Desktop::Desktop() {
    int to_session[2];
    int from_session[2];
    // Close-on-exec keeps these descriptors out of programs spawned later. If one of them
    // inherited the write end of the session's input, closing it in stop() would not produce the
    // end of input the session waits for. The copies made by dup2 on 0 and 1 do not carry the
    // flag, so the session keeps those.
    if (pipe2(to_session, O_CLOEXEC) != 0 || pipe2(from_session, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_session[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_session[1], 1);
    const std::string script = std::string(KRV_SOURCE_DIR) + "/scripts/lib/desktop-session";
    char* argv[] = {const_cast<char*>(script.c_str()), nullptr};
    const int rc = posix_spawn(&session_pid_, script.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the session's ends. With its own copy of the output's write end gone,
    // read_line() sees end of file if the session dies early instead of waiting out the deadline.
    close(to_session[0]);
    close(from_session[1]);
    session_stdin_ = to_session[1];
    if (rc != 0) {
        close(from_session[0]);
        throw std::runtime_error("cannot start " + script);
    }
    // One deadline covers all lines together, so unrelated output cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The runtime directory ends the loop, so the display line has to arrive before it; otherwise
    // display_ is still empty at the check below.
    while (runtime_dir_.empty()) {
        const auto line = read_line(from_session[0], deadline);
        if (!line) {
            break;
        }
        // Both prefixes are eight characters long, hence substr(8): "DISPLAY=:7" yields ":7".
        if (line->rfind("DISPLAY=", 0) == 0) {
            display_ = line->substr(8);
        } else if (line->rfind("RUNTIME=", 0) == 0) {
            runtime_dir_ = line->substr(8);
        }
    }
    // The session writes nothing more; it only waits for its standard input to close.
    close(from_session[0]);
    if (display_.empty() || runtime_dir_.empty()) {
        // A constructor that throws gets no destructor call, so the session has to be ended here.
        stop();
        throw std::runtime_error("the private desktop did not come up");
    }
    // From here on the commands of run() and the children of spawn() inherit this display.
    setenv("DISPLAY", display_.c_str(), 1);
}

Desktop::~Desktop() {
    stop();
}

// Ends the programs newest first, while their display still exists, then the session. The
// session's input must be closed before the wait for it, or that wait would not end. Resetting the
// members makes a second call do nothing.
void Desktop::stop() {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        kill(*it, SIGTERM);
        waitpid(*it, nullptr, 0);
    }
    children_.clear();
    if (session_stdin_ >= 0) {
        close(session_stdin_);  // the session stops its desktop on end of input
        session_stdin_ = -1;
    }
    if (session_pid_ > 0) {
        waitpid(session_pid_, nullptr, 0);
        session_pid_ = -1;
    }
}

pid_t Desktop::spawn(const std::vector<std::string>& args, const std::string& workdir,
                     const std::map<std::string, std::string>& env) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Inherited variables that the caller names are left out here, so the new environment
        // never holds two entries for one name.
        if (env.count(name) == 0) {
            environment.push_back(entry);
        }
    }
    for (const auto& [name, value] : env) {
        if (!value.empty()) {  // an empty value removes the variable
            environment.push_back(name + "=" + value);
        }
    }
    // The pointers refer into the strings of environment, so they are gathered only once that
    // vector is complete; growing it later could move the strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // The spawn call wants mutable char pointers, which the const argument list cannot give.
    std::vector<std::string> argv_copy = args;
    std::vector<char*> argv;
    for (auto& a : argv_copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workdir.empty()) {
        // The directory changes in the child alone; the test process stays where it is.
        posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    children_.push_back(pid);
    return pid;
}

std::uint64_t Desktop::open_xterm(const std::string& title, int left, int top) {
    // allowTitleOps off: the shell inside must not rename the window behind the test's back.
    spawn({"xterm", "-T", title, "-xrm", "XTerm*allowTitleOps: false", "-geometry",
           "80x24+" + std::to_string(left) + "+" + std::to_string(top), "-e", "sleep", "100000"},
          "", {});
    std::optional<std::uint64_t> id;
    // The anchors demand the whole title, so "A" does not find a window called "A2". The title
    // itself is read as a regular expression and must match itself as one.
    const std::string pattern = "^" + title + "$";
    if (!wait_until([&] { return (id = find_visible_window(pattern)).has_value(); }, 20s)) {
        throw std::runtime_error("xterm \"" + title + "\" did not map");
    }
    return *id;
}

// The empty bus address makes spawn() remove that variable rather than pass it on empty.
pid_t Desktop::start_program(const std::string& binary, const std::string& workdir) {
    // Without a session bus Qt's tray icon uses XEmbed, which trayer hosts.
    return spawn({binary}, workdir,
                 {{"DISPLAY", display_},
                  {"QT_QPA_PLATFORM", "xcb"},
                  {"XDG_RUNTIME_DIR", runtime_dir_},
                  {"DBUS_SESSION_BUS_ADDRESS", ""}});
}

std::optional<int> Desktop::wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    const bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) {
        return std::nullopt;
    }
    // The process has been reaped and its number may be reused, so stop() must no longer signal
    // it.
    std::erase(children_, pid);
    // A death by signal is reported as shells do it: SIGTERM, 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// When several windows match, the first id printed is taken. A failed search and an empty one both
// give nothing.
std::optional<std::uint64_t> Desktop::find_visible_window(const std::string& name_regex) {
    const auto r = run("xdotool search --onlyvisible --name " + shell_quote(name_regex) + " 2>/dev/null");
    std::istringstream lines(r.out);
    std::string first;
    if (r.status != 0 || !std::getline(lines, first) || first.empty()) {
        return std::nullopt;
    }
    return std::stoull(first);
}

Rect Desktop::client_rect(std::uint64_t window) {
    const auto info = run("xwininfo -id " + std::to_string(window) + " 2>/dev/null");
    if (info.status != 0) {
        throw std::runtime_error("window " + std::to_string(window) + " is gone");
    }
    return {field(info.out, "Absolute upper-left X"), field(info.out, "Absolute upper-left Y"),
            field(info.out, "Width"), field(info.out, "Height")};
}

// Gives nothing both when the window is gone and when it has no frame extents yet, so it can be
// polled.
std::optional<Rect> Desktop::frame_rect(std::uint64_t window) {
    Rect client;
    try {
        client = client_rect(window);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    // left, right, top, bottom; openbox sets them on every window it manages.
    const auto extents = run("xprop -id " + std::to_string(window) + " _NET_FRAME_EXTENTS 2>/dev/null");
    std::smatch m;
    const std::regex re(R"(= (\d+), (\d+), (\d+), (\d+))");
    if (!std::regex_search(extents.out, m, re)) {
        return std::nullopt;
    }
    const int l = std::stoi(m[1]);
    const int r = std::stoi(m[2]);
    const int t = std::stoi(m[3]);
    const int b = std::stoi(m[4]);
    // With extents 1, 1, 20, 5, a 640x480 client at (101, 120) has a 642x505 frame at (100, 100).
    return Rect{client.left - l, client.top - t, client.width + l + r, client.height + t + b};
}

Picture Desktop::capture(std::uint64_t window) {
    const auto shot =
        run("/usr/bin/import -window " + std::to_string(window) + " -depth 8 ppm:- 2>/dev/null");
    std::istringstream in(shot.out);
    std::string magic;
    Picture p;
    int max = 0;
    in >> magic >> p.width >> p.height >> max;
    // Extraction stops in front of this byte; left unread, it would shift every colour value by
    // one.
    in.get();  // the single white space after the header
    // A failed command leaves the header values empty or zero and is caught here. A maximum of 255
    // also guarantees one byte per channel, as the size below assumes.
    if (magic != "P6" || max != 255 || p.width <= 0 || p.height <= 0) {
        throw std::runtime_error("cannot capture window " + std::to_string(window));
    }
    p.rgb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
    return p;
}

void Desktop::set_screen_mode(int width, int height) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    const std::string mode = w + "x" + h + "_t";
    // The results of creating and adding the mode are not checked, since both may fail when an
    // earlier call already made it; only the switch decides.
    run("xrandr --newmode " + mode + " 0 " + w + " " + w + " " + w + " " + w + " " + h + " " + h + " " + h +
        " " + h + " 2>/dev/null");
    run("xrandr --addmode screen " + mode + " 2>/dev/null");
    if (run("xrandr --output screen --mode " + mode).status != 0) {
        throw std::runtime_error("xrandr could not switch to " + mode);
    }
}

void write_layout(const std::string& path, const std::vector<std::string>& rows) {
    // Binary mode writes the line ends exactly as given.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "\xEF\xBB\xBF";
    for (const auto& row : rows) {
        out << row << "\r\n";
    }
}

// Accepts files with or without the byte-order mark and with CR LF or plain LF. Empty lines are
// skipped, so an index into the result counts only rows with content.
std::vector<std::string> read_layout_rows(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.erase(0, 3);
    }
    std::vector<std::string> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            rows.push_back(line);
        }
    }
    return rows;
}

}  // namespace krv::e2e
