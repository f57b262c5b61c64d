// Fuzz target for the layout-file reader. Besides "never crashes", it checks that whatever the reader
// accepts, the writer writes in a form the reader gives back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "inventory/layout_file.h"
#include "inventory/window_manager.h"

namespace {

using krv::inventory::WindowDataPtr;

const std::vector<krv::desktops::Desktop> kDesktops = {{"one", 1, ""}, {"two", 2, ""}};

bool same_row(const krv::inventory::WindowData& a, const krv::inventory::WindowData& b) {
    return a.process == b.process && a.title == b.title && a.left == b.left && a.top == b.top &&
           a.width == b.width && a.height == b.height && a.is_pinned == b.is_pinned;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<WindowDataPtr> first;
    try {
        krv::inventory::parse_layout(bytes, kDesktops, first);
    } catch (const std::runtime_error&) {
        // Undecodable input: the rows before the fault are still checked below.
    }
    krv::inventory::DesktopWindows windows;
    auto& list = windows.insert("one");
    list = first;
    std::vector<WindowDataPtr> again;
    krv::inventory::parse_layout(krv::inventory::format_layout(kDesktops, windows), kDesktops, again);
    if (again.size() != first.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (!same_row(*first[i], *again[i]) || again[i]->desktop_num != 1) {
            std::abort();
        }
    }
    return 0;
}
