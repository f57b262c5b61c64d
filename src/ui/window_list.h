#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QTreeWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktops/desktops.h"
#include "inventory/window_data.h"

namespace krv::ui {

inline constexpr int kColumnCount = 8;
// Column identifiers, which are also the headings, in display order.
inline const std::array<std::string, kColumnCount> kColumns = {"Keep", "Pin", "Process", "Title",
                                                               "Left", "Top", "Width",   "Height"};
// Display positions (1-based) that matter to the handlers.
inline constexpr int kKeepPosition = 1;
inline constexpr int kPinPosition = 2;
inline constexpr int kTitlePosition = 4;
inline constexpr int kHeightPosition = 8;

inline constexpr const char* kKeepColour = "#E6F2FF";

// Identifies a row for the whole run: never given to a second row.
using RowId = std::uint64_t;
using RowValues = std::array<std::string, kColumnCount>;

// The eight cell texts of a record, in column order.
RowValues tree_values(const inventory::WindowData& wd);

// The selector's text for the desktop at 0-based `index`: its name, or "デスクトップ N".
std::string desktop_label(const desktops::Desktop& desktop, std::size_t index);

// The rebuild order: kept records first, then by lower-cased process name in code-point order; stable.
std::vector<inventory::WindowDataPtr> order_for_view(std::vector<inventory::WindowDataPtr> records);

// The heading sort of already rendered rows: by integer when every text converts, else by code
// points; stable in both directions. Returns the indices of `texts` in their new order.
std::vector<std::size_t> heading_sort_order(const std::vector<std::string>& texts, bool descending);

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
// clicks; what they mean is decided by its owner.
class WindowList : public QTreeWidget {
  public:
    explicit WindowList(QWidget* parent = nullptr);

    void clear_rows();
    RowId append_row(const RowValues& values, bool keep);
    // Re-renders the row in place; false when the row is not in the list.
    bool update_row(RowId row, const RowValues& values, bool keep);
    std::vector<RowId> rows() const;
    std::optional<RowId> row_at(int viewport_y) const;
    // Display position (1-based) of the column at a viewport x, horizontal scrolling included; 0 when none.
    int position_at(int viewport_x) const;
    std::string cell_text(RowId row, int position) const;
    bool row_keeps(RowId row) const;
    // The cell's rectangle in viewport coordinates; none when the cell is not in view.
    std::optional<QRect> cell_rect(RowId row, int position) const;
    // Sorts the present rows by the column at `position`; the heading directions are left alone.
    void sort_by(int position, bool descending);
    bool heading_descending(int position) const { return next_descending_.at(position - 1); }
    void set_heading_descending(int position, bool descending) {
        next_descending_.at(position - 1) = descending;
    }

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

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QTreeWidgetItem* item_of(RowId row) const;
    void fit_title_column();

    RowId next_row_ = 1;
    std::array<bool, kColumnCount> next_descending_{};
    bool in_double_click_ = false;
    CellEditor* editor_ = nullptr;
    RowId editor_row_ = 0;
    int editor_position_ = 0;
};

}  // namespace krv::ui
