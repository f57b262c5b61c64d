// Fuzz target for the hotkey-file reader. Besides "never crashes", it checks that whatever the reader
// accepts, the writer writes in a form that reads back as the same table and writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hotkeys/hotkey_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<krv::hotkeys::HotkeyEntry> first;
    try {
        first = krv::hotkeys::parse_hotkeys(bytes);
    } catch (const std::runtime_error&) {
        return 0;  // refused as a whole: nothing to write back
    }
    const std::string written = krv::hotkeys::format_hotkeys(first);
    const std::vector<krv::hotkeys::HotkeyEntry> again = krv::hotkeys::parse_hotkeys(written);
    if (again != first || krv::hotkeys::format_hotkeys(again) != written) {
        std::abort();
    }
    return 0;
}
