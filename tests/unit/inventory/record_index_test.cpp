// The record index against the plain scan it replaces, over many records of few processes and titles.
#include "inventory/record_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace krv::inventory {
namespace {

using Key = std::pair<std::string, std::string>;

// Hands the index its keys as views into the vector's own strings, so the vector must stay alive
// and unchanged while they are in use; the test builds the index only after the last emplace_back.
struct KeyOf {
    const std::vector<Key>* keys;
    std::pair<std::string_view, std::string_view> operator()(std::uint32_t i) const {
        return {(*keys)[i].first, (*keys)[i].second};
    }
};

std::vector<std::uint32_t> scan(const std::vector<Key>& keys, const std::string& process,
                                const std::string& title) {
    std::vector<std::uint32_t> found;
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
        if (keys[i].first == process && keys[i].second == title) found.push_back(i);
    }
    return found;
}

TEST(RecordIndex, FindsWhatAScanFindsInTheSameOrder) {
    // The keys are near misses on purpose: case, a trailing space, a comma, an empty title and
    // non-ASCII text must each keep two keys apart.
    const std::vector<std::string> processes = {"editor.exe", "Editor.exe", "browser.exe", "Unknown", "x"};
    const std::vector<std::string> titles = {"",    "Doc", "doc", "Doc ", "Untitled - Editor", "\u30e1\u30e2",
                                             "a,b", "Z"};
    std::mt19937 random(12345);  // fixed: the same table every run
    // Five processes and eight titles give 40 keys, so 600 records repeat keys about 15 times
    // each, while 0, 1 and 7 leave most look-ups without a match.
    for (const std::size_t count : {0U, 1U, 7U, 600U}) {
        std::vector<Key> keys;
        for (std::size_t i = 0; i < count; ++i) {
            keys.emplace_back(processes[random() % processes.size()], titles[random() % titles.size()]);
        }
        const RecordIndex index(keys.size(), KeyOf{&keys});
        for (const auto& process : processes) {
            for (const auto& title : titles) {
                const auto run = index.find(process, title);
                EXPECT_EQ(std::vector<std::uint32_t>(run.begin(), run.end()), scan(keys, process, title))
                    << count << " records, " << process << " / " << title;
            }
        }
        EXPECT_TRUE(index.find("absent.exe", "Doc").empty());
        for (std::uint32_t i = 0; i < keys.size(); ++i) {
            // The scan for a record's own key finds at least that record, so front() has an
            // element to return.
            EXPECT_EQ(index.is_first_of_key(i), scan(keys, keys[i].first, keys[i].second).front() == i) << i;
        }
    }
}

}  // namespace
}  // namespace krv::inventory
