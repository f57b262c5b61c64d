// The main window drawn with Qt Widgets: the window list above the control row.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "ui/qt/window_list.h"
#include "view/main_window_view.h"

namespace krv::ui {

// The main window. It only lays out, draws and forwards: every action is an event its owner sets. A
// QMainWindow, so that assistive tools meet an application window, its contents in the central widget.
class MainWindow : public QMainWindow, public view::MainWindowView {
  public:
    explicit MainWindow(QWidget* parent = nullptr);

    void set_frame(const std::string& icon_path) override;
    void build_contents() override;
    view::WindowListView& list() override { return *tree_; }
    void set_desktop_labels(const std::vector<std::string>& labels, int selected) override;
    int selected_desktop() const override;
    void set_res_label(const std::string& text) override;
    platform::Size contents_size() override;
    platform::Rect placement() const override;
    void move_frame(int x, int y) override;
    void show_in_front() override;
    void hide() override { QMainWindow::hide(); }
    platform::Hwnd native_window() const override;
    // How the backend knows this window (Backend::own_window_handle), set by the entry; unset, the
    // window's Qt id is its handle.
    void set_handle_lookup(std::function<platform::Hwnd(const platform::ToolkitWindow&)> lookup) {
        handle_lookup_ = std::move(lookup);
    }

    // The widgets, for tests that drive them as a user would.
    WindowList* tree() const { return tree_; }
    QComboBox* combo() const { return combo_; }
    QLabel* lbl_res() const { return lbl_res_; }
    QPushButton* refresh_button() const { return refresh_button_; }
    QPushButton* restore_button() const { return restore_button_; }
    QPushButton* quit_button() const { return quit_button_; }
    QPushButton* hotkeys_button() const { return hotkeys_button_; }
    QLineEdit* contact() const { return contact_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    WindowList* tree_ = nullptr;
    QComboBox* combo_ = nullptr;
    QLabel* lbl_res_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QPushButton* restore_button_ = nullptr;
    QPushButton* quit_button_ = nullptr;
    QPushButton* hotkeys_button_ = nullptr;
    QLineEdit* contact_ = nullptr;
    std::function<platform::Hwnd(const platform::ToolkitWindow&)> handle_lookup_;
};

}  // namespace krv::ui
