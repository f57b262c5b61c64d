// The main window: the window list above the control row.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "ui/window_list.h"

namespace krv::ui {

// Short enough for the contact field, which is 16 average characters wide.
inline constexpr const char* kContactAddress = "help@krv.test";

// The main window: the window list above the control row. It only lays out and forwards: every action
// is a callback that its owner sets.
class MainWindow : public QWidget {
  public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Title, contents size, and the icon when the file exists (a missing or unreadable icon is ignored).
    void set_frame(const std::string& icon_path);
    // The list area and the control row, in the order of the row.
    void build_contents();

    // The selector: labels replace the values; `selected` is chosen when there is at least one label.
    void set_desktop_labels(const std::vector<std::string>& labels, int selected);
    int selected_desktop() const;
    void set_res_label(const std::string& text);
    // Finishes pending layout work, moves the frame so that the contents area is centred on a screen of
    // this size (left where it is when the size is unknown), then shows the window, also from hidden or
    // minimised, above the others and with the keyboard focus.
    void show_centred(std::optional<platform::Size> screen);

    WindowList* tree = nullptr;
    QComboBox* combo = nullptr;
    QLabel* lbl_res = nullptr;
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_restore = nullptr;
    QPushButton* btn_quit = nullptr;
    QPushButton* btn_hotkeys = nullptr;
    QLineEdit* contact = nullptr;

    std::function<void()> on_close;            // close box, Alt+F4: replaces closing
    std::function<void()> on_refresh;          // "更新"
    std::function<void()> on_restore;          // "復元"
    std::function<void()> on_quit;             // "終了"
    std::function<void()> on_hotkey_settings;  // "ホットキー設定"
    std::function<void(int)> on_desktop_pick;  // the user picked an entry, also the one already chosen

  protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace krv::ui
