// The window list widget.
#include "ui/window_list.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace krv::ui {

namespace {

using view::kColumnCount;
using view::kColumns;

constexpr int kRowIdRole = Qt::UserRole + 1;
constexpr int kKeepRole = Qt::UserRole + 2;

const view::Column& column_at(int column) {
    return kColumns[static_cast<std::size_t>(column)];
}

Qt::Alignment alignment_of(int column) {
    switch (column_at(column).align) {
        case view::Align::kCentre:
            return Qt::AlignCenter;
        case view::Align::kLeft:
            return Qt::AlignLeft | Qt::AlignVCenter;
        case view::Align::kRight:
            break;
    }
    return Qt::AlignRight | Qt::AlignVCenter;
}

void render_row(QTreeWidgetItem& item, const RowValues& values, bool keep) {
    const QBrush background =
        keep ? QBrush(QColor(
                   QLatin1String(view::kKeepColour.data(), static_cast<qsizetype>(view::kKeepColour.size()))))
             : QBrush();
    for (int c = 0; c < kColumnCount; ++c) {
        item.setText(c, QString::fromStdString(values[static_cast<std::size_t>(c)]));
        item.setTextAlignment(c, alignment_of(c));
        item.setBackground(c, background);
    }
    item.setData(0, kKeepRole, keep);
}

}  // namespace

void CellEditor::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && on_return) {
        on_return();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CellEditor::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (on_focus_lost) {
        on_focus_lost();
    }
}

WindowList::WindowList(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(kColumnCount);
    QStringList headings;
    for (const auto& c : kColumns) {
        headings << QString::fromUtf8(c.id.data(), static_cast<qsizetype>(c.id.size()));
    }
    setHeaderLabels(headings);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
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
        head->setSectionResizeMode(c, QHeaderView::Fixed);
        head->resizeSection(c, column_at(c).width);
    }
    QObject::connect(head, &QHeaderView::sectionClicked, this, [this](int logical) {
        if (on_heading) {
            on_heading(header()->visualIndex(logical) + 1);
        }
    });
}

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
    QTreeWidget::resizeEvent(event);
    fit_title_column();
}

void WindowList::clear_rows() {
    clear();
}

RowId WindowList::append_row(const RowValues& values, bool keep) {
    auto* item = new QTreeWidgetItem();
    const RowId id = next_row_++;
    item->setData(0, kRowIdRole, QVariant::fromValue<qulonglong>(id));
    render_row(*item, values, keep);
    addTopLevelItem(item);
    return id;
}

QTreeWidgetItem* WindowList::item_of(RowId row) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (item->data(0, kRowIdRole).toULongLong() == row) {
            return item;
        }
    }
    return nullptr;
}

bool WindowList::update_row(RowId row, const RowValues& values, bool keep) {
    QTreeWidgetItem* item = item_of(row);
    if (item == nullptr) {
        return false;
    }
    render_row(*item, values, keep);
    return true;
}

std::vector<RowId> WindowList::rows() const {
    std::vector<RowId> out;
    out.reserve(static_cast<std::size_t>(topLevelItemCount()));
    for (int i = 0; i < topLevelItemCount(); ++i) {
        out.push_back(topLevelItem(i)->data(0, kRowIdRole).toULongLong());
    }
    return out;
}

std::vector<RowId> WindowList::selected_rows() const {
    std::vector<RowId> out;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->isSelected()) {
            out.push_back(topLevelItem(i)->data(0, kRowIdRole).toULongLong());
        }
    }
    return out;
}

std::optional<RowId> WindowList::row_at(int viewport_y) const {
    // Any x inside the rows: the row is found by its vertical position alone.
    QTreeWidgetItem* item = itemAt(0, viewport_y);
    if (item == nullptr) {
        return std::nullopt;
    }
    return item->data(0, kRowIdRole).toULongLong();
}

int WindowList::position_at(int viewport_x) const {
    const int logical = header()->logicalIndexAt(viewport_x);
    return logical < 0 ? 0 : header()->visualIndex(logical) + 1;
}

std::string WindowList::cell_text(RowId row, int position) const {
    QTreeWidgetItem* item = item_of(row);
    if (item == nullptr || position < 1 || position > kColumnCount) {
        return {};
    }
    return item->text(header()->logicalIndex(position - 1)).toStdString();
}

bool WindowList::row_keeps(RowId row) const {
    QTreeWidgetItem* item = item_of(row);
    return item != nullptr && item->data(0, kKeepRole).toBool();
}

std::optional<QRect> WindowList::cell_rect(RowId row, int position) const {
    QTreeWidgetItem* item = item_of(row);
    if (item == nullptr || position < 1 || position > kColumnCount) {
        return std::nullopt;
    }
    const QRect rect = visualRect(indexFromItem(item, header()->logicalIndex(position - 1)));
    if (!rect.isValid() || !viewport()->rect().intersects(rect)) {
        return std::nullopt;
    }
    return rect;
}

void WindowList::sort_by(int position, bool descending) {
    const int column = header()->logicalIndex(position - 1);
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(topLevelItemCount()));
    for (int i = 0; i < topLevelItemCount(); ++i) {
        texts.push_back(topLevelItem(i)->text(column).toStdString());
    }
    const auto order = view::heading_sort_order(texts, descending);

    // Taking a row out of the list drops it from the selection; the hotkey dialog reads the selection
    // afterwards, so it is put back on the same rows.
    QTreeWidgetItem* const current = currentItem();
    std::vector<QTreeWidgetItem*> items;
    std::vector<bool> selected;
    items.reserve(order.size());
    selected.reserve(order.size());
    for (int i = topLevelItemCount() - 1; i >= 0; --i) {
        selected.push_back(topLevelItem(i)->isSelected());
        items.push_back(takeTopLevelItem(i));
    }
    std::reverse(items.begin(), items.end());
    std::reverse(selected.begin(), selected.end());
    for (std::size_t i : order) {
        addTopLevelItem(items[i]);
    }
    if (current != nullptr) {
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i]->setSelected(selected[i]);
    }
}

CellEditor* WindowList::open_editor(RowId row, int position, const QRect& rect, const std::string& text) {
    close_editor();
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
    editor->deleteLater();
}

void WindowList::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !in_double_click_ && on_press) {
        on_press(event->position().toPoint());
    }
    QTreeWidget::mousePressEvent(event);
}

void WindowList::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is the double click, never another press, even where the base
    // class passes it on to mousePressEvent.
    in_double_click_ = true;
    QTreeWidget::mouseDoubleClickEvent(event);
    in_double_click_ = false;
    if (event->button() == Qt::LeftButton && on_double_click) {
        on_double_click(event->position().toPoint());
    }
}

}  // namespace krv::ui
