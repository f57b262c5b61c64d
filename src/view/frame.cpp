// The resolution label and the centring of the main window.
#include "view/frame.h"

#include "inventory/layout_file.h"

namespace krv::view {

namespace {

// Division rounded towards minus infinity (C++ division rounds towards zero).
int floor_div(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

std::string resolution_label(platform::Size screen) {
    const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
    return size + " (" + inventory::layout_file_name(screen) + ")";
}

Origin centred_origin(platform::Size screen, platform::Size window) {
    return {floor_div(screen.width - window.width, 2), floor_div(screen.height - window.height, 2)};
}

}  // namespace krv::view
