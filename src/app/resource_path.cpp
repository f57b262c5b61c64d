// The resource folder of this build.
#include "app/resource_path.h"

#include <filesystem>

namespace krv::app {

std::string resource_path(const std::string& relative) {
#ifdef KRV_RESOURCE_DIR
    const std::string base = KRV_RESOURCE_DIR;
#else
    const std::string base = std::filesystem::current_path().string();
#endif
    return base + "/" + relative;
}

}  // namespace krv::app
