// The controls of another process, read and driven through their own messages, as assistive tools do:
// a list view's rows and headings, buttons, fields and presses of the mouse.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace krv::test::win32 {

// Memory in the process that owns a window, for the messages whose arguments point to memory: the
// system copies such arguments only for its own older messages (WM_GETTEXT), not for a list view's.
class RemoteMemory {
  public:
    RemoteMemory(HWND owner, std::size_t size);
    ~RemoteMemory();
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;

    LPARAM address(std::size_t offset = 0) const { return reinterpret_cast<LPARAM>(base_ + offset); }
    void write(const void* data, std::size_t size, std::size_t offset = 0);
    void read(void* data, std::size_t size, std::size_t offset = 0) const;

  private:
    HANDLE process_ = nullptr;
    char* base_ = nullptr;
};

// A report-style list view (SysListView32) of another process.
class RemoteListView {
  public:
    explicit RemoteListView(HWND list) : list_(list) {}

    HWND hwnd() const { return list_; }
    int count() const;
    std::wstring text(int row, int column) const;
    // Every row's cells, UTF-8, for `columns` columns.
    std::vector<std::vector<std::string>> rows(int columns) const;
    std::vector<std::string> headings() const;
    // The cell's rectangle in the list's client coordinates.
    RECT cell(int row, int column) const;
    std::vector<int> selected() const;
    // Selects this row alone, as a click on it would.
    void select_only(int row) const;

  private:
    HWND list_;
};

// The values of a drop-down (a combo box) of another process.
std::vector<std::string> combo_values(HWND combo);
// The rectangle of a list view's heading of this column, in the heading row's client coordinates.
RECT heading_rect(HWND list, int column);

// The direct child of `parent` of this class, with this text when one is given; null when none.
HWND find_control(HWND parent, const wchar_t* window_class, const std::wstring& text = {});
// The children of this class, in their order (the order of the keyboard's Tab).
std::vector<HWND> find_controls(HWND parent, const wchar_t* window_class);
// WM_GETTEXT, which the system copies across processes.
std::wstring text_of(HWND window);
// A left press and release at `point` of the window's client area, posted as the system posts them.
void press(HWND window, POINT point);
void double_click(HWND window, POINT point);

std::string utf8(const std::wstring& text);

}  // namespace krv::test::win32
