// The real program on a private desktop with real xterms: what a user sees from the outside.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "e2e/desktop.h"

namespace krv::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kKeptRowColour = 0xE6F2FF;

class KorrivanE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(KRV_KORRIVAN_BINARY)) {
            GTEST_SKIP() << "the korrivan target is not built (" << KRV_KORRIVAN_BINARY << ")";
        }
        desktop_ = std::make_unique<Desktop>();
        char pattern[] = "/tmp/krv-e2e-work.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workdir_ = pattern;
    }

    void TearDown() override {
        desktop_.reset();
        if (!workdir_.empty()) {
            fs::remove_all(workdir_);
        }
    }

    std::string layout_path(const std::string& size) const { return (workdir_ / (size + ".csv")).string(); }

    // Opens an xterm and remembers the frame size every 80x24 xterm gets, so that layout rows can ask
    // for a size the terminal accepts exactly (xterm resizes in whole character cells).
    std::uint64_t open_xterm(const std::string& title, int left = 100, int top = 100) {
        const auto id = desktop_->open_xterm(title, left, top);
        const auto frame = Desktop::frame_rect(id);
        if (frame) {
            xterm_size_ = {0, 0, frame->width, frame->height};
        }
        return id;
    }

    Rect at(int left, int top) const { return {left, top, xterm_size_.width, xterm_size_.height}; }

    std::string row(const std::string& title, const Rect& r, int desktop = 1) const {
        std::ostringstream os;
        os << "xterm," << title << "," << r.left << "," << r.top << "," << r.width << "," << r.height << ","
           << desktop << ",0";
        return os.str();
    }

    void start_korrivan() {
        program_ = desktop_->start_program(KRV_KORRIVAN_BINARY, workdir_.string());
        ASSERT_TRUE(wait_until([&] { return tray_icon().has_value(); }, 60s)) << "no tray icon appeared";
    }

    // The docked tray icon: a window of the program's class no larger than a tray slot (the main
    // window has the same class).
    static std::optional<std::uint64_t> tray_icon() {
        std::istringstream ids(run("xdotool search --onlyvisible --classname '^korrivan$' 2>/dev/null").out);
        std::string id;
        while (std::getline(ids, id)) {
            const auto window = std::stoull(id);
            try {
                if (Desktop::client_rect(window).width <= 64) {
                    return window;
                }
            } catch (const std::runtime_error&) {
                // closed between the search and the question
            }
        }
        return std::nullopt;
    }

    static void click(std::uint64_t window, int x, int y, int button) {
        run("xdotool mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " +
            std::to_string(y) + " click " + std::to_string(button));
    }

    static void click_tray_icon(int button) {
        const auto icon = tray_icon();
        ASSERT_TRUE(icon.has_value());
        click(*icon, 10, 10, button);
    }

    std::uint64_t show_main_window() {
        click_tray_icon(3);
        std::optional<std::uint64_t> main;
        EXPECT_TRUE(wait_until([&] {
            return (main = Desktop::find_visible_window("^Korrivan$")).has_value();
        })) << "the main window did not show";
        return main.value_or(0);
    }

    static bool frame_is(std::uint64_t window, const Rect& expected) {
        return Desktop::frame_rect(window) == expected;
    }

    static void expect_frame(std::uint64_t window, const Rect& expected, const std::string& what) {
        EXPECT_TRUE(wait_until([&] { return frame_is(window, expected); }))
            << what << ": expected " << expected << ", is " << Desktop::frame_rect(window).value_or(Rect{});
    }

    std::unique_ptr<Desktop> desktop_;
    fs::path workdir_;
    Rect xterm_size_;
    pid_t program_ = -1;
};

TEST_F(KorrivanE2e, StartUpAndTrayLeftClickPutRememberedWindowsBack) {
    const auto a = open_xterm("Sample A", 100, 100);
    const auto b = open_xterm("Sample B", 160, 160);
    write_layout(layout_path("2560x1440"), {row("Sample A", at(400, 300)), row("Sample B", at(1200, 500))});

    start_korrivan();
    expect_frame(a, at(400, 300), "Sample A after start-up");
    expect_frame(b, at(1200, 500), "Sample B after start-up");

    run("xdotool windowmove " + std::to_string(a) + " 50 700 windowmove " + std::to_string(b) + " 900 900");
    ASSERT_TRUE(wait_until([&] { return !frame_is(a, at(400, 300)) && !frame_is(b, at(1200, 500)); }));

    click_tray_icon(1);
    expect_frame(a, at(400, 300), "Sample A after a left click");
    expect_frame(b, at(1200, 500), "Sample B after a left click");
    EXPECT_FALSE(Desktop::find_visible_window("^Korrivan$").has_value())
        << "a left click must not show the window";
}

TEST_F(KorrivanE2e, RightClickShowsCentredListAndKeepCellRewritesLayoutFile) {
    open_xterm("Sample A", 100, 100);
    open_xterm("Sample B", 160, 160);
    open_xterm("Sample C", 220, 220);
    write_layout(layout_path("2560x1440"), {row("Sample A", at(400, 300)), row("Sample B", at(1200, 500))});
    start_korrivan();

    const auto main = show_main_window();
    ASSERT_NE(main, 0u);
    // Centred: the frame's corner at half the screen minus half the contents area, rounded down.
    ASSERT_TRUE(wait_until([&] {
        const auto client = Desktop::client_rect(main);
        const auto frame = Desktop::frame_rect(main);
        return frame && frame->left == (2560 - client.width) / 2 && frame->top == (1440 - client.height) / 2;
    })) << "frame "
        << Desktop::frame_rect(main).value_or(Rect{}) << ", contents " << Desktop::client_rect(main);

    // The two remembered windows are listed first, highlighted; the live window "Sample C" follows.
    // Wait for a picture in which the highlight is painted, then find its band in the "Pin" column.
    Picture picture;
    int band_top = -1;
    int band_bottom = -1;
    int list_left = -1;
    ASSERT_TRUE(wait_until([&] {
        picture = Desktop::capture(main);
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
    const auto path = layout_path("2560x1440");
    std::vector<std::string> rows = read_layout_rows(path);
    ASSERT_EQ(rows.size(), 2u);
    const auto has = [&](const std::string& title) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const std::string& r) { return r.rfind("xterm," + title + ",", 0) == 0; });
    };
    for (int k = 0; k < 5 && !has("Sample C"); ++k) {
        const std::size_t before = rows.size();
        click(main, list_left + 22, band_bottom + k * row_height + row_height / 2, 1);
        ASSERT_TRUE(wait_until([&] {
            rows = read_layout_rows(path);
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
    write_layout(layout_path("2560x1440"), {row("Sample N", at(700, 400))});
    start_korrivan();

    const auto n = open_xterm("Sample N", 100, 100);
    expect_frame(n, at(700, 400), "Sample N after it opened");
}

TEST_F(KorrivanE2e, ScreenModeChangeLoadsAndRestoresThatSizesLayout) {
    const auto a = open_xterm("Sample A", 100, 100);
    write_layout(layout_path("2560x1440"), {row("Sample A", at(1500, 800))});
    write_layout(layout_path("1280x720"), {row("Sample A", at(200, 150))});
    start_korrivan();
    expect_frame(a, at(1500, 800), "Sample A at 2560x1440");

    Desktop::set_screen_mode(1280, 720);
    expect_frame(a, at(200, 150), "Sample A at 1280x720");
}

TEST_F(KorrivanE2e, CloseOnlyHidesAndQuitButtonEndsWithStatusZero) {
    start_korrivan();
    auto main = show_main_window();
    ASSERT_NE(main, 0u);

    // The title bar's close (WM_DELETE_WINDOW through the window manager) hides the last visible
    // window; the program must go on running in the tray and show it again on the next right click.
    run("wmctrl -c Korrivan");
    ASSERT_TRUE(wait_until([] { return !Desktop::find_visible_window("^Korrivan$").has_value(); }))
        << "closing did not hide the main window";
    ASSERT_TRUE(tray_icon().has_value());
    main = show_main_window();
    ASSERT_NE(main, 0u);

    // "終了" is the one control with red text; press the middle of its red pixels.
    int left = -1;
    int right = -1;
    int top = -1;
    int bottom = -1;
    ASSERT_TRUE(wait_until([&] {
        const auto picture = Desktop::capture(main);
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
    click(main, (left + right) / 2, (top + bottom) / 2, 1);

    const auto status = desktop_->wait_for_exit(program_, 15s);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(tray_icon().has_value()) << "the tray icon outlived the program";
}

}  // namespace
}  // namespace krv::e2e
