// Views without a toolkit for the application's own tests: they draw nothing and keep what they were
// told, so a test sees exactly what the application decided and can act as the user would.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "view/columns.h"
#include "view/main_window_view.h"
#include "view/toolkit.h"

namespace krv::test {

// A list whose rows are kRowHeight pixels high from y = 0 and whose columns are as wide as view::kColumns
// says; the first `rows_in_view` rows are in view.
class FakeListView : public view::WindowListView {
  public:
    static constexpr int kRowHeight = 20;

    // The rows are borrowed, not copied, so they must outlive their use here. Until they are set,
    // size() and index_at() treat the list as empty.
    void set_rows(const view::ListRows* rows) override { rows_ = rows; }
    void rows_replaced() override {
        ++replacements;
        // The selected indices pointed into the old rows and mean nothing for the new ones.
        selection.clear();
    }
    void row_changed(std::size_t index) override { changed.push_back(index); }
    // order[i] is the old index of the row now at i, so it is inverted first to find where each
    // selected row went. With order {2, 0, 1} the old rows 0, 1, 2 move to 1, 2, 0, and the
    // selection {0, 2} becomes {0, 1} after sorting. order must cover every selected index.
    void rows_moved(const std::vector<std::size_t>& order) override {
        std::vector<std::size_t> moved_to(order.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            moved_to[order[i]] = i;
        for (std::size_t& index : selection)
            index = moved_to[index];
        std::sort(selection.begin(), selection.end());
    }
    bool is_shown() const override { return shown; }
    std::vector<std::size_t> selected_indices() const override { return selection; }
    std::optional<std::size_t> index_at(int y) const override {
        // The sign is tested before dividing because integer division rounds towards zero: -5 / 20
        // would be 0 and hit the first row. A y of 45 gives row 2.
        if (y < 0 || rows_ == nullptr || static_cast<std::size_t>(y / kRowHeight) >= rows_->size()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(y / kRowHeight);
    }
    // Positions count from 1, and 0 means that x lies outside the columns. A column's right edge
    // already belongs to the next column.
    int position_at(int x) const override {
        int left = 0;
        for (int p = 1; p <= view::kColumnCount; ++p) {
            left += view::kColumns[static_cast<std::size_t>(p - 1)].width;
            if (x >= 0 && x < left) return p;
        }
        return 0;
    }
    std::optional<platform::Rect> cell_rect(std::size_t index, int position) const override {
        // Tests lower rows_in_view to put a row out of view; such a cell has no rectangle. The
        // index is not compared with the number of rows.
        if (index >= rows_in_view || position < 1 || position > view::kColumnCount) return std::nullopt;
        int left = 0;
        for (int p = 1; p < position; ++p)
            left += view::kColumns[static_cast<std::size_t>(p - 1)].width;
        // Row 3 spans y from 60 to 80.
        const int top = static_cast<int>(index) * kRowHeight;
        return platform::Rect{left, top, left + view::kColumns[static_cast<std::size_t>(position - 1)].width,
                              top + kRowHeight};
    }
    void open_editor(const platform::Rect& cell, const std::string& text) override { editor = {cell, text}; }
    void close_editor() override { editor.reset(); }
    std::string editor_text() const override { return editor ? editor->text : std::string(); }

    // The user's actions.
    void show() {
        // Set before the event, so a handler that asks is_shown() gets true.
        shown = true;
        if (events_.on_show) events_.on_show();
    }
    // The handler receives a point, not an index, and has to find the cell through index_at() and
    // position_at(). The cell must be in view.
    void press(int position, std::size_t index) { events_.on_press(centre(position, index)); }
    void double_click(int position, std::size_t index) { events_.on_double_click(centre(position, index)); }
    void double_click_at(view::Point point) { events_.on_double_click(point); }
    void click_heading(int position) { events_.on_heading(position); }
    // Replaces the whole text and raises no event; the editor must be open.
    void type(const std::string& text) { editor->text = text; }
    void press_return() { events_.on_editor_return(); }
    void leave_editor() { events_.on_editor_focus_lost(); }

    // What the list draws.
    std::size_t size() const { return rows_ == nullptr ? 0 : rows_->size(); }
    // Needs rows to be set, unlike size(); column() is safe to call without them because its loop
    // then runs zero times.
    std::string cell(std::size_t index, int position) const { return rows_->cell_text(index, position); }
    std::vector<std::string> column(int position) const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < size(); ++i)
            out.push_back(cell(i, position));
        return out;
    }
    bool highlighted(std::size_t index) const { return rows_->keeps(index); }

    struct Editor {
        platform::Rect cell;
        std::string text;
    };
    bool shown = false;
    std::size_t rows_in_view = 100;
    int replacements = 0;
    std::vector<std::size_t> changed;
    std::vector<std::size_t> selection;
    std::optional<Editor> editor;

  private:
    view::Point centre(int position, std::size_t index) const {
        // The rectangle is used unchecked, so the cell has to be one that cell_rect() accepts. For
        // row 2 the y is (40 + 60) / 2 = 50.
        const auto rect = cell_rect(index, position);
        return {(rect->left + rect->right) / 2, (rect->top + rect->bottom) / 2};
    }

    const view::ListRows* rows_ = nullptr;
};

// Tests play the user through pick_desktop() and close() and read the outcome from the public
// fields; the list inside is a FakeListView that they can drive directly.
class FakeMainWindow : public view::MainWindowView {
  public:
    void set_frame(const std::string& path) override { icon_path = path; }
    void build_contents() override { built = true; }
    view::WindowListView& list() override { return list_view; }
    void set_desktop_labels(const std::vector<std::string>& new_labels, int new_selected) override {
        labels = new_labels;
        // Without labels there is nothing to select, whatever index was passed. Setting the
        // selection here does not raise on_desktop_pick, which is kept for the user's choice.
        selected = new_labels.empty() ? -1 : new_selected;
    }
    int selected_desktop() const override { return selected; }
    void set_res_label(const std::string& text) override { res_label = text; }
    platform::Size contents_size() override { return {place.width(), place.height()}; }
    platform::Rect placement() const override { return place; }
    // Moves the frame and keeps its size: the initial 900x500 frame moved to (10, 20) becomes {10,
    // 20, 910, 520}.
    void move_frame(int x, int y) override { place = {x, y, x + place.width(), y + place.height()}; }
    void show_in_front() override {
        ++showings;
        // Goes through the list's own show(), so on_show fires on every call, even if the list is
        // already shown.
        list_view.show();
    }
    void hide() override {
        list_view.shown = false;
        // Stays true after a later show_in_front(), so it tells that hide() was called at some
        // time; list_view.shown holds the present state.
        hidden = true;
    }
    platform::Hwnd native_window() const override { return handle; }

    // The user's actions.
    void pick_desktop(int index) {
        // The selection changes before the event, so a handler that reads selected_desktop() sees
        // the new choice.
        selected = index;
        events_.on_desktop_pick(index);
    }
    void close() { events_.on_close(); }
    const view::MainWindowEvents& events() const { return events_; }

    FakeListView list_view;
    std::string icon_path;
    bool built = false;
    std::vector<std::string> labels;
    int selected = -1;
    std::string res_label;
    platform::Rect place{0, 0, 900, 500};
    int showings = 0;
    bool hidden = false;
    platform::Hwnd handle = platform::kNoWindow;
};

class FakeHotkeyDialog : public view::HotkeyDialogView {
  public:
    // Every field in FIELDS first gets its initial value, then process and title are overwritten
    // by the prefill, so the order matters. This also gives field_text() an entry for each of
    // those fields, as its at() throws on a missing one.
    FakeHotkeyDialog(int x, int y, const view::HotkeyPrefill& prefill) : origin{x, y} {
        for (hotkeys::Field field : hotkeys::FIELDS)
            texts[field] = std::string(hotkeys::initial_value(field));
        texts[hotkeys::Field::kProcess] = prefill.process;
        texts[hotkeys::Field::kTitle] = prefill.title;
    }

    std::string field_text(hotkeys::Field field) const override { return texts.at(field); }
    void set_field_values(hotkeys::Field field, const std::vector<std::string>& new_values) override {
        // Stores the values on offer and leaves the field's text as it is.
        values[field] = new_values;
    }
    void set_rows(const std::vector<view::HotkeyRow>& new_rows) override { rows = new_rows; }
    // Tests may fill the selection in any order, so the lowest index is searched for: {4, 1, 3}
    // gives 1.
    std::optional<std::size_t> first_selected_row() const override {
        if (selection.empty()) return std::nullopt;
        return *std::min_element(selection.begin(), selection.end());
    }
    void set_problem(const std::string& text) override { problem = text; }
    void show() override { shown = true; }

    const view::HotkeyDialogEvents& events() const { return events_; }

    view::Point origin;
    std::map<hotkeys::Field, std::string> texts;
    std::map<hotkeys::Field, std::vector<std::string>> values;
    std::vector<view::HotkeyRow> rows;
    std::vector<std::size_t> selection;
    std::string problem;
    bool shown = false;
};

class FakeToolkit : public view::Toolkit {
  public:
    std::unique_ptr<view::HotkeyDialogView> make_hotkey_dialog(int x, int y,
                                                               const view::HotkeyPrefill& prefill) override {
        auto dialog = std::make_unique<FakeHotkeyDialog>(x, y, prefill);
        // The caller owns the dialog; only a plain pointer is kept here, and it is not removed
        // when the dialog is destroyed.
        dialogs.push_back(dialog.get());
        return dialog;
    }
    // Returns at once instead of waiting for events, so the code that starts the loop carries on
    // within the test.
    void run_event_loop() override { ++loops; }
    // Only records the request; no dialog is destroyed by it.
    void close_all_windows() override { closed_all = true; }

    // Every dialog made, in order; a dropped one is dangling, so tests read only the ones still open.
    std::vector<FakeHotkeyDialog*> dialogs;
    int loops = 0;
    bool closed_all = false;
};

}  // namespace krv::test
