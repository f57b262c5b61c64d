// The main window's frame and control row.
#include "ui/main_window.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFileInfo>
#include <QIcon>

#include "view/frame.h"

namespace krv::ui {

namespace {

// Adds `widget` with `margin` pixels of space on each side of it.
void add_with_margin(QHBoxLayout* row, QWidget* widget, int margin) {
    row->addSpacing(margin);
    row->addWidget(widget);
    row->addSpacing(margin);
}

// A button as wide as its text and a little padding, not the style's wide default: the row has to fit
// into the window's 900 pixels.
QPushButton* text_button(const char* text, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
    return button;
}

void set_text_colour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {}

void MainWindow::set_frame(const std::string& icon_path) {
    setWindowTitle(QStringLiteral("Korrivan"));
    resize(900, 500);
    const QString path = QString::fromStdString(icon_path);
    if (QFileInfo::exists(path)) {
        const QIcon icon(path);
        if (!icon.isNull()) {
            setWindowIcon(icon);
        }
    }
}

void MainWindow::build_contents() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The window keeps the size it is given (900x500 at first) even where the control row would want
    // more: the row is clipped rather than the window grown.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    tree = new WindowList(this);
    column->addWidget(tree, 1);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 5, 0, 5);
    row->setSpacing(0);
    column->addLayout(row);

    btn_refresh = text_button("更新", this);
    add_with_margin(row, btn_refresh, 10);
    btn_restore = text_button("復元", this);
    add_with_margin(row, btn_restore, 5);
    btn_quit = text_button("終了", this);
    set_text_colour(btn_quit, QPalette::ButtonText, Qt::red);
    add_with_margin(row, btn_quit, 10);
    add_with_margin(row, new QLabel(QStringLiteral("対象:"), this), 0);

    combo = new QComboBox(this);
    combo->setEditable(false);
    combo->setMinimumContentsLength(25);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    add_with_margin(row, combo, 5);

    btn_hotkeys = text_button("ホットキー設定", this);
    add_with_margin(row, btn_hotkeys, 5);
    add_with_margin(row, new QLabel(QStringLiteral("問合せ："), this), 0);

    contact = new QLineEdit(QString::fromUtf8(kContactAddress), this);
    contact->setReadOnly(true);
    contact->setFrame(false);
    contact->setAlignment(Qt::AlignCenter);
    contact->setFixedWidth(contact->fontMetrics().averageCharWidth() * 16);
    contact->setCursorPosition(0);
    add_with_margin(row, contact, 5);

    row->addStretch(1);
    lbl_res = new QLabel(this);
    set_text_colour(lbl_res, QPalette::WindowText, Qt::blue);
    add_with_margin(row, lbl_res, 10);

    QObject::connect(btn_refresh, &QPushButton::clicked, this, [this] {
        if (on_refresh) on_refresh();
    });
    QObject::connect(btn_restore, &QPushButton::clicked, this, [this] {
        if (on_restore) on_restore();
    });
    QObject::connect(btn_quit, &QPushButton::clicked, this, [this] {
        if (on_quit) on_quit();
    });
    QObject::connect(btn_hotkeys, &QPushButton::clicked, this, [this] {
        if (on_hotkey_settings) on_hotkey_settings();
    });
    // activated, not currentIndexChanged: only the user's pick counts, and picking the chosen entry counts
    // too.
    QObject::connect(combo, &QComboBox::activated, this, [this](int index) {
        if (on_desktop_pick) on_desktop_pick(index);
    });
}

void MainWindow::set_desktop_labels(const std::vector<std::string>& labels, int selected) {
    const QSignalBlocker block(combo);
    combo->clear();
    for (const auto& label : labels) {
        combo->addItem(QString::fromStdString(label));
    }
    if (!labels.empty()) {
        combo->setCurrentIndex(selected);
    }
}

int MainWindow::selected_desktop() const {
    return combo->currentIndex();
}

void MainWindow::set_res_label(const std::string& text) {
    lbl_res->setText(QString::fromStdString(text));
}

void MainWindow::show_centred(std::optional<platform::Size> screen) {
    ensurePolished();
    if (layout() != nullptr) {
        layout()->activate();
    }
    if (screen) {
        const view::Origin origin = view::centred_origin(*screen, {width(), height()});
        move(origin.x, origin.y);
    }
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (on_close) {
        event->ignore();
        on_close();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace krv::ui
