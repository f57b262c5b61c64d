// The hotkey settings dialog.
#include "ui/hotkey_dialog.h"

#include <QBoxLayout>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "hotkeys/dialog_model.h"
#include "hotkeys/key_names.h"
#include "view/frame.h"

namespace krv::ui {

namespace {

constexpr int kDialogWidth = 600;
constexpr int kDialogHeight = 400;

QString qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// How a control sits in its grid cell. Stretched controls fill the cell's width.
enum class Sticky { kNone, kLeft, kRight, kStretch };

// Puts `widget` into the grid at (row, column) over `span` columns, with `padx` empty pixels on its left
// and right and `pady` above and below it.
void place(QGridLayout* grid, QWidget* widget, int row, int column, int span, int padx, int pady,
           Sticky sticky) {
    auto* cell = new QHBoxLayout();
    cell->setContentsMargins(padx, pady, padx, pady);
    cell->setSpacing(0);
    switch (sticky) {
        case Sticky::kNone:
            cell->addWidget(widget, 0, Qt::AlignCenter);
            break;
        case Sticky::kLeft:
            cell->addWidget(widget, 0, Qt::AlignLeft | Qt::AlignVCenter);
            break;
        case Sticky::kRight:
            cell->addWidget(widget, 0, Qt::AlignRight | Qt::AlignVCenter);
            break;
        case Sticky::kStretch:
            cell->addWidget(widget, 1, Qt::AlignVCenter);
            break;
    }
    grid->addLayout(cell, row, column, 1, span);
}

// A drop-down `characters` average characters wide.
void set_width_in_characters(QComboBox* combo, int characters) {
    combo->setMinimumContentsLength(characters);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

template <typename Rows>
QComboBox* read_only_combo(QWidget* parent, const Rows& values, int characters, std::string_view initial) {
    auto* combo = new QComboBox(parent);
    for (const auto& value : values) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, hotkeys::NamedValue>) {
            combo->addItem(qstring(value.name));
        } else {
            combo->addItem(qstring(value));
        }
    }
    set_width_in_characters(combo, characters);
    combo->setCurrentText(qstring(initial));
    return combo;
}

// Replaces a drop-down's values and leaves the text in its field as it was.
void set_values(QComboBox* combo, const std::vector<std::string>& values) {
    const QString text = combo->currentText();
    combo->clear();
    for (const std::string& value : values) {
        combo->addItem(QString::fromStdString(value));
    }
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
}

}  // namespace

FreshValuesComboBox::FreshValuesComboBox(QWidget* parent, bool editable) : QComboBox(parent) {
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
    pressed();
    // The press opens the list: the values are fresh already.
    in_press_ = true;
    QComboBox::mousePressEvent(event);
    in_press_ = false;
}

void FreshValuesComboBox::showPopup() {
    if (!in_press_) pressed();  // opened from the keyboard
    QComboBox::showPopup();
}

void FreshValuesComboBox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    // The drop-down's own list taking the focus is not the user leaving the field.
    if (event->reason() != Qt::PopupFocusReason && on_focus_lost) on_focus_lost();
}

bool FreshValuesComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        pressed();
    }
    return QComboBox::eventFilter(watched, event);
}

HotkeyDialog::HotkeyDialog(QWidget& main_window, const HotkeyPrefill& prefill, HotkeyDialogHost host)
    : QWidget(&main_window, Qt::Window), host_(std::move(host)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8("ホットキー設定"));
    resize(kDialogWidth, kDialogHeight);
    // Centred on the main window's frame, each half rounded down: a main window narrower or lower than
    // the dialog puts it at negative offsets, left of or above the main window's edge.
    const view::Origin offset =
        view::centred_origin({main_window.width(), main_window.height()}, {kDialogWidth, kDialogHeight});
    move(main_window.x() + offset.x, main_window.y() + offset.y);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The dialog keeps the size it is given even where the fields would want more.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    auto* input_area = new QHBoxLayout();
    input_area->setContentsMargins(10, 10, 10, 10);
    input_area->setSpacing(0);
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    input_area->addLayout(grid);
    input_area->addStretch(1);  // the columns keep their natural widths
    column->addLayout(input_area);

    auto* list_area = new QHBoxLayout();
    list_area->setContentsMargins(10, 5, 10, 5);
    list_area->setSpacing(0);
    column->addLayout(list_area, 1);

    auto label = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };

    cb_mod = read_only_combo(this, hotkeys::MOD_MAP, 10, hotkeys::MOD_MAP.front().name);
    cb_key = read_only_combo(this, hotkeys::VK_MAP, 5, "F13");
    cb_desk = read_only_combo(this, hotkeys::DESK_VALUES, 5, hotkeys::DESK_VALUES.front());
    cb_proc = new FreshValuesComboBox(this, true);
    set_width_in_characters(cb_proc, 20);
    cb_proc->setEditText(QString::fromStdString(prefill.process));
    cb_title = new FreshValuesComboBox(this, true);
    set_width_in_characters(cb_title, 20);
    cb_title->setEditText(QString::fromStdString(prefill.title));
    cb_send = read_only_combo(this, hotkeys::SEND_VALUES, 10, hotkeys::SEND_VALUES.front());
    btn_add = new QPushButton(QString::fromUtf8("登録"), this);
    btn_del = new QPushButton(QString::fromUtf8("削除"), this);

    place(grid, label("Modifiers:"), 0, 0, 1, 0, 0, Sticky::kRight);
    place(grid, cb_mod, 0, 1, 1, 5, 0, Sticky::kNone);
    place(grid, label("Key:"), 0, 2, 1, 0, 0, Sticky::kRight);
    place(grid, cb_key, 0, 3, 1, 5, 0, Sticky::kNone);
    place(grid, label("Desktop:"), 0, 4, 1, 0, 0, Sticky::kRight);
    place(grid, cb_desk, 0, 5, 1, 5, 0, Sticky::kNone);
    place(grid, label("Process:"), 1, 0, 1, 0, 5, Sticky::kRight);
    place(grid, cb_proc, 1, 1, 2, 5, 0, Sticky::kStretch);
    place(grid, label("Tab(Title):"), 1, 3, 1, 0, 5, Sticky::kRight);
    place(grid, cb_title, 1, 4, 2, 5, 0, Sticky::kStretch);
    place(grid, label("Send Key:"), 2, 0, 1, 0, 5, Sticky::kRight);
    place(grid, cb_send, 2, 1, 1, 5, 0, Sticky::kLeft);
    place(grid, label("(Active後に送信)"), 2, 2, 1, 0, 0, Sticky::kLeft);
    place(grid, btn_add, 2, 4, 1, 0, 10, Sticky::kNone);
    place(grid, btn_del, 2, 5, 1, 0, 10, Sticky::kNone);

    list = new QTreeWidget(this);
    QStringList headings;
    for (const hotkeys::ListColumn& c : hotkeys::LIST_COLUMNS) {
        headings << qstring(c.heading);
    }
    list->setHeaderLabels(headings);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSortingEnabled(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* head = list->header();
    head->setSectionsClickable(false);  // a heading does nothing
    head->setSectionsMovable(false);
    head->setStretchLastSection(false);
    for (int c = 0; c < static_cast<int>(hotkeys::LIST_COLUMNS.size()); ++c) {
        head->resizeSection(c, hotkeys::LIST_COLUMNS[static_cast<std::size_t>(c)].width);
    }
    list_area->addWidget(list, 1);

    cb_proc->on_press = [this] { update_proc_values(); };
    cb_proc->on_focus_lost = [this] { update_title_values(); };
    cb_title->on_press = [this] { update_title_values(); };
    QObject::connect(btn_add, &QPushButton::clicked, this, [this] { add_hotkey(); });
    QObject::connect(btn_del, &QPushButton::clicked, this, [this] { del_hotkey(); });

    refresh_list();
}

void HotkeyDialog::update_proc_values() {
    if (const auto values = hotkeys::process_values(host_.windows)) set_values(cb_proc, *values);
}

void HotkeyDialog::update_title_values() {
    if (const auto values = hotkeys::title_values(host_.windows, cb_proc->currentText().toStdString())) {
        set_values(cb_title, *values);
    }
}

void HotkeyDialog::refresh_list() {
    list->clear();
    for (const hotkeys::HotkeyEntry& entry : host_.table.entries()) {
        QStringList cells;
        for (const std::string& cell : hotkeys::list_cells(entry)) {
            cells << QString::fromStdString(cell);
        }
        list->addTopLevelItem(new QTreeWidgetItem(cells));
    }
}

void HotkeyDialog::add_hotkey() {
    const std::optional<hotkeys::HotkeyTarget> target = hotkeys::target_from_fields(
        cb_mod->currentText().toStdString(), cb_key->currentText().toStdString(),
        cb_desk->currentText().toStdString(), cb_proc->currentText().toStdString(),
        cb_title->currentText().toStdString(), cb_send->currentText().toStdString());
    if (!target) return;  // the read-only fields always hold a name of their tables
    // The host refreshes every open dialog's list, this one's included.
    host_.add_or_replace(*target);
}

void HotkeyDialog::del_hotkey() {
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->isSelected()) {
            // Row i shows entry i: every change refreshes every open list.
            host_.remove(static_cast<std::size_t>(row));
            return;
        }
    }
}

}  // namespace krv::ui
