// Fuzz target for the layout-file reader. Besides "never crashes", it checks that whatever the reader
// accepts, the writer writes in a form the reader gives back unchanged, and that the file handed over in
// pieces (of a length the input's first byte picks) reads exactly as the whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/layout_file.h"

namespace {

struct Row {
    std::string process;
    std::string title;
    int left = 0, top = 0, width = 0, height = 0, desktop_num = 0;
    bool is_pinned = false;
    bool operator==(const Row&) const = default;
};

Row row_of(const krv::inventory::LayoutRecord& r) {
    Row row;
    krv::inventory::layout_columns(row) = krv::inventory::layout_columns(r);
    return row;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<Row> first;
    krv::inventory::LayoutWriter writer;
    const auto collect = [&](const krv::inventory::LayoutRecord& r) {
        first.push_back(row_of(r));
        writer.add(r);
    };
    std::string error;
    try {
        krv::inventory::parse_layout(bytes, collect);
    } catch (const krv::inventory::LayoutError& e) {
        // Undecodable input: the rows before the fault are still checked below.
        error = e.what();
    }

    std::vector<Row> in_pieces;
    std::string pieces_error;
    krv::inventory::LayoutReader reader(
        [&](const krv::inventory::LayoutRecord& r) { in_pieces.push_back(row_of(r)); });
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 16;
    try {
        for (std::size_t from = 0; from < size; from += piece)
            reader.feed(bytes.substr(from, piece));
        reader.finish();
    } catch (const krv::inventory::LayoutError& e) {
        pieces_error = e.what();
    }
    if (in_pieces != first || pieces_error != error) std::abort();

    std::vector<Row> again;
    krv::inventory::parse_layout(writer.bytes(),
                                 [&](const krv::inventory::LayoutRecord& r) { again.push_back(row_of(r)); });
    if (again != first) std::abort();
    return 0;
}
