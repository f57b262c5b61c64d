// The command line and the state folder: what a start was asked to do and where its files live.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/backend_choice.h"

namespace krv::app {

// What the command line asked for.
struct StartupRequest {
    enum class Action { kRun, kHelp, kVersion, kRefuse };
    Action action = Action::kRun;
    // kHelp, kVersion: the text to show; kRefuse: the one line that says why (without the program's name).
    std::string text;
    // kRun: the folder --state-dir names (empty: none), or the user's own state folder (--user-state).
    std::filesystem::path state_dir;
    bool user_state = false;
    // kRun: the backend --platform forces (x11, kwin); nothing: the session decides.
    std::optional<BackendKind> platform;
};

// Reads the arguments (UTF-8; the program's name first). Needs no display and no toolkit, so --help and
// --version work anywhere.
StartupRequest parse_command_line(const std::vector<std::string>& arguments, const std::string& version);

// The folder the state files go to for this request: the working directory when none is named.
// Creates a named folder that does not exist yet and returns it absolute, in one spelling per folder;
// throws StateDirError when it cannot be made, is not a folder or cannot be written.
std::filesystem::path prepare_state_dir(const StartupRequest& request);

// prepare_state_dir, then that folder becomes the working directory: the layout files and hotkeys.json
// are named relative to it. Returns the folder; throws StateDirError.
std::filesystem::path enter_state_dir(const StartupRequest& request);

class StateDirError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A path from UTF-8 text and back, the same on every system (a plain std::string is the ANSI code page
// on Windows).
std::filesystem::path utf8_path(const std::string& text);
std::string utf8_text(const std::filesystem::path& path);

}  // namespace krv::app
