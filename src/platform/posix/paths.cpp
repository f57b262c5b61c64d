// The program's own file and the user's state folder on a POSIX system with the XDG conventions.
#include "platform/paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/system_error.h"

namespace krv::platform {

std::filesystem::path executable_path() {
    std::error_code ec;
    // Linux's own link to the running image; it names the file even when the program was started
    // through a link or a relative path.
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw SystemError("executable_path", "readlink /proc/self/exe: " + ec.message());
    return path;
}

std::filesystem::path user_state_dir() {
    // The base directory specification: a relative XDG_CONFIG_HOME is invalid and ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && std::string_view(config).starts_with('/')) {
        return std::filesystem::path(config) / "korrivan";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        throw SystemError("user_state_dir", "cannot find your configuration folder (HOME is not set)");
    }
    return std::filesystem::path(home) / ".config" / "korrivan";
}

std::string user_state_dir_hint() {
    return "$XDG_CONFIG_HOME/korrivan, normally ~/.config/korrivan";
}

bool is_writable_folder(const std::filesystem::path& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace krv::platform
