// Where the files delivered with the program (the icon) are found.
#pragma once

#include <string>

namespace krv::app {

// The program's resource folder joined with `relative` ("icon/KRV.ico"), absolute. The folder is found
// from the executable's own location at run time, so a copied or installed program finds its files:
// <bin>/../share/korrivan when installed, else the executable's folder (the build tree puts the
// resources beside the program). Needs the application object.
std::string resource_path(const std::string& relative);

}  // namespace krv::app
