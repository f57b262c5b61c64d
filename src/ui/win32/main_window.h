// The main window drawn with plain Win32: the window list above the control row.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/win32/win32_ui.h"
#include "ui/win32/window_list.h"
#include "view/frame.h"
#include "view/main_window_view.h"

namespace krv::ui::win32 {

// The main window, an ordinary top-level application window. It only lays out, draws and forwards:
// every action is an event its owner sets. Made hidden; the contents size, the margins and the widths
// of view/frame.h are pixels at 96 DPI, shown at the window's DPI.
class MainWindow final : public view::MainWindowView {
  public:
    MainWindow();
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void set_frame(const std::string& icon_path) override;
    void build_contents() override;
    view::WindowListView& list() override { return *list_; }
    void set_desktop_labels(const std::vector<std::string>& labels, int selected) override;
    int selected_desktop() const override;
    void set_res_label(const std::string& text) override;
    // In the screen's pixels, like the screen size the window is centred on.
    platform::Size contents_size() override;
    // At 96 DPI, the unit of the hotkey dialog's size that is centred on it.
    platform::Rect placement() const override;
    void move_frame(int x, int y) override;
    void show_in_front() override;
    void hide() override;
    platform::Hwnd native_window() const override { return from_hwnd(window_); }

    HWND hwnd() const { return window_; }
    Dpi dpi() const { return dpi_; }

  private:
    struct RowItem {
        view::RowControl control;
        HWND hwnd;
    };

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void command(int id, int code);
    void layout();
    SIZE natural_size(const RowItem& item) const;
    LRESULT draw_quit_button(NMCUSTOMDRAW& draw) const;
    void load_icons();
    void change_dpi(UINT dpi, const RECT& suggested);

    HWND window_ = nullptr;
    Dpi dpi_;
    HFONT font_ = nullptr;
    std::unique_ptr<WindowList> list_;
    std::vector<RowItem> row_;
    HWND combo_ = nullptr;
    HWND quit_ = nullptr;
    HWND res_label_ = nullptr;
    // The control with the keyboard focus when the window was last deactivated.
    HWND focus_ = nullptr;
    std::string icon_path_;
    HICON big_icon_ = nullptr;
    HICON small_icon_ = nullptr;
    COLORREF quit_colour_;
    COLORREF res_colour_;
};

}  // namespace krv::ui::win32
