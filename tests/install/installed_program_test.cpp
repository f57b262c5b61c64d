// The installed program (`cmake --install` into a scratch root): its command line, its files, and on a
// private desktop its state folder, its one instance per folder and its start after a killed run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/layout_rows.h"
#include "support/scratch_dir.h"
#include "support/wait.h"
#include "support/x11/desktop_programs.h"
#include "support/x11/x11_session.h"

extern char** environ;

namespace krv::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::x11::Rect;

const fs::path kPrefix = fs::path(KRV_INSTALL_ROOT) / fs::path(KRV_INSTALL_PREFIX).relative_path();
const std::string kBinary = (kPrefix / KRV_INSTALL_BINDIR / "korrivan").string();
constexpr const char* kMainWindowTitle = "Korrivan";

struct Outcome {
    int status = -1;  // exit code, or 128 + signal
    std::string out;
    std::string err;
};

using test::read_bytes;

// Runs the program to its end in `cwd` with exactly `env`, its two outputs kept apart.
Outcome run(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& cwd) {
    const fs::path out = cwd / ".out";
    const fs::path err = cwd / ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(kBinary.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, kBinary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + kBinary);
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = read_bytes(out);
    o.err = read_bytes(err);
    fs::remove(out);
    fs::remove(err);
    return o;
}

// Without DISPLAY: what needs no desktop must work without one, and a start needs one.
TEST(InstalledProgram, CommandLineAnswersAndRefusals) {
    test::ScratchDir scratch(test::ScratchDir::Enter::kNo, "krv-install-cli-");
    const fs::path file = scratch.path() / "a-file";
    std::ofstream(file) << "x";
    const std::vector<std::string> env = {"HOME=" + scratch.path().string(),
                                          "XDG_RUNTIME_DIR=" + scratch.path().string(), "PATH=/usr/bin:/bin"};
    const std::string fresh = (scratch.path() / "new" / "state").string();

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_has;  // on stdout; stderr then stays empty
        std::string err_has;  // on stderr's one line; stdout then stays empty
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "Usage: korrivan [OPTIONS]", ""},
        {{"--help"}, 0, "--state-dir <folder>", ""},
        {{"-h"}, 0, "--user-state", ""},
        {{"--version"}, 0, "korrivan " KRV_VERSION "\n", ""},
        {{"--frobnicate"}, 2, "", "frobnicate"},
        {{"--help-all"}, 2, "", "help-all"},
        {{"stray"}, 2, "", "stray"},
        {{"--state-dir"}, 2, "", "state-dir"},
        {{"--state-dir", ""}, 2, "", "needs a folder"},
        {{"--state-dir", file.string()}, 2, "", "a-file"},
        {{"--state-dir", (file / "sub").string()}, 2, "", "cannot create the state folder"},
        {{"--state-dir", fresh, "--user-state"}, 2, "", "cannot be used together"},
        // A usable folder is made before the display is looked for, and the missing display is said.
        {{"--state-dir", fresh}, 1, "", "cannot open the X display"},
        {{"--state-dir", fresh, "--platform", "gnome"}, 2, "", "x11 or kwin"},
        {{"--state-dir", fresh, "--platform", "x11"}, 1, "", "cannot open the X display"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += " '" + a + "'";
        SCOPED_TRACE("korrivan" + shown);
        const Outcome o = run(c.args, env, scratch.path());
        EXPECT_EQ(o.status, c.status) << o.err;
        if (!c.out_has.empty()) {
            EXPECT_NE(o.out.find(c.out_has), std::string::npos) << o.out;
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.err.rfind("korrivan: ", 0), 0u) << o.err;
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << "one line expected: " << o.err;
            EXPECT_NE(o.err.find(c.err_has), std::string::npos) << o.err;
        }
    }
    // A Wayland session whose bus has no KWin: one line and status 1, not a half-working X11 program.
    const fs::path runtime = scratch.path() / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const std::vector<std::string> wayland = {"HOME=" + scratch.path().string(),
                                              "XDG_RUNTIME_DIR=" + runtime.string(), "PATH=/usr/bin:/bin",
                                              "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM=offscreen"};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--state-dir", fresh}, {"--state-dir", fresh, "--platform", "kwin"}}) {
        const Outcome o = run(args, wayland, scratch.path());
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_EQ(o.err.rfind("korrivan: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find("no KWin on its bus"), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << "one line expected: " << o.err;
    }
    fs::remove_all(runtime);
    EXPECT_TRUE(fs::is_directory(fresh));
    // Nothing is scattered into the folder the program was started from.
    EXPECT_EQ(test::listing(scratch.path()), (std::set<std::string>{"a-file", "new"}));
}

TEST(InstalledProgram, FilesAreWhereTheDesktopLooks) {
    const fs::path share = kPrefix / KRV_INSTALL_DATADIR;
    const fs::path autostart = fs::path(KRV_INSTALL_ROOT) / fs::path(KRV_AUTOSTART_DIR).relative_path();
    for (const fs::path& file :
         {share / "korrivan/icon/KRV.ico", share / "applications/korrivan.desktop",
          share / "icons/hicolor/scalable/apps/korrivan.svg", share / "icons/hicolor/16x16/apps/korrivan.png",
          share / "icons/hicolor/256x256/apps/korrivan.png", share / "doc/korrivan/copyright",
          autostart / "korrivan.desktop"}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    // The entries start the installed program with the user's own state folder: the autostart entry by
    // name, the menu entry by its full path, since KWin grants its fake input only to a program whose
    // entry asks for it and names the executable that way.
    EXPECT_NE(read_bytes(autostart / "korrivan.desktop").find("\nExec=korrivan --user-state\n"),
              std::string::npos);
    const std::string menu = read_bytes(share / "applications/korrivan.desktop");
    const std::string installed = (fs::path(KRV_INSTALL_PREFIX) / KRV_INSTALL_BINDIR / "korrivan").string();
    EXPECT_NE(menu.find("\nExec=" + installed + " --user-state\n"), std::string::npos) << menu;
    EXPECT_NE(menu.find("\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n"), std::string::npos) << menu;
}

// The installed program on a private desktop, started from a folder that is neither its own nor its
// state folder.
class InstalledOnDesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(elsewhere_);
        fs::create_directories(state_);
        session_ = std::make_unique<test::x11::X11Session>();
    }

    std::unique_ptr<test::x11::TrayProgram> start(const fs::path& state) {
        return std::make_unique<test::x11::TrayProgram>(
            *session_, std::vector<std::string>{kBinary, "--state-dir", state.string()},
            test::x11::StartOptions{.workdir = elsewhere_.string(), .output = test::x11::Output::kOurStderr});
    }

    bool main_window_shows() { return session_->find_window(kMainWindowTitle).has_value(); }

    std::vector<fs::path> sockets() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(session_->runtime_dir())) {
            const std::string name = entry.path().filename();
            if (name.rfind("korrivan-", 0) == 0 && entry.path().extension() == ".sock")
                found.push_back(entry);
        }
        return found;
    }

    test::ScratchDir scratch_{test::ScratchDir::Enter::kNo, "krv-install-"};
    const fs::path elsewhere_ = scratch_.path() / "elsewhere";
    const fs::path state_ = scratch_.path() / "state";
    std::unique_ptr<test::x11::X11Session> session_;
};

TEST_F(InstalledOnDesktop, ShowsItsIconAndReadsItsStateFromTheNamedFolder) {
    const xcb_window_t a = test::x11::open_xterm(*session_, "Sample A", 100, 100);
    const Rect size = session_->frame(a).value_or(Rect{});
    const Rect kept{400, 300, size.width, size.height};
    const fs::path layout = state_ / "2560x1440.csv";
    test::write_layout(layout,
                       {test::layout_row("xterm", "Sample A", kept.left, kept.top, kept.width, kept.height)});

    // The icon docks: the installed program found its resources.
    auto program = start(state_);
    EXPECT_TRUE(session_->wait_for([&] { return session_->frame(a) == kept; }))
        << "the layout file of the state folder was not read";

    // The program works in its state folder: the list's edits are saved there the way the e2e suite
    // checks them in the working directory.
    program->show_main_window(kMainWindowTitle);
    EXPECT_TRUE(fs::is_empty(elsewhere_)) << "files were written where the program was started";
}

TEST_F(InstalledOnDesktop, SecondStartForTheSameFolderShowsTheFirstsWindowAndEnds) {
    auto first = start(state_);
    ASSERT_FALSE(main_window_shows());
    ASSERT_EQ(sockets().size(), 1u);

    // The same folder spelt differently is the same instance.
    // A second start that wrongly goes on running is stopped with the session.
    test::x11::Child& second =
        session_->start({kBinary, "--state-dir", (state_ / "." / ".." / "state").string()},
                        {.workdir = elsewhere_.string(), .output = test::x11::Output::kOurStderr});
    EXPECT_EQ(second.wait_for_exit(30s), std::optional<int>(0));
    EXPECT_TRUE(session_->wait_for([&] { return main_window_shows(); }))
        << "the first start's window did not show";
    EXPECT_FALSE(first->wait_for_exit(0ms).has_value()) << "the first start ended";

    // Another folder runs side by side with its own socket.
    const fs::path other = scratch_.path() / "other";
    test::x11::Child& third =
        session_->start({kBinary, "--state-dir", other.string()},
                        {.workdir = elsewhere_.string(), .output = test::x11::Output::kOurStderr});
    EXPECT_TRUE(test::wait_until([&] { return sockets().size() == 2; }))
        << "the other folder's start did not listen";
    EXPECT_FALSE(third.wait_for_exit(0ms).has_value()) << "the other folder's start ended";
}

TEST_F(InstalledOnDesktop, StartsAfterAKilledRunLeftItsSocketAndLock) {
    auto first = start(state_);
    ASSERT_EQ(kill(first->pid(), SIGKILL), 0);
    ASSERT_TRUE(first->wait_for_exit(10s).has_value());
    ASSERT_TRUE(session_->wait_for([&] { return !first->icon().has_value(); }));
    const std::vector<fs::path> left = sockets();
    ASSERT_EQ(left.size(), 1u) << "the killed run left no socket to trip over";
    // And a lock as a start killed while it claimed the folder leaves it: naming a process that is gone.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::ofstream(fs::path(left[0]).replace_extension(".lock")) << first->pid() << "\nkorrivan\n"
                                                                << host << "\n";

    auto again = start(state_);
    test::x11::Child& second =
        session_->start({kBinary, "--state-dir", state_.string()},
                        {.workdir = elsewhere_.string(), .output = test::x11::Output::kOurStderr});
    EXPECT_EQ(second.wait_for_exit(30s), std::optional<int>(0));
    EXPECT_TRUE(session_->wait_for([&] { return main_window_shows(); }));
}

}  // namespace
}  // namespace krv::install
