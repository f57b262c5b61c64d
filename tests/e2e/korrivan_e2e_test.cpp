// The real program on a private desktop with real xterms: what a user sees from the outside.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "support/layout_rows.h"
#include "support/scratch_dir.h"
#include "support/wait.h"
#include "support/x11/desktop_programs.h"
#include "support/x11/x11_session.h"
#include "view/columns.h"

namespace krv::e2e {
namespace {

using namespace std::chrono_literals;
using test::x11::Picture;
using test::x11::Rect;

// The highlight of a remembered row, as the list paints it ("#RRGGBB").
const std::uint32_t kKeptRowColour =
    static_cast<std::uint32_t>(std::stoul(std::string(view::kKeepColour.substr(1)), nullptr, 16));

class KorrivanE2e : public ProgramOnPrivateDesktop {
  protected:
    KorrivanE2e() : ProgramOnPrivateDesktop("krv-e2e-work-") {}

    std::string layout_path(const std::string& size) const { return workdir_.file(size + ".csv"); }

    // Opens an xterm and remembers the frame size every 80x24 xterm gets, so that layout rows can ask
    // for a size the terminal accepts exactly (xterm resizes in whole character cells).
    xcb_window_t open_xterm(const std::string& title, int left = 100, int top = 100) {
        const xcb_window_t window = test::x11::open_xterm(*session_, title, left, top);
        if (const std::optional<Rect> frame = session_->frame(window)) {
            xterm_size_ = {0, 0, frame->width, frame->height};
        }
        return window;
    }

    Rect at(int left, int top) const { return {left, top, xterm_size_.width, xterm_size_.height}; }

    static test::LayoutRow row(const std::string& title, const Rect& r) {
        return test::layout_row("xterm", title, r.left, r.top, r.width, r.height);
    }

    bool frame_is(xcb_window_t window, const Rect& expected) { return session_->frame(window) == expected; }

    void expect_frame(xcb_window_t window, const Rect& expected, const std::string& what) {
        EXPECT_TRUE(session_->wait_for([&] { return frame_is(window, expected); }))
            << what << ": expected " << expected << ", is " << session_->frame(window).value_or(Rect{});
    }

    Rect xterm_size_;
};

TEST_F(KorrivanE2e, StartUpAndTrayLeftClickPutRememberedWindowsBack) {
    const xcb_window_t a = open_xterm("Sample A", 100, 100);
    const xcb_window_t b = open_xterm("Sample B", 160, 160);
    test::write_layout(layout_path("2560x1440"),
                       {row("Sample A", at(400, 300)), row("Sample B", at(1200, 500))});

    start_korrivan();
    expect_frame(a, at(400, 300), "Sample A after start-up");
    expect_frame(b, at(1200, 500), "Sample B after start-up");

    ASSERT_EQ(session_
                  ->run({"xdotool", "windowmove", std::to_string(a), "50", "700", "windowmove",
                         std::to_string(b), "900", "900"})
                  .exit_code,
              0);
    ASSERT_TRUE(
        session_->wait_for([&] { return !frame_is(a, at(400, 300)) && !frame_is(b, at(1200, 500)); }));

    program_->click_icon(1);
    expect_frame(a, at(400, 300), "Sample A after a left click");
    expect_frame(b, at(1200, 500), "Sample B after a left click");
    EXPECT_FALSE(main_window_shows()) << "a left click must not show the window";
}

TEST_F(KorrivanE2e, RightClickShowsCentredListAndKeepCellRewritesLayoutFile) {
    open_xterm("Sample A", 100, 100);
    open_xterm("Sample B", 160, 160);
    open_xterm("Sample C", 220, 220);
    test::write_layout(layout_path("2560x1440"),
                       {row("Sample A", at(400, 300)), row("Sample B", at(1200, 500))});
    start_korrivan();

    const xcb_window_t main = program_->show_main_window(kMainWindowTitle);
    // Centred: the frame's corner at half the screen minus half the contents area, rounded down.
    ASSERT_TRUE(session_->wait_for([&] {
        const std::optional<Rect> contents = session_->contents(main);
        const std::optional<Rect> frame = session_->frame(main);
        return contents && frame && frame->left == (2560 - contents->width) / 2 &&
               frame->top == (1440 - contents->height) / 2;
    })) << "frame "
        << session_->frame(main).value_or(Rect{}) << ", contents "
        << session_->contents(main).value_or(Rect{});

    // The two remembered windows are listed first, highlighted; the live window "Sample C" follows.
    // Wait for a picture in which the highlight is painted, then find its band in the "Pin" column.
    Picture picture;
    int list_left = -1;
    ASSERT_TRUE(session_->wait_for([&] {
        picture = session_->capture(main);
        for (int x = 0; x < std::min(picture.width, 200) && list_left < 0; ++x) {
            for (int y = 0; y < picture.height; ++y) {
                if (picture.pixel(x, y) == kKeptRowColour) {
                    list_left = x;
                    break;
                }
            }
        }
        return list_left >= 0;
    })) << "no kept row is highlighted";
    int band_top = -1;
    int band_bottom = -1;
    const int probe_x = list_left + 60;  // inside "Pin", empty for unpinned rows
    for (int y = 0; y < picture.height; ++y) {
        if (picture.pixel(probe_x, y) == kKeptRowColour) {
            if (band_top < 0) {
                band_top = y;
            }
            band_bottom = y + 1;
        } else if (band_top >= 0) {
            break;
        }
    }
    ASSERT_GE(band_top, 0);
    const int row_height = (band_bottom - band_top) / 2;
    ASSERT_GE(row_height, 10) << "two kept rows expected in one band from y " << band_top << " to "
                              << band_bottom;

    // Below the band come the live windows that are not remembered, ordered by process name, so other
    // programs of the desktop may come before "Sample C". Press the "Keep" cell of one row after the
    // other: each press must rewrite the file with one more row, until it holds Sample C.
    const std::string path = layout_path("2560x1440");
    std::vector<test::LayoutRow> rows = test::read_layout_rows(path);
    ASSERT_EQ(rows.size(), 2u);
    const auto has = [&](const std::string& title) {
        return std::any_of(rows.begin(), rows.end(), [&](const test::LayoutRow& r) {
            return r.process == "xterm" && r.title == title;
        });
    };
    for (int k = 0; k < 5 && !has("Sample C"); ++k) {
        const std::size_t before = rows.size();
        session_->click(main, list_left + 22, band_bottom + k * row_height + row_height / 2, 1);
        // A file has no event to wait on.
        ASSERT_TRUE(test::wait_until([&] {
            rows = test::read_layout_rows(path);
            return rows.size() == before + 1;
        })) << "pressing the Keep cell of unremembered row "
            << k << " did not add it to the layout file";
    }
    EXPECT_TRUE(has("Sample A"));
    EXPECT_TRUE(has("Sample B"));
    EXPECT_TRUE(has("Sample C")) << "the live window Sample C is not listed";
}

TEST_F(KorrivanE2e, NewWindowMatchingARecordIsPlacedShortlyAfterItOpens) {
    open_xterm("Sample A", 100, 100);
    test::write_layout(layout_path("2560x1440"), {row("Sample N", at(700, 400))});
    start_korrivan();

    const xcb_window_t n = open_xterm("Sample N", 100, 100);
    expect_frame(n, at(700, 400), "Sample N after it opened");
}

TEST_F(KorrivanE2e, ScreenModeChangeLoadsAndRestoresThatSizesLayout) {
    const xcb_window_t a = open_xterm("Sample A", 100, 100);
    test::write_layout(layout_path("2560x1440"), {row("Sample A", at(1500, 800))});
    test::write_layout(layout_path("1280x720"), {row("Sample A", at(200, 150))});
    start_korrivan();
    expect_frame(a, at(1500, 800), "Sample A at 2560x1440");

    session_->set_screen_size(1280, 720);
    expect_frame(a, at(200, 150), "Sample A at 1280x720");
}

TEST_F(KorrivanE2e, CloseOnlyHidesAndQuitButtonEndsWithStatusZero) {
    start_korrivan();
    program_->show_main_window(kMainWindowTitle);

    // The title bar's close (WM_DELETE_WINDOW through the window manager) hides the last visible
    // window; the program must go on running in the tray and show it again on the next right click.
    ASSERT_EQ(session_->run({"wmctrl", "-c", kMainWindowTitle}).exit_code, 0);
    ASSERT_TRUE(session_->wait_for([&] { return !main_window_shows(); }))
        << "closing did not hide the main window";
    ASSERT_TRUE(program_->icon().has_value());
    const xcb_window_t main = program_->show_main_window(kMainWindowTitle);

    // "終了" is the one control with red text; press the middle of its red pixels.
    int left = -1;
    int right = -1;
    int top = -1;
    int bottom = -1;
    ASSERT_TRUE(session_->wait_for([&] {
        const Picture picture = session_->capture(main);
        for (int y = picture.height * 2 / 3; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const auto p = picture.pixel(x, y);
                const int r = static_cast<int>(p >> 16);
                const int g = static_cast<int>((p >> 8) & 0xFF);
                const int b = static_cast<int>(p & 0xFF);
                if (r >= 160 && g <= 100 && b <= 100) {
                    left = left < 0 ? x : std::min(left, x);
                    right = std::max(right, x);
                    top = top < 0 ? y : std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        return left >= 0;
    })) << "no red button text in the control row";
    session_->click(main, (left + right) / 2, (top + bottom) / 2, 1);

    const std::optional<int> status = program_->wait_for_exit(15s);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(session_->wait_for([&] { return !program_->icon().has_value(); }))
        << "the tray icon outlived the program";
}

}  // namespace
}  // namespace krv::e2e
