// Finds the records of one process and title among many without looking at every record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace krv::inventory {

// Positions 0..n-1 of a sequence of records, grouped by process and, within a process, ordered by title
// and then by position. The records of one process and title are then one run in ascending position:
// its first element is the first such record in the sequence's order, which is the record every
// matching rule asks for. Titles order by length first (most comparisons then end without looking at a
// byte), so the empty title sorts first and a process's records that leave the title open start its group.
//
// `KeyOf` maps a position to its (process, title) as views that stay valid, and unchanged, while the
// index is used: the index keeps views of the processes and asks for the titles again when it looks.
// Four bytes and a bit a record, plus one entry per process.
template <typename KeyOf>
class RecordIndex {
  public:
    RecordIndex(std::size_t count, KeyOf key_of) : key_of_(std::move(key_of)) {
        // Counting sort into process groups keeps ascending positions within each group...
        std::vector<std::uint32_t> group_of(count);
        std::vector<std::uint32_t> sizes;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view process = key_of_(static_cast<std::uint32_t>(i)).first;
            const auto [it, added] = groups_.try_emplace(process, static_cast<std::uint32_t>(sizes.size()));
            if (added) sizes.push_back(0);
            group_of[i] = it->second;
            ++sizes[it->second];
        }
        ranges_.resize(sizes.size());
        std::uint32_t start = 0;
        for (std::size_t g = 0; g < sizes.size(); ++g) {
            ranges_[g] = {start, start + sizes[g]};
            start += sizes[g];
        }
        order_.resize(count);
        std::vector<std::uint32_t> next(sizes.size());
        for (std::size_t g = 0; g < sizes.size(); ++g)
            next[g] = ranges_[g].first;
        for (std::size_t i = 0; i < count; ++i)
            order_[next[group_of[i]]++] = static_cast<std::uint32_t>(i);
        // ...so a stable sort by title leaves equal titles in position order.
        first_of_key_.assign(count, false);
        for (const auto& [first, last] : ranges_) {
            std::stable_sort(order_.begin() + first, order_.begin() + last,
                             [this](std::uint32_t a, std::uint32_t b) { return before(title(a), title(b)); });
            for (std::uint32_t i = first; i < last; ++i)
                first_of_key_[order_[i]] = i == first || title(order_[i - 1]) != title(order_[i]);
        }
    }

    // Whether no record before this one has its process and title.
    bool is_first_of_key(std::uint32_t position) const { return first_of_key_[position]; }

    // The positions of the records with exactly this process and title, ascending.
    std::span<const std::uint32_t> find(std::string_view process, std::string_view title_wanted) const {
        const auto group = groups_.find(process);
        if (group == groups_.end()) return {};
        const auto first = order_.begin() + ranges_[group->second].first;
        const auto last = order_.begin() + ranges_[group->second].second;
        const auto lower =
            std::lower_bound(first, last, title_wanted,
                             [this](std::uint32_t a, std::string_view t) { return before(title(a), t); });
        const auto upper =
            std::upper_bound(lower, last, title_wanted,
                             [this](std::string_view t, std::uint32_t a) { return before(t, title(a)); });
        return {lower, upper};
    }

  private:
    std::string_view title(std::uint32_t position) const { return key_of_(position).second; }
    static bool before(std::string_view a, std::string_view b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }

    KeyOf key_of_;
    std::unordered_map<std::string_view, std::uint32_t> groups_;   // process -> group
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;  // group -> [first, last) of order_
    std::vector<std::uint32_t> order_;
    std::vector<bool> first_of_key_;  // by position
};

// The first position of a run, or none.
inline std::optional<std::uint32_t> first_of(std::span<const std::uint32_t> run) {
    if (run.empty()) return std::nullopt;
    return run.front();
}

}  // namespace krv::inventory
