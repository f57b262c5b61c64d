// Where the files delivered with the program (the icon) are found.
#pragma once

#include <string>

namespace krv::app {

// The program's resource folder joined with `relative` ("icon/KRV.ico"), absolute, UTF-8. The folder is
// found from the executable's own location at run time, so a copied or installed program finds its files:
// the install tree's resource folder (<bin>/../share/korrivan on Linux) when the file is there, else the
// executable's own folder (the build tree and the Windows install put the resources beside the program).
// When the system cannot name the executable, the working directory stands in for its folder.
std::string resource_path(const std::string& relative);

}  // namespace krv::app
