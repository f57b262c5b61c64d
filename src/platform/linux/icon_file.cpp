// Reading the header of an .ico file.
#include "platform/linux/icon_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/system_error.h"

namespace krv::platform::linux_os {

void check_icon_file(const char* call, const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw SystemError(call, path + ": " + std::strerror(errno));
    // ICONDIR: reserved 0, type 1 (icon), at least one image.
    unsigned char header[6] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    const int type = header[2] | (header[3] << 8);
    const int count = header[4] | (header[5] << 8);
    if (file.gcount() != sizeof header || header[0] != 0 || header[1] != 0 || type != 1 || count == 0) {
        throw SystemError(call, path + ": not an icon file");
    }
}

}  // namespace krv::platform::linux_os
