// The resource folder, found from the running executable.
#include "app/resource_path.h"

#include <filesystem>
#include <system_error>

#include "app/startup_options.h"
#include "platform/paths.h"
#include "platform/system_error.h"

namespace krv::app {

std::string resource_path(const std::string& relative) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path program;
    try {
        program = platform::executable_path().parent_path();
    } catch (const platform::SystemError&) {
        program = fs::current_path(ec);
    }
    const fs::path name = utf8_path(relative);
    // KRV_INSTALLED_RESOURCE_DIR is the install tree's resource folder relative to its bin folder.
    const fs::path installed = (program / utf8_path(KRV_INSTALLED_RESOURCE_DIR) / name).lexically_normal();
    const fs::path beside = (program / name).lexically_normal();
    // The installed place wins; when neither holds the file, the installed path is the one to name.
    const fs::path found = !fs::exists(installed, ec) && fs::exists(beside, ec) ? beside : installed;
    return utf8_text(found);
}

}  // namespace krv::app
