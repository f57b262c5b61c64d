// The command line and the state folder: what a start was asked to do and where its files live.
#pragma once

#include <QStringList>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace krv::app {

// What the command line asked for.
struct StartupRequest {
    enum class Action { kRun, kHelp, kVersion, kRefuse };
    Action action = Action::kRun;
    // kHelp, kVersion: the text for stdout; kRefuse: the one line for stderr (without the program's name).
    std::string text;
    // kRun: the folder --state-dir names (empty: none), or the user's configuration folder (--user-state).
    std::filesystem::path state_dir;
    bool user_state = false;
};

// Reads the arguments (the program's name first). Needs no application object, so --help and
// --version work without a display.
StartupRequest parse_command_line(const QStringList& arguments);

// The folder the state files go to for this request: the working directory when none is named.
// Creates a named folder that does not exist yet and returns it absolute; throws StateDirError when it
// cannot be made, is not a folder or cannot be written.
std::filesystem::path prepare_state_dir(const StartupRequest& request);

// The user's configuration folder for Korrivan: $XDG_CONFIG_HOME/korrivan, else ~/.config/korrivan.
std::filesystem::path user_state_dir();

class StateDirError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace krv::app
