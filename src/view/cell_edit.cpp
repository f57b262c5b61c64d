// The in-place editor's rule over the record.
#include "view/cell_edit.h"

#include <optional>
#include <string>

#include "text/text.h"
#include "view/columns.h"

namespace krv::view {

namespace {

// The record field behind an editable geometry cell; nullptr for any other position.
int inventory::WindowData::*geometry_field(int position) {
    switch (position) {
        case kLeftPosition:
            return &inventory::WindowData::left;
        case kTopPosition:
            return &inventory::WindowData::top;
        case kWidthPosition:
            return &inventory::WindowData::width;
        case kHeightPosition:
            return &inventory::WindowData::height;
        default:
            return nullptr;
    }
}

}  // namespace

bool is_editable(int position) {
    return position >= kTitlePosition && position <= kHeightPosition;
}

bool apply_cell_edit(inventory::WindowData& wd, int position, std::string_view text) {
    if (position == kTitlePosition) {
        wd.title = std::string(text);
        return true;
    }
    const auto field = geometry_field(position);
    if (field == nullptr) return false;
    const std::optional<int> value = text::parse_int(text);
    if (!value) return false;
    wd.*field = *value;
    return true;
}

}  // namespace krv::view
