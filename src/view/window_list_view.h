// The window list as the program drives it, whatever toolkit draws it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "view/list_rows.h"

namespace krv::view {

// A point in the list's own coordinates: those of the area under the headings where the rows are drawn,
// scrolling included.
struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// What the list reports; its owner sets these once.
struct WindowListEvents {
    std::function<void(Point)> on_press;           // left press
    std::function<void(Point)> on_double_click;    // left double click; its second press is no press
    std::function<void(int position)> on_heading;  // click on the heading at this display position
    std::function<void()> on_editor_return;        // Return in the in-place editor
    std::function<void()> on_editor_focus_lost;    // the keyboard focus left the editor, for any reason
    std::function<void()> on_show;                 // the list is about to be shown
};

// The multi-column list of windows. It draws the rows of a ListRows that its owner keeps, in their order,
// and reports presses, double clicks, heading clicks and the editor's keys; what they mean is decided by
// its owner. The selection is the toolkit's own, and stays on its rows when they move.
class WindowListView {
  public:
    virtual ~WindowListView() = default;

    void set_events(WindowListEvents events) { events_ = std::move(events); }

    // The rows to draw; they outlive the view's use of them. Called once, before any row exists.
    virtual void set_rows(const ListRows* rows) = 0;
    // Every row is new.
    virtual void rows_replaced() = 0;
    // The row at `index` shows something else now.
    virtual void row_changed(std::size_t index) = 0;
    // The rows moved: `order` holds the old positions in their new order. The selection goes with them.
    virtual void rows_moved(const std::vector<std::size_t>& order) = 0;

    // Whether the list is on screen (its window shown), so that rows built now would be seen.
    virtual bool is_shown() const = 0;
    // The selected rows' positions, top to bottom.
    virtual std::vector<std::size_t> selected_indices() const = 0;
    // The row at this height, by its vertical position alone; none below the last row.
    virtual std::optional<std::size_t> index_at(int y) const = 0;
    // The display position (1-based) of the column at this x, horizontal scrolling included; 0 when none.
    virtual int position_at(int x) const = 0;
    // The cell's rectangle in the list's coordinates; none when it is not in view.
    virtual std::optional<platform::Rect> cell_rect(std::size_t index, int position) const = 0;

    // The one in-place editor: a single-line field over `cell`, holding `text` all selected, with the
    // keyboard focus. Opening another closes the first.
    virtual void open_editor(const platform::Rect& cell, const std::string& text) = 0;
    // Removes the editor, if any, without a focus-lost report.
    virtual void close_editor() = 0;
    virtual std::string editor_text() const = 0;

  protected:
    WindowListEvents events_;
};

}  // namespace krv::view
