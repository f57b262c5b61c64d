// The main window's frame rules that need no toolkit: the resolution label and the centred position.
#pragma once

#include <string>

#include "platform/types.h"

namespace krv::view {

// "<w>x<h> (<w>x<h>.csv)": the virtual-screen size and the name of its layout file.
std::string resolution_label(platform::Size screen);

struct Origin {
    int x = 0;
    int y = 0;
    bool operator==(const Origin&) const = default;
};

// Where a window of `window` size stands centred on `screen`: each half rounded towards minus
// infinity, so a window larger than the screen gets a negative coordinate.
Origin centred_origin(platform::Size screen, platform::Size window);

}  // namespace krv::view
