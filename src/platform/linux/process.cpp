// Reading a process's executable path from /proc/PID/exe.
#include "platform/linux/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/system_error.h"

namespace krv::platform::linux_os {

namespace {

constexpr std::string_view kDeleted = " (deleted)";

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string read_image_path(ProcessId pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string path(4096, '\0');
    const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
    if (n < 0) throw SystemError("get_process_image_path", link + ": " + std::strerror(errno));
    path.resize(static_cast<std::size_t>(n));
    if (!path.ends_with(kDeleted)) return path;
    // The suffix is the kernel's mark of an unlinked file, unless the executable's own name ends so:
    // then the path as read is the running file itself.
    struct stat running {};
    struct stat named {};
    if (::stat(link.c_str(), &running) == 0 && ::stat(path.c_str(), &named) == 0 &&
        same_file(running, named)) {
        return path;
    }
    path.resize(path.size() - kDeleted.size());
    return path;
}

}  // namespace krv::platform::linux_os
