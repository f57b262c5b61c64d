// Holds the tests' private desktop open for the scripts and the benchmarks, so that every way of starting
// one shares its readiness checks: prints "DISPLAY=:N" once the desktop is ready, then answers commands
// on its standard input until that closes or SIGTERM, SIGINT or SIGHUP comes, and then stops everything
// it started, newest first, by PID.
//
//   krv_desktop [--size WxH] [--no-tray]
//
// Commands, one a line, each answered by one line, "ok ..." or "error <text>":
//   xterms N          opens N xterms titled "Sample 1" ... "Sample N" -> "ok" once each is shown
//   test-windows N    opens N windows of the test client -> "ok" once the window manager manages them
//   start PROGRAM     starts a tray program in our working folder, its output on our standard error
//                     -> "ok <pid> <icon window>" once its icon has docked
//   show-main-window  right-clicks that program's icon -> "ok <window>" once its main window ("Korrivan")
//                     shows and is painted
// Unprompted, when the started program ends: "exited <exit code>"; another may be started after it.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/x11/desktop_programs.h"
#include "support/x11/x11_session.h"

namespace {

using krv::test::x11::X11Session;

constexpr const char* kMainWindowTitle = "Korrivan";

void say(const std::string& line) {
    std::cout << line << std::endl;
}

class Desktop {
  public:
    explicit Desktop(const krv::test::x11::SessionOptions& options) : session_(options) {}

    X11Session& session() { return session_; }
    int program_pidfd() const { return program_pidfd_; }

    std::string run(const std::string& line) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "xterms" || command == "test-windows") {
            int count = 0;
            if (!(in >> count) || count < 0) return "error " + command + " needs a number";
            return command == "xterms" ? open_xterms(count) : open_test_windows(count);
        }
        if (command == "start") {
            std::string binary;
            std::getline(in >> std::ws, binary);
            if (binary.empty()) return "error start needs a program";
            if (program_) return "error a program runs already";
            return start(binary);
        }
        if (command == "show-main-window") {
            if (!program_) return "error no program was started";
            return "ok " + std::to_string(program_->show_main_window(kMainWindowTitle));
        }
        return "error unknown command \"" + command + "\"";
    }

    // The line to print once the program's pidfd says it ended.
    std::string program_ended() {
        const std::optional<int> code = program_->wait_for_exit(std::chrono::milliseconds(0));
        ::close(program_pidfd_);
        program_pidfd_ = -1;
        // Ended: another may be started now.
        program_.reset();
        return "exited " + std::to_string(code.value_or(-1));
    }

  private:
    std::string open_xterms(int count) {
        for (int i = 1; i <= count; ++i) {
            krv::test::x11::open_xterm(session_, "Sample " + std::to_string(i), 40 * i, 60 + 40 * i);
        }
        return "ok";
    }

    std::string open_test_windows(int count) {
        krv::test::x11::TestClient& client = session_.client();
        for (int i = 0; i < count; ++i) {
            // Spread over the screen; titles and classes differ like real ones do.
            client.open({.title = "Bench window " + std::to_string(i) + " — ドキュメント",
                         .class_name = "BenchClass" + std::to_string(i % 7),
                         .x = 20 + (i * 37) % 1800,
                         .y = 40 + (i * 23) % 900,
                         .width = 300 + i % 200,
                         .height = 200 + i % 150});
        }
        return "ok";
    }

    std::string start(const std::string& binary) {
        program_.emplace(session_, binary,
                         krv::test::x11::StartOptions{.output = krv::test::x11::Output::kOurStderr});
        program_pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, program_->pid(), 0));
        return "ok " + std::to_string(program_->pid()) + " " + std::to_string(program_->icon().value_or(0));
    }

    X11Session session_;
    std::optional<krv::test::x11::TrayProgram> program_;
    int program_pidfd_ = -1;
};

std::optional<krv::test::x11::SessionOptions> parse(int argc, char** argv) {
    krv::test::x11::SessionOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-tray") {
            options.tray = false;
        } else if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<krv::test::x11::SessionOptions> options = parse(argc, argv);
    if (!options) {
        std::cerr << "usage: krv_desktop [--size WxH] [--no-tray]\n";
        return 2;
    }
    // The signals that end us are read from a descriptor, between commands. A shell starts a
    // background job with SIGINT ignored; Ctrl+C in the terminal must reach us all the same.
    ::signal(SIGINT, SIG_DFL);
    sigset_t ending;
    sigemptyset(&ending);
    for (const int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&ending, s);
    ::sigprocmask(SIG_BLOCK, &ending, nullptr);
    const int signals = ::signalfd(-1, &ending, SFD_CLOEXEC);
    // A reader that went away is seen as the end of our input, not as a signal that kills us.
    ::signal(SIGPIPE, SIG_IGN);

    try {
        Desktop desktop(*options);
        say("DISPLAY=" + desktop.session().display());
        std::string pending;
        for (bool input = true; input;) {
            pollfd fds[3] = {
                {STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}, {desktop.program_pidfd(), POLLIN, 0}};
            if (::poll(fds, desktop.program_pidfd() >= 0 ? 3 : 2, -1) < 0) continue;
            if (fds[1].revents) break;
            if (fds[2].revents) say(desktop.program_ended());
            if (!fds[0].revents) continue;
            char buf[4096];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) input = false;  // the end of our input; a last line without its end still counts
            pending.append(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
            if (!input && !pending.empty() && pending.back() != '\n') pending += '\n';
            for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                std::string answer;
                try {
                    answer = desktop.run(line);
                } catch (const std::runtime_error& e) {
                    answer = std::string("error ") + e.what();
                }
                say(answer);
            }
        }
    } catch (const std::runtime_error& e) {
        std::cerr << "krv_desktop: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
