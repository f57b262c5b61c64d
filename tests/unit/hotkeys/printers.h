// Readable failure messages for hotkey entries.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "hotkeys/hotkey_table.h"

namespace krv::hotkeys {

inline void PrintTo(const HotkeyTarget& t, std::ostream* os) {
    *os << "target{" << t.mods << ", " << t.vk << ", " << testing::PrintToString(t.proc) << ", "
        << testing::PrintToString(t.title) << ", " << t.d_num << ", " << testing::PrintToString(t.s_key)
        << ", fields=" << t.field_count << "}";
}

inline void PrintTo(const OtherShapeEntry& e, std::ostream* os) {
    *os << "other{" << e.json << "}";
}

inline void PrintTo(const HotkeyEntry& e, std::ostream* os) {
    // A HotkeyEntry is a std::variant, so std::visit calls PrintTo again with the alternative it
    // holds and overload resolution picks one of the two printers above; an entry prints as
    // "target{...}" or "other{...}" accordingly.
    std::visit([os](const auto& v) { PrintTo(v, os); }, e);
}

}  // namespace krv::hotkeys
