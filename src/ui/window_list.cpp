// The window list widget and the table model under it.
#include "ui/window_list.h"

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

// Takes a 0-based model column and does no range check, so callers must have ruled out -1 and
// kColumnCount beforehand, as headerData does.
const view::Column& column_at(int column) {
    return kColumns[static_cast<std::size_t>(column)];
}

Qt::Alignment alignment_of(int column) {
    switch (column_at(column).align) {
        case view::Align::kCentre:
            return Qt::AlignCenter;
        case view::Align::kLeft:
            return Qt::AlignLeft | Qt::AlignVCenter;
        // Leaves the switch for the return below it, so the function has a result on every path.
        case view::Align::kRight:
            break;
    }
    return Qt::AlignRight | Qt::AlignVCenter;
}

}  // namespace

// The rows in display order. Columns are never moved, so a model column is the display position less one.
class RowModel : public QAbstractTableModel {
  public:
    // The facts are worked out from the record when the row is made and kept beside it, so
    // painting a cell does not derive them again. They go stale if the record changes, until
    // render_again refreshes them.
    struct Row {
        RowId id;
        inventory::WindowDataPtr record;
        view::RowFacts facts;
    };

    explicit RowModel(QObject* parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent) const override {
        // A tree view also asks for the children of a row. Answering 0 for a valid parent keeps
        // the model a flat table.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kColumnCount; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
        const Row& row = rows_[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole:
                // view::cell_text counts columns from 1, so model column 0 is position 1.
                return QString::fromStdString(view::cell_text(*row.record, row.facts, index.column() + 1));
            case Qt::TextAlignmentRole:
                return static_cast<int>(alignment_of(index.column()));
            case Qt::BackgroundRole:
                if (row.facts.keep) return keep_brush_;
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

    // Numbering carries on across replacements: if the first call gets three records and the
    // second two, they return 1, 2, 3 and then 4, 5. An identifier kept from before a replacement
    // therefore matches no new row.
    std::vector<RowId> replace(const std::vector<inventory::WindowDataPtr>& records) {
        std::vector<RowId> ids;
        ids.reserve(records.size());
        beginResetModel();
        rows_.clear();
        rows_.shrink_to_fit();
        rows_.reserve(records.size());
        for (const auto& record : records) {
            rows_.push_back({next_id_, record, view::row_facts(*record)});
            ids.push_back(next_id_++);
        }
        endResetModel();
        return ids;
    }

    // The row's position, or -1.
    int position_of(RowId id) const {
        // A linear search, because identifiers stop being in ascending order once reorder has run.
        // The cost grows with the length of the list.
        const auto it = std::find_if(rows_.begin(), rows_.end(), [id](const Row& r) { return r.id == id; });
        return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
    }

    const Row& at(int position) const { return rows_[static_cast<std::size_t>(position)]; }

    // Only the facts are taken from `wd`; the cell texts still come from the record the row holds,
    // so both must be the same record. The position must be valid, as update_row makes sure.
    void render_again(int position, const inventory::WindowData& wd) {
        rows_[static_cast<std::size_t>(position)].facts = view::row_facts(wd);
        emit dataChanged(index(position, 0), index(position, kColumnCount - 1));
    }

    // Puts the rows in `order` (old positions, in their new order). Persistent indexes follow their rows,
    // so the view's selection and current row stay on the rows they were on.
    void reorder(const std::vector<std::size_t>& order) {
        // Must go out before any row moves: views may create persistent indexes in response, and
        // these have to refer to the old positions.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // The inverse of `order`, from old position to new. With order {2, 0, 1}, old row 2 goes
        // to 0, old row 0 to 1 and old row 1 to 2, giving {1, 2, 0}. `order` must name every old
        // position exactly once, since rows are moved out of rows_ and one left out would be lost.
        std::vector<int> moved_to(rows_.size());
        std::vector<Row> sorted;
        sorted.reserve(rows_.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            moved_to[order[i]] = static_cast<int>(i);
            sorted.push_back(std::move(rows_[order[i]]));
        }
        rows_ = std::move(sorted);
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& old : before) {
            // The old index still carries its old row number, because replacing rows_ does not
            // touch persistent indexes. The two lists are matched entry by entry, so they must
            // stay in step.
            after.push_back(index(moved_to[static_cast<std::size_t>(old.row())], old.column()));
        }
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

  private:
    std::vector<Row> rows_;
    // Starts at 1, which leaves 0 free to mean no row, as editor_row_ uses it.
    RowId next_id_ = 1;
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

// Any loss of focus counts, whatever its reason. WindowList answers it with close_editor, which
// drops the typed text without calling on_editor_return.
void CellEditor::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (on_focus_lost) {
        on_focus_lost();
    }
}

WindowList::WindowList(QWidget* parent) : QTreeView(parent), model_(new RowModel(this)) {
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Lets the view measure one row and use that height for all, instead of asking for the size of
    // every row in a long list.
    setUniformRowHeights(true);
    // Qt's own sorting stays off; a heading click is passed to on_heading, and sort_by does the
    // reordering.
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A scroll bar that came and went would change the viewport's width, and with it the width of
    // the title column.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    QHeaderView* head = header();
    head->setSectionsMovable(false);
    head->setStretchLastSection(false);
    head->setMinimumSectionSize(1);
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(false);
    for (int c = 0; c < kColumnCount; ++c) {
        // Fixed stops the user from dragging a heading's edge, while resizeSection still works
        // from code, which fit_title_column needs.
        head->setSectionResizeMode(c, QHeaderView::Fixed);
        head->resizeSection(c, column_at(c).width);
    }
    QObject::connect(head, &QHeaderView::sectionClicked, this, [this](int logical) {
        if (on_heading) {
            on_heading(logical + 1);
        }
    });
}

// Gives the title column whatever width the others leave. If the others add up to 500, a viewport
// 800 wide leaves it 300, unless kTitleMinimumWidth is larger; in that case the columns overflow
// and the list scrolls sideways.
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

// Does not settle first: the old rows are all discarded unread, and a before_read that rebuilds
// through this method would otherwise be called again from inside itself.
std::vector<RowId> WindowList::replace_rows(const std::vector<inventory::WindowDataPtr>& records) {
    return model_->replace(records);
}

void WindowList::settle() const {
    if (before_read) before_read();
}

void WindowList::showEvent(QShowEvent* event) {
    settle();
    QTreeView::showEvent(event);
}

bool WindowList::update_row(RowId row, const inventory::WindowData& wd) {
    settle();
    // Looked up after settling, because a rebuild done there gives out new identifiers, and the
    // row asked for may no longer exist.
    const int position = model_->position_of(row);
    if (position < 0) {
        return false;
    }
    model_->render_again(position, wd);
    return true;
}

int WindowList::row_count() const {
    settle();
    return model_->rowCount({});
}

std::vector<RowId> WindowList::rows() const {
    const int count = row_count();
    std::vector<RowId> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.push_back(model_->at(i).id);
    }
    return out;
}

std::vector<RowId> WindowList::selected_rows() const {
    settle();
    // Qt does not promise these in display order, hence the sort by row number.
    QModelIndexList selected = selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<RowId> out;
    out.reserve(static_cast<std::size_t>(selected.size()));
    for (const QModelIndex& index : selected) {
        out.push_back(model_->at(index.row()).id);
    }
    return out;
}

std::optional<RowId> WindowList::row_at(int viewport_y) const {
    settle();
    // Any x inside the rows: the row is found by its vertical position alone.
    const QModelIndex index = indexAt(QPoint(0, viewport_y));
    // A height below the last row falls on no item.
    if (!index.isValid()) {
        return std::nullopt;
    }
    return model_->at(index.row()).id;
}

int WindowList::position_at(int viewport_x) const {
    const int logical = header()->logicalIndexAt(viewport_x);
    return logical < 0 ? 0 : logical + 1;
}

std::string WindowList::cell_text(RowId row, int position) const {
    settle();
    const int at = model_->position_of(row);
    // An unknown row or position gives an empty string, which a caller cannot tell from a cell
    // that is empty.
    if (at < 0 || position < 1 || position > kColumnCount) {
        return {};
    }
    const RowModel::Row& r = model_->at(at);
    return view::cell_text(*r.record, r.facts, position);
}

bool WindowList::row_keeps(RowId row) const {
    settle();
    const int at = model_->position_of(row);
    return at >= 0 && model_->at(at).facts.keep;
}

std::optional<QRect> WindowList::cell_rect(RowId row, int position) const {
    settle();
    const int at = model_->position_of(row);
    if (at < 0 || position < 1 || position > kColumnCount) {
        return std::nullopt;
    }
    const QRect rect = visualRect(model_->index(at, position - 1));
    // A cell scrolled out of sight can still have a valid rectangle lying outside the viewport, so
    // validity alone is not enough. A partly visible cell passes and is returned whole, not
    // clipped.
    if (!rect.isValid() || !viewport()->rect().intersects(rect)) {
        return std::nullopt;
    }
    return rect;
}

// Renders the whole column in the present order, so texts[i] belongs to row i and the resulting
// order consists of old positions, as reorder expects. row_count has already settled the list, so
// the loop reads up-to-date rows.
void WindowList::sort_by(int position, bool descending) {
    const int count = row_count();
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const RowModel::Row& r = model_->at(i);
        texts.push_back(view::cell_text(*r.record, r.facts, position));
    }
    model_->reorder(view::heading_sort_order(texts, descending));
}

CellEditor* WindowList::open_editor(RowId row, int position, const QRect& rect, const std::string& text) {
    close_editor();
    // A child of the viewport, so a rectangle from cell_rect fits without conversion. The pointer
    // returned below is good only until the editor closes, which a loss of focus can bring about.
    editor_ = new CellEditor(viewport());
    editor_row_ = row;
    editor_position_ = position;
    editor_->setGeometry(rect);
    editor_->setText(QString::fromStdString(text));
    editor_->selectAll();
    editor_->on_return = [this] {
        if (on_editor_return) {
            on_editor_return();
        }
    };
    editor_->on_focus_lost = [this] { close_editor(); };
    editor_->show();
    editor_->setFocus(Qt::OtherFocusReason);
    return editor_;
}

void WindowList::close_editor() {
    CellEditor* editor = editor_;
    if (editor == nullptr) {
        return;
    }
    // Forget it first: hiding it takes the focus away, and the focus-loss handler must find nothing left to
    // do.
    editor_ = nullptr;
    editor_row_ = 0;
    editor_position_ = 0;
    editor->on_focus_lost = nullptr;
    editor->on_return = nullptr;
    editor->hide();
    // Deletion waits for the event loop because this can run from within the editor's own
    // focusOutEvent, and the object must outlive that call.
    editor->deleteLater();
}

void WindowList::mousePressEvent(QMouseEvent* event) {
    // The handler runs before the base class, so it still sees the selection as it was before this
    // press.
    if (event->button() == Qt::LeftButton && !in_double_click_ && on_press) {
        on_press(event->position().toPoint());
    }
    QTreeView::mousePressEvent(event);
}

void WindowList::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is the double click, never another press, even where the base
    // class passes it on to mousePressEvent.
    in_double_click_ = true;
    QTreeView::mouseDoubleClickEvent(event);
    in_double_click_ = false;
    // Reported after the base class has finished and the flag is down, so presses that arrive
    // while the handler runs are reported as usual.
    if (event->button() == Qt::LeftButton && on_double_click) {
        on_double_click(event->position().toPoint());
    }
}

}  // namespace krv::ui
