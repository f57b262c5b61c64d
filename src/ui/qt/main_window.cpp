// The main window's frame and control row in Qt Widgets.
#include "ui/qt/main_window.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFileInfo>
#include <QIcon>

#include "view/frame.h"

namespace krv::ui {

namespace {

QString qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Adds `widget` with `margin` pixels of space on each side of it.
void add_with_margin(QHBoxLayout* row, QWidget* widget, int margin) {
    row->addSpacing(margin);
    row->addWidget(widget);
    row->addSpacing(margin);
}

// A button as wide as its text and a little padding, not the style's wide default: the row has to fit
// into the window's 900 pixels.
QPushButton* text_button(std::string_view text, QWidget* parent) {
    auto* button = new QPushButton(qstring(text), parent);
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
    return button;
}

void set_text_colour(QWidget* widget, QPalette::ColorRole role, std::string_view colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, QColor(qstring(colour)));
    widget->setPalette(palette);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {}

void MainWindow::set_frame(const std::string& icon_path) {
    setWindowTitle(qstring(view::kMainTitle));
    resize(view::kMainSize.width, view::kMainSize.height);
    const QString path = QString::fromStdString(icon_path);
    if (QFileInfo::exists(path)) {
        const QIcon icon(path);
        if (!icon.isNull()) {
            setWindowIcon(icon);
        }
    }
}

void MainWindow::build_contents() {
    using Kind = view::RowControl::Kind;
    auto* contents = new QWidget(this);
    setCentralWidget(contents);
    auto* column = new QVBoxLayout(contents);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The window keeps the size it is given (900x500 at first) even where the control row would want
    // more: the row is clipped rather than the window grown.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    layout()->setSizeConstraint(QLayout::SetNoConstraint);

    tree_ = new WindowList(contents);
    tree_->setAccessibleName(qstring(view::kListName));
    column->addWidget(tree_, 1);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, view::kControlRowPadding, 0, view::kControlRowPadding);
    row->setSpacing(0);
    column->addLayout(row);

    QLabel* last_label = nullptr;
    for (const view::RowControl& control : view::kControlRow) {
        QWidget* widget = nullptr;
        switch (control.kind) {
            case Kind::kRefreshButton:
                widget = refresh_button_ = text_button(control.text, contents);
                break;
            case Kind::kRestoreButton:
                widget = restore_button_ = text_button(control.text, contents);
                break;
            case Kind::kQuitButton:
                widget = quit_button_ = text_button(control.text, contents);
                set_text_colour(quit_button_, QPalette::ButtonText, view::kQuitTextColour);
                break;
            case Kind::kHotkeyButton:
                widget = hotkeys_button_ = text_button(control.text, contents);
                break;
            case Kind::kLabel:
                widget = last_label = new QLabel(qstring(control.text), contents);
                break;
            case Kind::kDesktopSelector:
                widget = combo_ = new QComboBox(contents);
                combo_->setEditable(false);
                combo_->setMinimumContentsLength(view::kSelectorWidth);
                combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
                break;
            case Kind::kContactField:
                widget = contact_ = new QLineEdit(qstring(control.text), contents);
                contact_->setReadOnly(true);
                contact_->setFrame(false);
                contact_->setAlignment(Qt::AlignCenter);
                contact_->setFixedWidth(contact_->fontMetrics().averageCharWidth() * view::kContactWidth);
                contact_->setCursorPosition(0);
                break;
            case Kind::kResolutionLabel:
                // The only control against the right edge: the stretch before it takes the free width.
                row->addStretch(1);
                widget = lbl_res_ = new QLabel(contents);
                set_text_colour(lbl_res_, QPalette::WindowText, view::kResolutionColour);
                break;
        }
        // A label names the control after it, for the keyboard (its mnemonic) and for assistive tools.
        if (last_label != nullptr && widget != last_label) {
            last_label->setBuddy(widget);
            last_label = nullptr;
        }
        add_with_margin(row, widget, control.margin);
    }

    const auto forward = [this](QPushButton* button, std::function<void()> view::MainWindowEvents::*event) {
        QObject::connect(button, &QPushButton::clicked, this, [this, event] {
            if (events_.*event) (events_.*event)();
        });
    };
    forward(refresh_button_, &view::MainWindowEvents::on_refresh);
    forward(restore_button_, &view::MainWindowEvents::on_restore);
    forward(quit_button_, &view::MainWindowEvents::on_quit);
    forward(hotkeys_button_, &view::MainWindowEvents::on_hotkey_settings);
    // activated, not currentIndexChanged: only the user's pick counts, and picking the chosen entry counts
    // too.
    QObject::connect(combo_, &QComboBox::activated, this, [this](int index) {
        if (events_.on_desktop_pick) events_.on_desktop_pick(index);
    });
}

void MainWindow::set_desktop_labels(const std::vector<std::string>& labels, int selected) {
    const QSignalBlocker block(combo_);
    combo_->clear();
    for (const auto& label : labels) {
        combo_->addItem(QString::fromStdString(label));
    }
    if (!labels.empty()) {
        combo_->setCurrentIndex(selected);
    }
}

int MainWindow::selected_desktop() const {
    return combo_->currentIndex();
}

void MainWindow::set_res_label(const std::string& text) {
    lbl_res_->setText(QString::fromStdString(text));
}

platform::Size MainWindow::contents_size() {
    ensurePolished();
    if (layout() != nullptr) {
        layout()->activate();
    }
    return {width(), height()};
}

platform::Rect MainWindow::placement() const {
    return {x(), y(), x() + width(), y() + height()};
}

void MainWindow::move_frame(int x, int y) {
    move(x, y);
}

void MainWindow::show_in_front() {
    showNormal();
    raise();
    activateWindow();
}

platform::Hwnd MainWindow::native_window() const {
    const auto id = static_cast<platform::Hwnd>(winId());
    if (!handle_lookup_) return id;
    return handle_lookup_(platform::ToolkitWindow{id, windowTitle().toStdString()});
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (events_.on_close) {
        event->ignore();
        events_.on_close();
        return;
    }
    QMainWindow::closeEvent(event);
}

}  // namespace krv::ui
