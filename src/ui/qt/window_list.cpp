// The window list widget and the table model under it.
#include "ui/qt/window_list.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace krv::ui {

namespace {

using view::kColumnCount;
using view::kColumns;

// `column` counts from 0 as the model and header do, and is not checked: callers must pass 0 to
// kColumnCount - 1.
const view::Column& column_at(int column) {
    return kColumns[static_cast<std::size_t>(column)];
}

Qt::Alignment alignment_of(int column) {
    switch (column_at(column).align) {
        case view::Align::kCentre:
            return Qt::AlignCenter;
        case view::Align::kLeft:
            return Qt::AlignLeft | Qt::AlignVCenter;
        // Leaves the switch for the return below it, so the function has a value to give on every
        // path.
        case view::Align::kRight:
            break;
    }
    return Qt::AlignRight | Qt::AlignVCenter;
}

}  // namespace

// The rows in display order, as the owner's ListRows holds them. Columns are never moved, so a model
// column is the display position less one.
class RowModel : public QAbstractTableModel {
  public:
    explicit RowModel(QObject* parent) : QAbstractTableModel(parent) {}

    // Keeps the pointer and does not own the rows, so they must outlive their use here or be
    // replaced first. Null is allowed and shows an empty list.
    void set_rows(const view::ListRows* rows) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }

    // A valid parent is a cell, and cells have no children; without that test the tree view would
    // find the whole list again under every row.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() || rows_ == nullptr ? 0 : static_cast<int>(rows_->size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kColumnCount; }

    QVariant data(const QModelIndex& index, int role) const override {
        // Also covers a model without rows: rowCount is 0 then, so rows_ is never null below this
        // line.
        if (!index.isValid() || index.row() >= rowCount({})) return {};
        const auto row = static_cast<std::size_t>(index.row());
        switch (role) {
            case Qt::DisplayRole:
                // cell_text counts columns from 1: model column 0 asks for position 1.
                return QString::fromStdString(rows_->cell_text(row, index.column() + 1));
            case Qt::TextAlignmentRole:
                return static_cast<int>(alignment_of(index.column()));
            case Qt::BackgroundRole:
                if (rows_->keeps(row)) return keep_brush_;
                // An empty value leaves the background to the view, so rows not kept look like
                // ordinary ones.
                return {};
            default:
                return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            section >= kColumnCount) {
            return {};
        }
        const std::string_view id = column_at(section).id;
        return QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
    }

    // For new contents behind the same pointer. A reset invalidates persistent indexes, so the
    // selection and the current row are lost; a mere reordering goes through moved() instead.
    void reset() {
        beginResetModel();
        endResetModel();
    }

    // Names no roles, which tells the view that all of them may have changed, so the background is
    // redrawn with the text.
    void changed(int row) { emit dataChanged(index(row, 0), index(row, kColumnCount - 1)); }

    // The rows moved to `order` (old positions in their new order). Persistent indexes follow their rows,
    // so the view's selection and current row stay on the rows they were on.
    void moved(const std::vector<std::size_t>& order) {
        // Must come before the persistent indexes are read: views and selection models may store
        // their state as new persistent indexes in answer to this signal.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Turns `order` round, from old position to new. With order {2, 0, 1} the old row 2 is now
        // first, so moved_to becomes {1, 2, 0}. `order` must hold each old position exactly once,
        // since both lookups are unchecked.
        std::vector<int> moved_to(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            moved_to[order[i]] = static_cast<int>(i);
        }
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& old : before) {
            after.push_back(index(moved_to[static_cast<std::size_t>(old.row())], old.column()));
        }
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

  private:
    const view::ListRows* rows_ = nullptr;
    const QBrush keep_brush_{
        QColor(QLatin1String(view::kKeepColour.data(), static_cast<qsizetype>(view::kKeepColour.size())))};
};

void CellEditor::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && on_return) {
        on_return();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CellEditor::focusOutEvent(QFocusEvent* event) {
    // The line edit finishes its own focus handling first; the owner's handler may then close the
    // editor.
    QLineEdit::focusOutEvent(event);
    if (on_focus_lost) {
        on_focus_lost();
    }
}

WindowList::WindowList(QWidget* parent) : QTreeView(parent), model_(new RowModel(this)) {
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    // The view must not sort by itself: a click on a heading goes to the owner, which reports the
    // new order through rows_moved.
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // An always visible bar keeps the viewport's width the same whether or not the rows fill it,
    // so the title column does not jump.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    QHeaderView* head = header();
    head->setSectionsMovable(false);
    head->setStretchLastSection(false);
    // The style's own minimum could otherwise widen a column whose set width is smaller.
    head->setMinimumSectionSize(1);
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(false);
    for (int c = 0; c < kColumnCount; ++c) {
        // Fixed stops the user from dragging the width, while resizeSection still works from code,
        // as fit_title_column needs.
        head->setSectionResizeMode(c, QHeaderView::Fixed);
        head->resizeSection(c, column_at(c).width);
    }
    QObject::connect(head, &QHeaderView::sectionClicked, this, [this](int logical) {
        if (events_.on_heading) events_.on_heading(logical + 1);
    });
}

// Gives the title column what the others leave. If they take 400 of a 900 pixel viewport, it gets
// 500; once the rest falls below kTitleMinimumWidth it stays at that minimum and the list scrolls
// sideways.
void WindowList::fit_title_column() {
    int fixed = 0;
    for (int c = 0; c < kColumnCount; ++c) {
        if (c != view::kTitlePosition - 1) {
            fixed += column_at(c).width;
        }
    }
    header()->resizeSection(view::kTitlePosition - 1,
                            std::max(view::kTitleMinimumWidth, viewport()->width() - fixed));
}

void WindowList::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    fit_title_column();
}

void WindowList::showEvent(QShowEvent* event) {
    // The owner may have put off building the rows while the list was hidden.
    if (events_.on_show) events_.on_show();
    // Comes after on_show, so the base class handles the event with the rows already built.
    QTreeView::showEvent(event);
}

void WindowList::set_rows(const view::ListRows* rows) {
    model_->set_rows(rows);
}

void WindowList::rows_replaced() {
    model_->reset();
}

void WindowList::row_changed(std::size_t index) {
    model_->changed(static_cast<int>(index));
}

void WindowList::rows_moved(const std::vector<std::size_t>& order) {
    model_->moved(order);
}

std::vector<std::size_t> WindowList::selected_indices() const {
    std::vector<std::size_t> out;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        out.push_back(static_cast<std::size_t>(index.row()));
    }
    // Qt returns the rows in no promised order; callers get them ascending, in display order.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::size_t> WindowList::index_at(int y) const {
    // Any x inside the rows: the row is found by its vertical position alone.
    const QModelIndex index = indexAt(QPoint(0, y));
    // Below the last row, or in an empty list, there is no index to return.
    if (!index.isValid()) return std::nullopt;
    return static_cast<std::size_t>(index.row());
}

// Takes the horizontal scroll into account through the header. Positions count from 1, so 0 is
// free to mean that x lies beyond the last column.
int WindowList::position_at(int x) const {
    const int logical = header()->logicalIndexAt(x);
    return logical < 0 ? 0 : logical + 1;
}

std::optional<platform::Rect> WindowList::cell_rect(std::size_t index, int position) const {
    if (position < 1 || position > kColumnCount) return std::nullopt;
    const QRect rect = visualRect(model_->index(static_cast<int>(index), position - 1));
    // A cell scrolled wholly out of sight has no rectangle; one partly in sight gives its full
    // one, hidden part included.
    if (!rect.isValid() || !viewport()->rect().intersects(rect)) return std::nullopt;
    // Right and bottom lie one past the cell, unlike QRect::right(): left 10 and width 50 give 60,
    // not 59.
    return platform::Rect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

// `cell` is in viewport coordinates, as cell_rect returns it, because the editor is a child of the
// viewport. Closing first keeps at most one editor open.
void WindowList::open_editor(const platform::Rect& cell, const std::string& text) {
    close_editor();
    editor_ = new CellEditor(viewport());
    editor_->setGeometry(cell.left, cell.top, cell.width(), cell.height());
    editor_->setText(QString::fromStdString(text));
    editor_->selectAll();
    editor_->on_return = [this] {
        if (events_.on_editor_return) events_.on_editor_return();
    };
    editor_->on_focus_lost = [this] {
        if (events_.on_editor_focus_lost) events_.on_editor_focus_lost();
    };
    editor_->show();
    editor_->setFocus(Qt::OtherFocusReason);
}

void WindowList::close_editor() {
    CellEditor* editor = editor_;
    if (editor == nullptr) return;
    // Forget it first: hiding it takes the focus away, and that must report nothing.
    editor_ = nullptr;
    editor->on_focus_lost = nullptr;
    editor->on_return = nullptr;
    editor->hide();
    // Deleted later, not here: the call may come from the editor's own key or focus event, which
    // still has to return through it.
    editor->deleteLater();
}

// Empty both for an open editor without text and for no editor at all, so the result cannot tell
// the two apart.
std::string WindowList::editor_text() const {
    return editor_ == nullptr ? std::string() : editor_->text().toStdString();
}

void WindowList::mousePressEvent(QMouseEvent* event) {
    // Reported before the base class acts on the press, so the owner still sees the selection as
    // it was.
    if (event->button() == Qt::LeftButton && !in_double_click_ && events_.on_press) {
        const QPoint pos = event->position().toPoint();
        events_.on_press({pos.x(), pos.y()});
    }
    QTreeView::mousePressEvent(event);
}

void WindowList::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is the double click, never another press, even where the base
    // class passes it on to mousePressEvent.
    in_double_click_ = true;
    QTreeView::mouseDoubleClickEvent(event);
    in_double_click_ = false;
    // Reported after the base class is done and the flag is down again, so presses count as usual
    // from here on.
    if (event->button() == Qt::LeftButton && events_.on_double_click) {
        const QPoint pos = event->position().toPoint();
        events_.on_double_click({pos.x(), pos.y()});
    }
}

}  // namespace krv::ui
