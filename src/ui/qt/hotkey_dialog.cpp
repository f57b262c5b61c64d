// The hotkey settings dialog in Qt Widgets.
#include "ui/qt/hotkey_dialog.h"

#include <QBoxLayout>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <string_view>
#include <utility>
#include <vector>

namespace krv::ui {

namespace {

using hotkeys::Field;

// A string_view carries no terminating null, so the length is passed along with the pointer.
QString qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Gives the field's index in fields_. This relies on the Field values running from 0 up to below
// FIELDS.size(), because the array access has no bounds check.
std::size_t slot(Field field) {
    return static_cast<std::size_t>(field);
}

// Puts `widget` into the grid at the item's place, with its padding on either side.
void place(QGridLayout* grid, QWidget* widget, const hotkeys::GridItem& item) {
    // The widget gets a small layout of its own because a grid layout has one spacing for the
    // whole grid, while padding here differs from item to item.
    auto* cell = new QHBoxLayout();
    cell->setContentsMargins(item.padx, item.pady, item.padx, item.pady);
    cell->setSpacing(0);
    // The three aligned cases leave the widget at its natural width inside the cell. kStretch
    // names no horizontal alignment, so the widget fills the cell's width.
    switch (item.sticky) {
        case hotkeys::Sticky::kCentre:
            cell->addWidget(widget, 0, Qt::AlignCenter);
            break;
        case hotkeys::Sticky::kLeft:
            cell->addWidget(widget, 0, Qt::AlignLeft | Qt::AlignVCenter);
            break;
        case hotkeys::Sticky::kRight:
            cell->addWidget(widget, 0, Qt::AlignRight | Qt::AlignVCenter);
            break;
        case hotkeys::Sticky::kStretch:
            cell->addWidget(widget, 1, Qt::AlignVCenter);
            break;
    }
    grid->addLayout(cell, item.row, item.column, 1, item.span);
}

// A drop-down of the field's width, values and initial text.
QComboBox* make_field(QWidget* parent, Field field, const view::HotkeyPrefill& prefill) {
    QComboBox* combo = nullptr;
    // The dialog's constructor casts the process and title fields to FreshValuesComboBox, so
    // is_editable must hold for both of them.
    if (hotkeys::is_editable(field)) {
        combo = new FreshValuesComboBox(parent, true);
        combo->setEditText(
            QString::fromStdString(field == Field::kProcess ? prefill.process : prefill.title));
    } else {
        combo = new QComboBox(parent);
        for (std::string_view value : hotkeys::fixed_values(field)) {
            combo->addItem(qstring(value));
        }
        // On a drop-down that is not editable this picks the entry with that text. When no entry
        // matches, the first one stays chosen, since adding it to the empty box selected it.
        combo->setCurrentText(qstring(hotkeys::initial_value(field)));
    }
    // With this policy the width comes from the character count and not from the entries, so
    // refilling the box with long titles later does not shift the layout.
    combo->setMinimumContentsLength(hotkeys::field_width(field));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return combo;
}

}  // namespace

FreshValuesComboBox::FreshValuesComboBox(QWidget* parent, bool editable) : QComboBox(parent) {
    // Must come before the calls below: lineEdit() is null until the box is editable, and turning
    // that on installs the default completer that is then removed.
    setEditable(editable);
    if (editable) {
        // What the user types is what is stored: no completion from the values, no values added by Enter.
        setCompleter(nullptr);
        setInsertPolicy(QComboBox::NoInsert);
        // A press on the text goes to the field, not to the drop-down.
        lineEdit()->installEventFilter(this);
    }
}

void FreshValuesComboBox::pressed() {
    if (on_press) on_press();
}

void FreshValuesComboBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QComboBox::mousePressEvent(event);
        return;
    }
    // Runs before the base class handles the press, since that call may open the list and would
    // otherwise show the old values.
    pressed();
    // The press opens the list: the values are fresh already.
    in_press_ = true;
    QComboBox::mousePressEvent(event);
    // Cleared once the press is handled, so a later opening from the keyboard gathers values
    // again. One click on the arrow thus calls on_press once, not once here and again in
    // showPopup.
    in_press_ = false;
}

// Values are gathered before the base call because Qt shows nothing for an empty list; a box that
// has not been filled yet would not open at all.
void FreshValuesComboBox::showPopup() {
    if (!in_press_) pressed();  // opened from the keyboard
    QComboBox::showPopup();
}

// Switching to another window also counts as leaving the field, because popup focus is the one
// reason left out.
void FreshValuesComboBox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    // The drop-down's own list taking the focus is not the user leaving the field.
    if (event->reason() != Qt::PopupFocusReason && on_focus_lost) on_focus_lost();
}

// Watches the press without consuming it, so the text field still places its cursor and takes the
// focus.
bool FreshValuesComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        pressed();
    }
    return QComboBox::eventFilter(watched, event);
}

HotkeyDialog::HotkeyDialog(QWidget& main_window, int x, int y, const view::HotkeyPrefill& prefill)
    : QDialog(&main_window) {
    setModal(false);
    setWindowTitle(qstring(hotkeys::DIALOG_TITLE));
    resize(hotkeys::DIALOG_WIDTH, hotkeys::DIALOG_HEIGHT);
    move(x, y);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The dialog keeps the size it is given even where the fields would want more.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    auto* input_area = new QHBoxLayout();
    const int m = hotkeys::INPUT_MARGIN;
    input_area->setContentsMargins(m, m, m, m);
    input_area->setSpacing(0);
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    input_area->addLayout(grid);
    input_area->addStretch(1);  // the columns keep their natural widths
    column->addLayout(input_area);

    auto* list_area = new QHBoxLayout();
    list_area->setContentsMargins(hotkeys::LIST_MARGIN_X, hotkeys::LIST_MARGIN_Y, hotkeys::LIST_MARGIN_X,
                                  hotkeys::LIST_MARGIN_Y);
    list_area->setSpacing(0);
    column->addLayout(list_area, 1);

    QLabel* last_label = nullptr;
    for (const hotkeys::GridItem& item : hotkeys::INPUT_GRID) {
        QWidget* widget = nullptr;
        switch (item.kind) {
            case hotkeys::GridItem::Kind::kLabel:
                widget = last_label = new QLabel(qstring(item.text), this);
                break;
            case hotkeys::GridItem::Kind::kField:
                widget = fields_[slot(item.field)] = make_field(this, item.field, prefill);
                // The label before a field names it, for the keyboard and for assistive tools (as the
                // field's "labelled by" relation).
                if (last_label != nullptr) last_label->setBuddy(widget);
                last_label = nullptr;
                break;
            case hotkeys::GridItem::Kind::kAddButton:
                widget = add_button_ = new QPushButton(qstring(item.text), this);
                break;
            case hotkeys::GridItem::Kind::kDeleteButton:
                widget = delete_button_ = new QPushButton(qstring(item.text), this);
                break;
        }
        place(grid, widget, item);
    }
    cb_proc_ = static_cast<FreshValuesComboBox*>(fields_[slot(Field::kProcess)]);
    cb_title_ = static_cast<FreshValuesComboBox*>(fields_[slot(Field::kTitle)]);

    list_ = new QTreeWidget(this);
    list_->setAccessibleName(qstring(hotkeys::LIST_NAME));
    QStringList headings;
    for (const hotkeys::ListColumn& c : hotkeys::LIST_COLUMNS) {
        headings << qstring(c.heading);
    }
    list_->setHeaderLabels(headings);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setSortingEnabled(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* head = list_->header();
    head->setSectionsClickable(false);  // a heading does nothing
    head->setSectionsMovable(false);
    head->setStretchLastSection(false);
    for (int c = 0; c < static_cast<int>(hotkeys::LIST_COLUMNS.size()); ++c) {
        head->resizeSection(c, hotkeys::LIST_COLUMNS[static_cast<std::size_t>(c)].width);
    }
    list_area->addWidget(list_, 1);

    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = problem_->palette();
    palette.setColor(QPalette::WindowText, QColor(qstring(hotkeys::PROBLEM_COLOUR)));
    problem_->setPalette(palette);
    problem_->setContentsMargins(hotkeys::LIST_MARGIN_X, 0, hotkeys::LIST_MARGIN_X, hotkeys::LIST_MARGIN_Y);
    problem_->hide();
    column->addWidget(problem_);

    cb_proc_->on_press = [this] {
        if (events_.on_process_press) events_.on_process_press();
    };
    cb_proc_->on_focus_lost = [this] {
        if (events_.on_process_focus_lost) events_.on_process_focus_lost();
    };
    cb_title_->on_press = [this] {
        if (events_.on_title_press) events_.on_title_press();
    };
    QObject::connect(add_button_, &QPushButton::clicked, this, [this] {
        if (events_.on_add) events_.on_add();
    });
    QObject::connect(delete_button_, &QPushButton::clicked, this, [this] {
        if (events_.on_delete) events_.on_delete();
    });
    // The close box and Esc both end in finished(); the dialog is hidden then, not deleted: its owner
    // drops it once none of its calls is running.
    QObject::connect(this, &QDialog::finished, this, [this] {
        if (events_.on_closed) events_.on_closed();
    });
}

QComboBox* HotkeyDialog::combo(Field field) const {
    return fields_[slot(field)];
}

// For an editable field this is the text as typed, whether or not it is among the values.
std::string HotkeyDialog::field_text(Field field) const {
    return fields_[slot(field)]->currentText().toStdString();
}

// Replaces the values of an editable field and keeps its text. With "fire" typed and the values
// "code" and "firefox", adding "code" to the emptied box selects it and overwrites the text; the
// last two lines undo that, and the field reads "fire" again.
void HotkeyDialog::set_field_values(Field field, const std::vector<std::string>& values) {
    QComboBox* combo = fields_[slot(field)];
    // Has to be read before clear(), which empties the text along with the values.
    const QString text = combo->currentText();
    combo->clear();
    for (const std::string& value : values) {
        combo->addItem(QString::fromStdString(value));
    }
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
}

// Rebuilds the list from nothing, which also drops the selection. The row at index i of `rows`
// becomes item i of the list, and its cells fill the columns from left to right.
void HotkeyDialog::set_rows(const std::vector<view::HotkeyRow>& rows) {
    list_->clear();
    for (const view::HotkeyRow& row : rows) {
        QStringList cells;
        for (const std::string& cell : row) {
            cells << QString::fromStdString(cell);
        }
        // The list takes ownership of the item, and the next clear() deletes it.
        list_->addTopLevelItem(new QTreeWidgetItem(cells));
    }
}

// Scans from the top, so the lowest selected position wins: with rows 2 and 4 selected the result
// is 2. An empty list or no selection gives nullopt.
std::optional<std::size_t> HotkeyDialog::first_selected_row() const {
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        if (list_->topLevelItem(row)->isSelected()) return static_cast<std::size_t>(row);
    }
    return std::nullopt;
}

void HotkeyDialog::set_problem(const std::string& text) {
    problem_->setText(QString::fromStdString(text));
    // An empty text hides the line and gives its height back to the list.
    problem_->setVisible(!text.empty());
}

}  // namespace krv::ui
