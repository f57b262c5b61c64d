// The in-place editor's rule: which cells are edited as text and how the typed text becomes a value.
#pragma once

#include <string_view>

#include "inventory/window_data.h"

namespace krv::view {

// Title, Left, Top, Width and Height are edited in place; Keep and Pin toggle on a press and Process
// never changes.
bool is_editable(int position);

// Stores text typed into the cell at display `position` in the record: the title exactly as typed
// (blanks and empty text included), a geometry field by the integer text rule. False, with the record
// unchanged, for a cell that is not editable or text that does not convert, a number beyond the
// record's int range included (it could not be stored, and clamping would store a value nobody typed).
bool apply_cell_edit(inventory::WindowData& wd, int position, std::string_view text);

}  // namespace krv::view
