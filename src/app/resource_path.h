// Where the files delivered with the program (the icon) are found.
#pragma once

#include <string>

namespace krv::app {

// The program's resource folder joined with `relative` ("icon/KRV.ico"), with "/" between them. The
// folder is the one the build placed the program's resources in; a build that names none uses the
// working directory, made absolute.
std::string resource_path(const std::string& relative);

}  // namespace krv::app
