// The main window as the program drives it, whatever toolkit draws it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "view/window_list_view.h"

namespace krv::view {

// What the main window reports; its owner sets these once.
struct MainWindowEvents {
    std::function<void()> on_close;            // close box, Alt+F4, the system menu: replaces closing
    std::function<void()> on_refresh;          // "更新"
    std::function<void()> on_restore;          // "復元"
    std::function<void()> on_quit;             // "終了"
    std::function<void()> on_hotkey_settings;  // "ホットキー設定"
    std::function<void(int)> on_desktop_pick;  // the user picked an entry, also the one already chosen
};

// The main window: the window list above the control row (view/frame.h describes both). It only lays
// out, draws and reports; every decision is its owner's.
class MainWindowView {
  public:
    virtual ~MainWindowView() = default;

    void set_events(MainWindowEvents events) { events_ = std::move(events); }

    // Title, contents size, and the icon when the file exists (a missing or unreadable icon is ignored).
    virtual void set_frame(const std::string& icon_path) = 0;
    // The list area and the control row, in the order of the row.
    virtual void build_contents() = 0;
    virtual WindowListView& list() = 0;

    // The selector: labels replace the values; `selected` is chosen when there is at least one label. A
    // choice made here is not reported as the user's pick.
    virtual void set_desktop_labels(const std::vector<std::string>& labels, int selected) = 0;
    // The chosen entry's position; -1 when none.
    virtual int selected_desktop() const = 0;
    virtual void set_res_label(const std::string& text) = 0;

    // The contents area's size once pending layout work is done.
    virtual platform::Size contents_size() = 0;
    // Where the toolkit reports the window: left and top of its outer frame, width and height of its
    // contents area.
    virtual platform::Rect placement() const = 0;
    // Moves the outer frame's top-left corner here, without changing the size.
    virtual void move_frame(int x, int y) = 0;
    // Shows the window, also from hidden or minimised, above the others and with the keyboard focus.
    virtual void show_in_front() = 0;
    // Takes the window off the screen and the taskbar without destroying it.
    virtual void hide() = 0;
    // The system's handle of the window; 0 while it has none.
    virtual platform::Hwnd native_window() const = 0;

  protected:
    MainWindowEvents events_;
};

}  // namespace krv::view
