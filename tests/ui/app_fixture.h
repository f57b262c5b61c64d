// The application over the simulated world and the virtual clock, in a scratch working folder.
#pragma once

#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop_window_app.h"
#include "platform/sim/sim_world.h"
#include "shell/virtual_clock_scheduler.h"
#include "support/layout_rows.h"
#include "support/scratch_dir.h"
#include "ui/main_window.h"
#include "view/columns.h"

namespace krv::uitest {

using test::layout_bytes;
using test::layout_row;
using test::read_bytes;
using test::write_layout;

// Background threads are recorded, not started, and the process exit is recorded, not performed.
struct AppHarness {
    test::ScratchDir scratch;
    sim::SimWorld world;
    shell::VirtualClockScheduler clock;
    ui::MainWindow root;
    std::vector<std::function<void()>> thread_bodies;
    std::optional<int> exit_status;
    // What hotkey activations started and how long they paused, recorded instead of done.
    std::vector<std::function<void()>> key_senders;
    std::vector<std::chrono::milliseconds> pauses;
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
                [this](int status) { exit_status = status; },
                hotkeys::ActivationHooks{
                    [this](std::function<void()> body) { key_senders.push_back(std::move(body)); },
                    [this](std::chrono::milliseconds pause) { pauses.push_back(pause); }}});
        return *app;
    }

    // The layout file of the simulated world's starting screen, 1920x1080.
    std::string layout_path() const { return scratch.file("1920x1080.csv"); }

    app::DesktopWindowApp& start_with_layout(const std::vector<std::string>& rows) {
        write_layout(layout_path(), rows);
        return start();
    }

    // The file names in the working folder, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The record shown in the row whose Process and Title cells read so.
    inventory::WindowDataPtr record(const std::string& process, const std::string& title) const {
        for (const auto& [row, wd] : app->view_map()) {
            if (wd->process == process && wd->title == title) {
                return wd;
            }
        }
        return nullptr;
    }

    std::optional<ui::RowId> row_of(const std::string& title) const {
        for (const auto& [row, wd] : app->view_map()) {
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

    // The model index of a row's cell at display position `position`; invalid when the row is not listed.
    QModelIndex cell_index(ui::RowId row, int position) const {
        const auto rows = root.tree->rows();
        const auto at = std::find(rows.begin(), rows.end(), row);
        if (at == rows.end()) return {};
        return root.tree->model()->index(static_cast<int>(at - rows.begin()), position - 1);
    }

    // Adds the row to the selection, as a press with Ctrl held would.
    void select(ui::RowId row) const {
        root.tree->selectionModel()->select(cell_index(row, 1),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    bool is_selected(ui::RowId row) const {
        return root.tree->selectionModel()->isRowSelected(cell_index(row, 1).row(), {});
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
