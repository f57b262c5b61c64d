// Finds the records of one process and title among many without looking at every record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace krv::inventory {

// Positions 0..n-1 of a sequence of records, grouped by process and, within a process, ordered by a hash
// of the title, then the title, then the position. The records of one process and title are then one
// run in ascending position: its first element is the first such record in the sequence's order, which
// is the record every matching rule asks for. The hash makes nearly every comparison one of two numbers,
// however alike the titles are.
//
// `KeyOf` maps a position to its (process, title) as views that stay valid, and unchanged, while the
// index is used: the index keeps views of the processes and asks for the titles again when it looks.
// Eight bytes and a bit a record, plus one entry per process.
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
        std::vector<Slot> by_title(count);
        std::vector<std::uint32_t> next(sizes.size());
        for (std::size_t g = 0; g < sizes.size(); ++g)
            next[g] = ranges_[g].first;
        for (std::size_t i = 0; i < count; ++i) {
            const auto position = static_cast<std::uint32_t>(i);
            by_title[next[group_of[i]]++] = {hash(title(position)), position};
        }
        // ...so a stable sort by hash and title leaves equal titles in position order.
        for (const auto& [first, last] : ranges_) {
            std::stable_sort(
                by_title.begin() + first, by_title.begin() + last, [this](const Slot& a, const Slot& b) {
                    return a.hash != b.hash ? a.hash < b.hash : title(a.position) < title(b.position);
                });
        }
        order_.resize(count);
        hashes_.resize(count);
        first_of_key_.assign(count, false);
        for (const auto& [first, last] : ranges_) {
            for (std::uint32_t i = first; i < last; ++i) {
                order_[i] = by_title[i].position;
                hashes_[i] = by_title[i].hash;
                first_of_key_[by_title[i].position] =
                    i == first || by_title[i - 1].hash != by_title[i].hash ||
                    title(by_title[i - 1].position) != title(by_title[i].position);
            }
        }
    }

    // Whether no record before this one has its process and title.
    bool is_first_of_key(std::uint32_t position) const { return first_of_key_[position]; }

    // The positions of the records with exactly this process and title, ascending.
    std::span<const std::uint32_t> find(std::string_view process, std::string_view title_wanted) const {
        const auto group = groups_.find(process);
        if (group == groups_.end()) return {};
        const auto [first, last] = ranges_[group->second];
        const std::uint32_t wanted = hash(title_wanted);
        // The positions of that hash, then among them (nearly always all of them) those of that title.
        const auto hash_first = hashes_.begin() + first;
        const auto same_hash = std::equal_range(hash_first, hashes_.begin() + last, wanted);
        const auto slots_first = order_.begin() + (same_hash.first - hashes_.begin());
        const auto slots_last = order_.begin() + (same_hash.second - hashes_.begin());
        const auto lower =
            std::lower_bound(slots_first, slots_last, title_wanted,
                             [this](std::uint32_t a, std::string_view t) { return title(a) < t; });
        const auto upper =
            std::upper_bound(lower, slots_last, title_wanted,
                             [this](std::string_view t, std::uint32_t a) { return t < title(a); });
        return {lower, upper};
    }

  private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t position = 0;
    };

    std::string_view title(std::uint32_t position) const { return key_of_(position).second; }
    static std::uint32_t hash(std::string_view text) {
        return static_cast<std::uint32_t>(std::hash<std::string_view>{}(text));
    }

    KeyOf key_of_;
    std::unordered_map<std::string_view, std::uint32_t> groups_;   // process -> group
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;  // group -> [first, last) of order_
    std::vector<std::uint32_t> order_;                             // positions, by group, hash and title
    std::vector<std::uint32_t> hashes_;                            // the title hash of each slot of order_
    std::vector<bool> first_of_key_;                               // by position
};

// The first position of a run, or none.
inline std::optional<std::uint32_t> first_of(std::span<const std::uint32_t> run) {
    if (run.empty()) return std::nullopt;
    return run.front();
}

}  // namespace krv::inventory
