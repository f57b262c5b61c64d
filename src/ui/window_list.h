// The window list widget: renders rows, reports presses, double clicks and heading clicks, and holds
// the one in-place editor.
#pragma once

#include <QLineEdit>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inventory/window_data.h"
#include "view/rows.h"

namespace krv::ui {

class RowModel;

// Identifies a row for the whole run: never given to a second row.
using RowId = std::uint64_t;

// The single-line field that edits one cell in place.
class CellEditor : public QLineEdit {
  public:
    explicit CellEditor(QWidget* parent) : QLineEdit(parent) {}
    std::function<void()> on_return;
    std::function<void()> on_focus_lost;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// The multi-column list of windows. It renders rows and reports presses, double clicks and heading
// clicks; what they mean is decided by its owner. A row holds its record and renders a cell only when
// the view asks for it, so a list of a hundred thousand records costs a few dozen bytes per row and
// nothing per cell that is never on screen.
class WindowList : public QTreeView {
  public:
    explicit WindowList(QWidget* parent = nullptr);

    // Replaces every row with one per record, in this order, as one change of the list; returns the new
    // rows' identifiers in the same order.
    std::vector<RowId> replace_rows(const std::vector<inventory::WindowDataPtr>& records);
    // Renders the row again, in place, from `wd`: the row's own record, as every caller finds it through
    // the row map. False when the row is not in the list.
    bool update_row(RowId row, const inventory::WindowData& wd);
    int row_count() const;
    std::vector<RowId> rows() const;
    // The selected rows, top to bottom.
    std::vector<RowId> selected_rows() const;
    std::optional<RowId> row_at(int viewport_y) const;
    // Display position (1-based) of the column at a viewport x, horizontal scrolling included; 0 when none.
    int position_at(int viewport_x) const;
    std::string cell_text(RowId row, int position) const;
    bool row_keeps(RowId row) const;
    // The cell's rectangle in viewport coordinates; none when the cell is not in view.
    std::optional<QRect> cell_rect(RowId row, int position) const;
    // Moves the present rows into the heading sort's order of the column at `position`. The selection
    // and the current row stay on the rows they were on.
    void sort_by(int position, bool descending);

    // The in-place editor: at most one, over one cell, removed by commit or focus loss.
    CellEditor* open_editor(RowId row, int position, const QRect& rect, const std::string& text);
    void close_editor();
    CellEditor* editor() const { return editor_; }
    RowId editor_row() const { return editor_row_; }
    int editor_position() const { return editor_position_; }

    std::function<void(QPoint)> on_press;          // left press, viewport coordinates
    std::function<void(QPoint)> on_double_click;   // left double click, viewport coordinates
    std::function<void(int position)> on_heading;  // heading click, display position
    std::function<void()> on_editor_return;
    // Called before the rows are read or shown: the owner may have put off a rebuild until then.
    std::function<void()> before_read;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void fit_title_column();
    void settle() const;

    RowModel* model_;
    bool in_double_click_ = false;
    CellEditor* editor_ = nullptr;
    RowId editor_row_ = 0;
    int editor_position_ = 0;
};

}  // namespace krv::ui
