// The hotkey settings dialog: six fields that describe a hotkey, "登録" and "削除", and the list of
// every hotkey in the table.
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <string>

#include "hotkeys/hotkey_table.h"
#include "platform/window_api.h"

namespace krv::ui {

// A drop-down whose values are gathered right before they are shown: `on_press` runs on every left
// press on it (on its arrow and, when it is editable, on its text), before its list opens, and also
// when the list is opened from the keyboard. `on_focus_lost` runs when the keyboard focus leaves it,
// but not when its own list takes the focus.
class FreshValuesComboBox : public QComboBox {
  public:
    FreshValuesComboBox(QWidget* parent, bool editable);
    void showPopup() override;

    std::function<void()> on_press;
    std::function<void()> on_focus_lost;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void pressed();
    bool in_press_ = false;
};

// The process and title the fields start with: those of the main window's first selected row.
struct HotkeyPrefill {
    std::string process;
    std::string title;
};

// What a dialog works on. It reads the table on the UI thread, which is the table's only writer, and
// changes it only through the two calls, which write the file, ask for a registration pass and refresh
// the list of every open dialog, this one included.
struct HotkeyDialogHost {
    const hotkeys::HotkeyTable& table;
    platform::WindowApi& windows;
    std::function<void(const hotkeys::HotkeyTarget&)> add_or_replace;
    std::function<void(std::size_t position)> remove;
};

// One dialog. A top-level window that is the main window's child, so that it goes with it; not modal,
// and any number may be open at once. Closing it changes nothing and deletes it.
class HotkeyDialog : public QWidget {
  public:
    HotkeyDialog(QWidget& main_window, const HotkeyPrefill& prefill, HotkeyDialogHost host);

    // The process names of the candidate windows, each once, in code-point order. The text typed in the
    // field stays; when the windows cannot be listed the values stay as they were.
    void update_proc_values();
    // The titles of the candidate windows of the process named in the process field (the whole name,
    // any case). The text typed in the title field stays.
    void update_title_values();
    // One row per entry of the table, in table order.
    void refresh_list();
    // "登録": the entry the fields describe replaces the one with the same combination, or is appended.
    void add_hotkey();
    // "削除": deletes the entry of the topmost selected row; nothing when no row is selected.
    void del_hotkey();

    QComboBox* cb_mod = nullptr;
    QComboBox* cb_key = nullptr;
    QComboBox* cb_desk = nullptr;
    FreshValuesComboBox* cb_proc = nullptr;
    FreshValuesComboBox* cb_title = nullptr;
    QComboBox* cb_send = nullptr;
    QPushButton* btn_add = nullptr;
    QPushButton* btn_del = nullptr;
    QTreeWidget* list = nullptr;

  private:
    void build_input_area(QWidget* area, const HotkeyPrefill& prefill);
    void build_list_area(QWidget* area);

    HotkeyDialogHost host_;
};

}  // namespace krv::ui
