// The application over the simulated world and the virtual clock, in a scratch working folder.
#pragma once

#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/desktop_window_app.h"
#include "platform/sim/sim_world.h"
#include "shell/virtual_clock_scheduler.h"
#include "support/files.h"
#include "support/layout_rows.h"
#include "support/scratch_dir.h"
#include "ui/qt/hotkey_dialog.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_toolkit.h"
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
    ui::QtToolkit toolkit{root};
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
            root, toolkit, world.platform(), clock,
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

    app::DesktopWindowApp& start_with_layout(const std::vector<test::LayoutRow>& rows) {
        write_layout(layout_path(), rows);
        return start();
    }

    // The file names in the working folder, sorted.
    std::vector<std::string> files() const {
        const std::set<std::string> names = test::listing(scratch.path());
        return {names.begin(), names.end()};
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

    std::optional<view::RowId> row_of(const std::string& title) const {
        for (const auto& [row, wd] : app->view_map()) {
            if (wd->title == title) {
                return row;
            }
        }
        return std::nullopt;
    }

    // The list's rows, top to bottom, as its model holds them.
    std::vector<view::RowId> rows() const {
        const view::ListRows& list = app->list().rows();
        std::vector<view::RowId> ids;
        for (int i = 0; i < row_count(); ++i) {
            ids.push_back(list.at(static_cast<std::size_t>(i)).id);
        }
        return ids;
    }

    int row_count() const {
        app->list().rows();  // a rebuild put off while the list was hidden is made now
        return root.tree()->model()->rowCount();
    }

    // The model index of a row's cell at display position `position`; invalid when the row is not listed.
    QModelIndex cell_index(view::RowId row, int position) const {
        const auto index = app->list().rows().index_of(row);
        if (!index) return {};
        return root.tree()->model()->index(static_cast<int>(*index), position - 1);
    }

    // What the list shows in a cell.
    std::string cell_text(view::RowId row, int position) const {
        return cell_index(row, position).data(Qt::DisplayRole).toString().toStdString();
    }

    // Whether the row carries the Keep highlight.
    bool row_keeps(view::RowId row) const { return cell_index(row, 1).data(Qt::BackgroundRole).isValid(); }

    // Cell texts of one column, top to bottom.
    std::vector<std::string> column(int position) const {
        std::vector<std::string> out;
        for (view::RowId row : rows()) {
            out.push_back(cell_text(row, position));
        }
        return out;
    }

    // The selected rows, top to bottom.
    std::vector<view::RowId> selected_rows() const {
        std::vector<view::RowId> ids;
        for (std::size_t index : root.tree()->selected_indices()) {
            ids.push_back(app->list().rows().at(index).id);
        }
        return ids;
    }

    // Adds the row to the selection, as a press with Ctrl held would.
    void select(view::RowId row) const {
        root.tree()->selectionModel()->select(cell_index(row, 1),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    bool is_selected(view::RowId row) const {
        return root.tree()->selectionModel()->isRowSelected(cell_index(row, 1).row(), {});
    }

    // The cell's rectangle in the list's viewport; none when it is not in view.
    std::optional<QRect> cell_rect(view::RowId row, int position) const {
        const auto index = app->list().rows().index_of(row);
        if (!index) return std::nullopt;
        const auto rect = root.tree()->cell_rect(*index, position);
        if (!rect) return std::nullopt;
        return QRect(rect->left, rect->top, rect->width(), rect->height());
    }

    QPoint cell_centre(view::RowId row, int position) const {
        const auto rect = cell_rect(row, position);
        return rect ? rect->center() : QPoint(-1, -1);
    }

    // The open hotkey dialogs as Qt draws them, in the order they were opened.
    std::vector<ui::HotkeyDialog*> dialogs() const {
        std::vector<ui::HotkeyDialog*> out;
        for (app::HotkeyDialogController* dialog : app->hotkey_dialogs()) {
            out.push_back(dynamic_cast<ui::HotkeyDialog*>(&dialog->view()));
        }
        return out;
    }

    void show_for_input() {
        root.show();
        root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&root));
    }
};

}  // namespace krv::uitest
