// The hotkey settings dialog drawn with plain Win32: six drop-downs, "登録" and "削除", and the list of
// every hotkey in the table.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "hotkeys/dialog_model.h"
#include "ui/win32/win32_ui.h"
#include "view/hotkey_dialog_view.h"
#include "view/toolkit.h"

namespace krv::ui::win32 {

// One dialog: a modeless dialog box (the system's dialog class, so that assistive tools meet a dialog)
// owned by the main window, so that it goes with it. Closing it (its close box, Alt+F4, Esc) hides it
// and reports that it was closed. The grid of hotkeys::INPUT_GRID is laid out in pixels at 96 DPI,
// shown at the dialog's DPI.
class HotkeyDialog final : public view::HotkeyDialogView {
  public:
    // `x`, `y`: the outer frame's top-left corner, at 96 DPI like the main window's placement.
    HotkeyDialog(HWND owner, int x, int y, const view::HotkeyPrefill& prefill);
    ~HotkeyDialog() override;
    HotkeyDialog(const HotkeyDialog&) = delete;
    HotkeyDialog& operator=(const HotkeyDialog&) = delete;

    std::string field_text(hotkeys::Field field) const override;
    void set_field_values(hotkeys::Field field, const std::vector<std::string>& values) override;
    void set_rows(const std::vector<view::HotkeyRow>& rows) override;
    std::optional<std::size_t> first_selected_row() const override;
    void set_problem(const std::string& text) override;
    void show() override;

    HWND hwnd() const { return dialog_; }

  private:
    struct Control {
        const hotkeys::GridItem* item;
        HWND hwnd;
    };

    static INT_PTR CALLBACK dialog_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK field_text_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                            DWORD_PTR data);
    INT_PTR handle(UINT msg, WPARAM wp, LPARAM lp);
    void build(const view::HotkeyPrefill& prefill);
    void command(HWND from, int id, int code);
    void layout();
    SIZE natural_size(const Control& control) const;
    void close();
    void change_dpi(UINT dpi, const RECT& suggested);
    HWND field(hotkeys::Field f) const { return fields_[static_cast<std::size_t>(f)]; }

    HWND dialog_ = nullptr;
    Dpi dpi_;
    HFONT font_ = nullptr;
    std::vector<Control> controls_;
    std::array<HWND, hotkeys::FIELDS.size()> fields_{};
    HWND add_ = nullptr;
    HWND delete_ = nullptr;
    HWND list_ = nullptr;
    HWND problem_ = nullptr;
    COLORREF problem_colour_;
};

}  // namespace krv::ui::win32
