// The command line and the state folder it names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup_options.h"
#include "support/scratch_dir.h"

namespace krv::app {
namespace {

using Action = StartupRequest::Action;

// The first argument is the program's own name and is not read as an option; even when it is a
// full path, the usage text says plain korrivan.
TEST(StartupOptions, ReadsEachFormAndRefusesWhatItCannotMeanWithTheOptionNamed) {
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        std::string text_has;  // part of the text: help, version or the refusal
        std::string state_dir;
        bool user_state;
    };
    // A value may follow its option or be joined to it with an equals sign, and may hold spaces
    // and letters outside ASCII. Near misses are refused, not guessed: --help-all is not taken for
    // --help. Giving an option twice is refused even when each value would do by itself, and so
    // are two options that both decide the state folder.
    const Case cases[] = {
        {{"korrivan"}, Action::kRun, "", "", false},
        {{"korrivan", "--help"}, Action::kHelp, "--state-dir", "", false},
        {{"/usr/bin/korrivan", "-h"}, Action::kHelp, "Usage: korrivan", "", false},
        {{"korrivan", "-h"}, Action::kHelp, "--user-state", "", false},
        {{"korrivan", "--version"}, Action::kVersion, "korrivan 9.8.7\n", "", false},
        {{"korrivan", "-v"}, Action::kVersion, "korrivan 9.8.7\n", "", false},
        {{"korrivan", "--state-dir", "some/where"}, Action::kRun, "", "some/where", false},
        {{"korrivan", "--state-dir=ü ß"}, Action::kRun, "", "ü ß", false},
        {{"korrivan", "-s", "x"}, Action::kRun, "", "x", false},
        {{"korrivan", "--user-state"}, Action::kRun, "", "", true},
        {{"korrivan", "--help-all"}, Action::kRefuse, "help-all", "", false},
        {{"korrivan", "stray"}, Action::kRefuse, "stray", "", false},
        {{"korrivan", "--state-dir"}, Action::kRefuse, "state-dir", "", false},
        {{"korrivan", "--state-dir", ""}, Action::kRefuse, "needs a folder", "", false},
        {{"korrivan", "--state-dir", "a", "--state-dir", "b"}, Action::kRefuse, "more than once", "", false},
        {{"korrivan", "--state-dir", "a", "--user-state"},
         Action::kRefuse,
         "cannot be used together",
         "",
         false},
        {{"korrivan", "--platform", "wayland"}, Action::kRefuse, "x11 or kwin", "", false},
        {{"korrivan", "--platform"}, Action::kRefuse, "platform", "", false},
        {{"korrivan", "--platform", "x11", "--platform", "kwin"},
         Action::kRefuse,
         "more than once",
         "",
         false},
        {{"korrivan", "--help"}, Action::kHelp, "--platform", "", false},
    };
    for (const Case& k : cases) {
        // Printed with every check, as the loop would otherwise not show which row failed.
        const std::string line = testing::PrintToString(k.arguments);
        // The version is handed in by the caller, so the test can use one of its own and find it
        // again in the answer.
        const StartupRequest request = parse_command_line(k.arguments, "9.8.7");
        EXPECT_EQ(request.action, k.action) << line << ": " << request.text;
        EXPECT_NE(request.text.find(k.text_has), std::string::npos) << line << ": " << request.text;
        // The request holds a path; it is turned back into UTF-8 text so that names such as ü ß
        // compare as they were typed.
        EXPECT_EQ(utf8_text(request.state_dir), k.state_dir) << line;
        // A refusal carries no half-read settings: --state-dir a with --user-state expects false
        // here, although the option was given.
        EXPECT_EQ(request.user_state, k.user_state) << line;
        if (k.action == Action::kRefuse) {
            // Every refusal also points to --help, besides naming what was wrong.
            EXPECT_NE(request.text.find("--help"), std::string::npos) << line << ": " << request.text;
        }
    }
}

TEST(StartupOptions, ANamedFolderIsMadeAndGivenInOneSpellingAndAFileInItsPlaceIsRefused) {
    test::ScratchDir scratch;
    StartupRequest request;
    // A relative name with a detour: going into ü and back out leaves new/state. The result is
    // expected below the scratch folder, so that has to be the working directory at this point.
    request.state_dir = utf8_path("new/ü/../state");
    const std::filesystem::path made = prepare_state_dir(request);
    EXPECT_TRUE(std::filesystem::is_directory(made));
    // The returned path must equal the canonical one, without dots or detours. canonical() throws
    // if the folder does not exist, so it has to have been made by now.
    EXPECT_EQ(made, std::filesystem::canonical(scratch.path() / "new" / "state"));

    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the next line uses its path.
    std::ofstream(scratch.path() / "a-file") << "x";
    request.state_dir = scratch.path() / "a-file";
    EXPECT_THROW(prepare_state_dir(request), StateDirError);
    request.state_dir = scratch.path() / "a-file" / "sub";
    // Written out instead of EXPECT_THROW because the message is checked as well. An exception of
    // another type is not caught here and fails the test.
    try {
        prepare_state_dir(request);
        ADD_FAILURE() << "a folder under a file was made";
    } catch (const StateDirError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot create the state folder"), std::string::npos)
            << e.what();
    }

    // Without a name, the working directory.
    EXPECT_EQ(prepare_state_dir(StartupRequest{}), std::filesystem::current_path());
}

TEST(StartupOptions, PlatformIsForcedOrFollowsTheSession) {
    EXPECT_EQ(parse_command_line({"korrivan", "--platform", "kwin"}, "1").platform, BackendKind::kKWin);
    EXPECT_EQ(parse_command_line({"korrivan", "--platform=x11"}, "1").platform, BackendKind::kX11);
    // Without the option the parser leaves the platform open; choose_backend below then decides
    // from the session.
    EXPECT_EQ(parse_command_line({"korrivan"}, "1").platform, std::nullopt);

    struct Case {
        std::optional<BackendKind> forced;
        SessionFacts session;
        BackendKind chosen;
    };
    // The order of precedence: a forced platform, then a session type of wayland or x11, then the
    // Wayland display, and X11 when nothing speaks for Wayland. A forced platform is taken even
    // against the session, as the last two rows show.
    const Case cases[] = {
        {std::nullopt, {"wayland", true}, BackendKind::kKWin},
        {std::nullopt, {"x11", false}, BackendKind::kX11},
        {std::nullopt, {"x11", true}, BackendKind::kX11},  // the session type wins over a stray variable
        {std::nullopt, {"", true}, BackendKind::kKWin},    // no session type: the Wayland display decides
        {std::nullopt, {"", false}, BackendKind::kX11},
        {std::nullopt, {"tty", false}, BackendKind::kX11},
        {BackendKind::kX11, {"wayland", true}, BackendKind::kX11},  // Xwayland's windows alone
        {BackendKind::kKWin, {"x11", false}, BackendKind::kKWin},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_backend(c.forced, c.session), c.chosen)
            << c.session.session_type << " " << c.session.wayland_display;
    }
}

}  // namespace
}  // namespace krv::app
