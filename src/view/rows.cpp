// Cell texts, rebuild order, heading sort and desktop labels of the window list.
#include "view/rows.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "inventory/layout_file.h"
#include "text/text.h"

namespace krv::view {

// Copies the flags and the rectangle out of the record, so a later change to the record does not
// reach these facts until they are taken again.
RowFacts row_facts(const inventory::WindowData& wd) {
    RowFacts facts{.keep = wd.keep, .is_pinned = wd.is_pinned};
    inventory::layout_rectangle(facts) = inventory::layout_rectangle(wd);
    return facts;
}

// Process and title come from the record as it is now, the other cells from `facts`. After an edit
// of both, a new title shows at once but a new left only with fresh facts. A position outside 1 to
// 8 gives an empty text.
std::string cell_text(const inventory::WindowData& wd, const RowFacts& facts, int position) {
    switch (position) {
        case kKeepPosition:
            return facts.keep ? "☑" : "☐";
        case kPinPosition:
            return facts.is_pinned ? "📌" : "";
        case kProcessPosition:
            return wd.process;
        case kTitlePosition:
            return wd.title;
        case kLeftPosition:
            return std::to_string(facts.left);
        case kTopPosition:
            return std::to_string(facts.top);
        case kWidthPosition:
            return std::to_string(facts.width);
        case kHeightPosition:
            return std::to_string(facts.height);
        default:
            return {};
    }
}

RowValues tree_values(const inventory::WindowData& wd) {
    const RowFacts facts = row_facts(wd);
    RowValues values;
    for (int p = 1; p <= kColumnCount; ++p) {
        values[static_cast<std::size_t>(p - 1)] = cell_text(wd, facts, p);
    }
    return values;
}

std::string desktop_label(const platform::Desktop& desktop, std::size_t index) {
    if (!desktop.name.empty()) return desktop.name;
    return "デスクトップ " + std::to_string(index + 1);
}

// Kept records come first, then the lowered process names in code point order; ties stay in the
// incoming order. Unkept "b", kept "C", unkept "A" become "C", "A", "b". No pointer may be null,
// since each is dereferenced.
std::vector<inventory::WindowDataPtr> order_for_view(std::vector<inventory::WindowDataPtr> records) {
    // A large list holds many records of each program: every distinct name is lowered once, and the sort
    // moves small keys, not the records' names.
    std::unordered_map<std::string_view, std::string> lowered;
    struct Keyed {
        bool kept;
        const std::string* lowered;
        std::size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string& process = records[i]->process;
        auto it = lowered.find(process);
        // The key views the record's own process string, so the records must stay alive and
        // unchanged while the map is in use. Growth of the map does not move its values, which
        // keeps the pointers stored in `keyed` valid.
        if (it == lowered.end()) it = lowered.emplace(process, text::to_lower(process)).first;
        keyed.push_back({records[i]->keep, &it->second, i});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.kept != b.kept) return a.kept;
        return text::compare_code_points(*a.lowered, *b.lowered) < 0;
    });
    std::vector<inventory::WindowDataPtr> out;
    out.reserve(keyed.size());
    for (const Keyed& k : keyed) {
        // Each index occurs once in `keyed`, so no entry is moved from twice.
        out.push_back(std::move(records[k.index]));
    }
    return out;
}

// Element i of the result is the old position of the row that goes to place i: "30", "10", "20"
// ascending gives 1, 2, 0.
std::vector<std::size_t> heading_sort_order(const std::vector<std::string>& texts, bool descending) {
    std::vector<std::size_t> order(texts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});

    std::vector<std::int64_t> numbers;
    numbers.reserve(texts.size());
    for (const auto& t : texts) {
        const std::optional<std::int64_t> n = text::parse_integer(t);
        // One text that is not an integer makes the whole column sort as text: "9", "10" stay in
        // that order as numbers, but with "x" among them "10" comes before "9".
        if (!n) break;
        numbers.push_back(*n);
    }
    const bool numeric = numbers.size() == texts.size();

    auto compare = [&](std::size_t a, std::size_t b) -> int {
        // `numbers` may be shorter than `texts`, so it is indexed only when every text was parsed.
        if (numeric) return numbers[a] < numbers[b] ? -1 : (numbers[a] > numbers[b] ? 1 : 0);
        return text::compare_code_points(texts[a], texts[b]);
    };
    // Descending with the operands swapped keeps equal keys in their present order as well.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return descending ? compare(b, a) < 0 : compare(a, b) < 0;
    });
    return order;
}

}  // namespace krv::view
