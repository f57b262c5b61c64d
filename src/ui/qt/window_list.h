// The window list drawn with Qt: a tree view over a table model of the rows its owner keeps.
#pragma once

#include <QLineEdit>
#include <QTreeView>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "view/window_list_view.h"

namespace krv::ui {

class RowModel;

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

// The multi-column list of windows. The model renders a cell only when the view asks for it, so a list of
// a hundred thousand records costs nothing per cell that is never on screen. Coordinates are the
// viewport's.
class WindowList : public QTreeView, public view::WindowListView {
  public:
    explicit WindowList(QWidget* parent = nullptr);

    void set_rows(const view::ListRows* rows) override;
    void rows_replaced() override;
    void row_changed(std::size_t index) override;
    void rows_moved(const std::vector<std::size_t>& order) override;
    bool is_shown() const override { return isVisible(); }
    std::vector<std::size_t> selected_indices() const override;
    std::optional<std::size_t> index_at(int y) const override;
    int position_at(int x) const override;
    std::optional<platform::Rect> cell_rect(std::size_t index, int position) const override;
    void open_editor(const platform::Rect& cell, const std::string& text) override;
    void close_editor() override;
    std::string editor_text() const override;

    // The open in-place editor, if any (tests type into it as a user would).
    CellEditor* editor() const { return editor_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void fit_title_column();

    RowModel* model_;
    bool in_double_click_ = false;
    CellEditor* editor_ = nullptr;
};

}  // namespace krv::ui
