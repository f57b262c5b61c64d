#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop_window_app.h"
#include "platform/sim/sim_world.h"
#include "shell/virtual_clock_scheduler.h"
#include "ui/main_window.h"

namespace krv::uitest {

// Display positions of the list's columns.
inline constexpr int kKeepCol = 1;
inline constexpr int kPinCol = 2;
inline constexpr int kProcessCol = 3;
inline constexpr int kTitleCol = 4;
inline constexpr int kLeftCol = 5;
inline constexpr int kWidthCol = 7;

// A working directory of its own for one test: the layout files land there.
class ScratchDir {
  public:
    ScratchDir() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~ScratchDir() { QDir::setCurrent(previous_); }
    QString file(const QString& name) const { return dir_.filePath(name); }

  private:
    QTemporaryDir dir_;
    QString previous_;
};

inline void write_file(const QString& path, const std::string& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

inline std::string read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll().toStdString();
}

// One layout row: process, title, left, top, width, height, desktop number, pinned.
inline std::string layout_row(const std::string& process, const std::string& title, int left, int top,
                              int width, int height, int desktop = 1, bool pinned = false) {
    return process + "," + title + "," + std::to_string(left) + "," + std::to_string(top) + "," +
           std::to_string(width) + "," + std::to_string(height) + "," + std::to_string(desktop) + "," +
           (pinned ? "1" : "0") + "\r\n";
}

inline std::string layout_file(const std::vector<std::string>& rows) {
    std::string out = "\xEF\xBB\xBF";
    for (const auto& r : rows) {
        out += r;
    }
    return out;
}

// The application over the simulated world and the virtual clock. Background threads are recorded,
// not started, and the process exit is recorded, not performed.
struct AppHarness {
    ScratchDir scratch;
    sim::SimWorld world;
    shell::VirtualClockScheduler clock;
    ui::MainWindow root;
    std::vector<std::function<void()>> thread_bodies;
    std::optional<int> exit_status;
    std::unique_ptr<app::DesktopWindowApp> app;

    // Opens a window of a process with this executable name.
    platform::Hwnd open(const std::string& exe, const std::string& title,
                        platform::Rect rect = {100, 100, 740, 580}, const std::string& desktop_id = "",
                        bool pinned = false) {
        sim::WindowSpec desc;
        desc.title = title;
        desc.pid = world.add_process("/opt/apps/" + exe);
        desc.rect = rect;
        desc.desktop_id = desktop_id;
        desc.pinned = pinned;
        return world.add_window(desc);
    }

    app::DesktopWindowApp& start() {
        app = std::make_unique<app::DesktopWindowApp>(
            root, world.platform(), clock,
            app::ProcessHooks{
                [this](std::function<void()> body) { thread_bodies.push_back(std::move(body)); },
                [this](int status) { exit_status = status; }});
        return *app;
    }

    // The layout file of the simulated world's starting screen, 1920x1080.
    QString layout_path() const { return scratch.file("1920x1080.csv"); }

    app::DesktopWindowApp& start_with_layout(const std::vector<std::string>& rows) {
        write_file(layout_path(), layout_file(rows));
        return start();
    }

    // The record shown in the row whose Process and Title cells read so.
    inventory::WindowDataPtr record(const std::string& process, const std::string& title) const {
        for (const auto& [row, wd] : app->view_map) {
            if (wd->process == process && wd->title == title) {
                return wd;
            }
        }
        return nullptr;
    }

    std::optional<ui::RowId> row_of(const std::string& title) const {
        for (const auto& [row, wd] : app->view_map) {
            if (wd->title == title) {
                return row;
            }
        }
        return std::nullopt;
    }

    // Cell texts of one column, top to bottom.
    std::vector<std::string> column(int position) const {
        std::vector<std::string> out;
        for (ui::RowId row : root.tree->rows()) {
            out.push_back(root.tree->cell_text(row, position));
        }
        return out;
    }

    QPoint cell_centre(ui::RowId row, int position) const {
        const auto rect = root.tree->cell_rect(row, position);
        return rect ? rect->center() : QPoint(-1, -1);
    }

    void show_for_input() {
        root.show();
        root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&root));
    }
};

}  // namespace krv::uitest
