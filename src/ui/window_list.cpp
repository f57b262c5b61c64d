#include "ui/window_list.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <numeric>

#include "text/text.h"

namespace krv::ui {

namespace {

constexpr int kRowIdRole = Qt::UserRole + 1;
constexpr std::array<int, kColumnCount> kWidths = {45, 45, 120, 300, 60, 60, 60, 60};
constexpr int kTitleMinimum = 150;

Qt::Alignment alignment_of(int column) {
    if (column < 2) {
        return Qt::AlignCenter;
    }
    if (column < 4) {
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
    return Qt::AlignRight | Qt::AlignVCenter;
}

void render_row(QTreeWidgetItem& item, const RowValues& values, bool keep) {
    const QBrush background = keep ? QBrush(QColor(kKeepColour)) : QBrush();
    for (int c = 0; c < kColumnCount; ++c) {
        item.setText(c, QString::fromStdString(values[static_cast<std::size_t>(c)]));
        item.setTextAlignment(c, alignment_of(c));
        item.setBackground(c, background);
    }
    item.setData(0, kRowIdRole + 1, keep);
}

}  // namespace

RowValues tree_values(const inventory::WindowData& wd) {
    return {wd.keep ? "☑" : "☐",
            wd.is_pinned ? "📌" : "",
            wd.process,
            wd.title,
            std::to_string(wd.left),
            std::to_string(wd.top),
            std::to_string(wd.width),
            std::to_string(wd.height)};
}

std::string desktop_label(const desktops::Desktop& desktop, std::size_t index) {
    if (!desktop.name.empty()) {
        return desktop.name;
    }
    return "デスクトップ " + std::to_string(index + 1);
}

std::vector<inventory::WindowDataPtr> order_for_view(std::vector<inventory::WindowDataPtr> records) {
    struct Keyed {
        bool kept;
        std::string lowered;
        inventory::WindowDataPtr record;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(records.size());
    for (auto& r : records) {
        keyed.push_back({r->keep, text::to_lower(r->process), std::move(r)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.kept != b.kept) {
            return a.kept;
        }
        return text::compare_code_points(a.lowered, b.lowered) < 0;
    });
    std::vector<inventory::WindowDataPtr> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) {
        out.push_back(std::move(k.record));
    }
    return out;
}

std::vector<std::size_t> heading_sort_order(const std::vector<std::string>& texts, bool descending) {
    std::vector<std::size_t> order(texts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});

    std::vector<std::int64_t> numbers;
    numbers.reserve(texts.size());
    for (const auto& t : texts) {
        auto n = text::parse_integer(t);
        if (!n) {
            break;
        }
        numbers.push_back(*n);
    }
    const bool numeric = numbers.size() == texts.size();

    auto compare = [&](std::size_t a, std::size_t b) -> int {
        if (numeric) {
            return numbers[a] < numbers[b] ? -1 : (numbers[a] > numbers[b] ? 1 : 0);
        }
        return text::compare_code_points(texts[a], texts[b]);
    };
    // Descending with the operands swapped keeps equal keys in their present order as well.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return descending ? compare(b, a) < 0 : compare(a, b) < 0;
    });
    return order;
}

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
        headings << QString::fromStdString(c);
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
        head->resizeSection(c, kWidths[static_cast<std::size_t>(c)]);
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
        if (c != kTitlePosition - 1) {
            fixed += kWidths[static_cast<std::size_t>(c)];
        }
    }
    header()->resizeSection(kTitlePosition - 1, std::max(kTitleMinimum, viewport()->width() - fixed));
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
    return item != nullptr && item->data(0, kRowIdRole + 1).toBool();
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
    const auto order = heading_sort_order(texts, descending);

    std::vector<QTreeWidgetItem*> items;
    items.reserve(order.size());
    for (int i = topLevelItemCount() - 1; i >= 0; --i) {
        items.push_back(takeTopLevelItem(i));
    }
    std::reverse(items.begin(), items.end());
    for (std::size_t i : order) {
        addTopLevelItem(items[i]);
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
