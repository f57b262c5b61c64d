// The hotkey settings dialog drawn with Qt Widgets: six drop-downs, "登録" and "削除", and the list of
// every hotkey in the table.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <string>

#include "view/hotkey_dialog_view.h"
#include "view/toolkit.h"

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

// One dialog: a top-level window that is the main window's child, so that it goes with it, and not modal.
// Closing it (its close box, or Esc as in any dialog) hides it and reports that it was closed.
class HotkeyDialog : public QDialog, public view::HotkeyDialogView {
  public:
    HotkeyDialog(QWidget& main_window, int x, int y, const view::HotkeyPrefill& prefill);

    std::string field_text(hotkeys::Field field) const override;
    void set_field_values(hotkeys::Field field, const std::vector<std::string>& values) override;
    void set_rows(const std::vector<view::HotkeyRow>& rows) override;
    std::optional<std::size_t> first_selected_row() const override;
    void set_problem(const std::string& text) override;
    void show() override { QDialog::show(); }

    // The widgets, for tests that drive them as a user would.
    QComboBox* combo(hotkeys::Field field) const;
    QComboBox* cb_mod() const { return combo(hotkeys::Field::kModifiers); }
    QComboBox* cb_key() const { return combo(hotkeys::Field::kKey); }
    QComboBox* cb_desk() const { return combo(hotkeys::Field::kDesktop); }
    FreshValuesComboBox* cb_proc() const { return cb_proc_; }
    FreshValuesComboBox* cb_title() const { return cb_title_; }
    QComboBox* cb_send() const { return combo(hotkeys::Field::kSendKey); }
    QPushButton* add_button() const { return add_button_; }
    QPushButton* delete_button() const { return delete_button_; }
    QTreeWidget* list() const { return list_; }
    QLabel* problem() const { return problem_; }

  private:
    std::array<QComboBox*, hotkeys::FIELDS.size()> fields_{};
    FreshValuesComboBox* cb_proc_ = nullptr;
    FreshValuesComboBox* cb_title_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLabel* problem_ = nullptr;
};

}  // namespace krv::ui
