// Reading a process's executable path from /proc/PID/exe.
#include "platform/x11/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace krv::platform::x11 {

std::string read_image_path(ProcessId pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string path(4096, '\0');
    const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
    // Fails when the process has ended or its link may not be read.
    if (n < 0) throw SystemError("get_process_image_path", link + ": " + std::strerror(errno));
    // readlink adds no terminator and returns the byte count, so /usr/bin/xterm keeps 14 of the
    // 4096 bytes.
    path.resize(static_cast<std::size_t>(n));
    return path;
}

}  // namespace krv::platform::x11
