// The resolution label and where the main window stands when it is shown.
#include "view/frame.h"

#include <gtest/gtest.h>

namespace krv::view {
namespace {

// Checks the label built from a screen size and the origin that centres a window on a screen.
TEST(Frame, ResolutionLabelNamesTheSizeAndItsLayoutFile) {
    EXPECT_EQ(resolution_label({800, 600}), "800x600 (800x600.csv)");
    EXPECT_EQ(resolution_label({3840, 1080}), "3840x1080 (3840x1080.csv)");
}

// A 901 wide window on an 800 wide screen leaves -101; half is -50.5, expected as -51, where plain
// integer division would give -50. The height leaves 99, giving 49.
TEST(Frame, CentredOriginRoundsTowardsMinusInfinity) {
    const struct {
        platform::Size screen;
        platform::Size window;
        Origin expected;
    } cases[] = {
        {{800, 600}, {900, 500}, {-50, 50}},    {{800, 600}, {901, 501}, {-51, 49}},
        {{1920, 1080}, {900, 500}, {510, 290}}, {{1921, 1081}, {900, 500}, {510, 290}},
        {{900, 500}, {900, 500}, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(centred_origin(c.screen, c.window), c.expected)
            << c.screen.width << "x" << c.screen.height << " / " << c.window.width << "x" << c.window.height;
    }
}

}  // namespace
}  // namespace krv::view
