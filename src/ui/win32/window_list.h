// The window list drawn with a report-style ListView of the common controls.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/win32/win32_ui.h"
#include "view/window_list_view.h"

namespace krv::ui::win32 {

// The multi-column list of windows: a virtual ListView (LVS_OWNERDATA) that asks for a cell's text only
// when it draws it, so a list of a hundred thousand records costs nothing per cell never on screen.
// Coordinates are the ListView's client coordinates (the heading row included, rows below it).
class WindowList final : public view::WindowListView {
  public:
    WindowList(HWND parent, int id, HFONT font, Dpi dpi);
    ~WindowList() override;
    WindowList(const WindowList&) = delete;
    WindowList& operator=(const WindowList&) = delete;

    HWND hwnd() const { return list_; }

    void set_rows(const view::ListRows* rows) override;
    void rows_replaced() override;
    void row_changed(std::size_t index) override;
    void rows_moved(const std::vector<std::size_t>& order) override;
    bool is_shown() const override { return IsWindowVisible(list_) != FALSE; }
    std::vector<std::size_t> selected_indices() const override;
    std::optional<std::size_t> index_at(int y) const override;
    int position_at(int x) const override;
    std::optional<platform::Rect> cell_rect(std::size_t index, int position) const override;
    void open_editor(const platform::Rect& cell, const std::string& text) override;
    void close_editor() override;
    std::string editor_text() const override;

    // The parent hands on what the ListView notifies; an answer when the notification was the list's.
    std::optional<LRESULT> on_notify(NMHDR& header);
    // Before the main window shows: the owner may have put off building the rows.
    void about_to_show();
    // The monitor's DPI changed: the new font and the columns' widths at the new scale.
    void set_dpi(HFONT font, Dpi dpi);

  private:
    static LRESULT CALLBACK list_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR data);
    static LRESULT CALLBACK editor_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                        DWORD_PTR data);
    void insert_columns();
    void fit_title_column();
    void fill_cell(NMLVDISPINFOW& info) const;
    LRESULT custom_draw(NMLVCUSTOMDRAW& draw) const;
    view::Point point_of(LPARAM lp) const;

    HWND list_ = nullptr;
    HWND header_ = nullptr;
    HFONT font_ = nullptr;
    Dpi dpi_;
    const view::ListRows* rows_ = nullptr;
    HWND editor_ = nullptr;
    COLORREF keep_colour_;
};

}  // namespace krv::ui::win32
