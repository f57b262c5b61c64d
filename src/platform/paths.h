// Where the program's own files and the user's state belong, as the operating system tells.
#pragma once

#include <filesystem>
#include <string>

namespace krv::platform {

// The running program's own file, absolute. Throws SystemError when the system cannot tell.
std::filesystem::path executable_path();

// The user's own folder for the program's state, by the system's conventions: $XDG_CONFIG_HOME/korrivan
// (else ~/.config/korrivan) on Linux, %APPDATA%\Korrivan on Windows. Not created here. Throws SystemError
// when the user has no such place (no home folder).
std::filesystem::path user_state_dir();
// How help texts name that folder to the user.
std::string user_state_dir_hint();

// Whether the calling process may create files in `folder`, by the system's own access rules.
bool is_writable_folder(const std::filesystem::path& folder);

}  // namespace krv::platform
