// The hotkey table's operations and the guard rules between the UI and tray threads.
#include "hotkeys/hotkey_table.h"

#include <limits>

namespace krv::hotkeys {
namespace {

// The range is checked before the cast because a cast alone would wrap: -1 would become 4294967295
// and pass for real flags.
std::optional<std::uint32_t> as_flags(std::int64_t value) {
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Compares the raw 64-bit values, so entries that can never be registered still match. In an entry
// of another shape, a mods or vk without a value equals no number.
bool has_combination(const HotkeyEntry& entry, std::int64_t mods, std::int64_t vk) {
    if (const auto* target = std::get_if<HotkeyTarget>(&entry)) {
        return target->mods == mods && target->vk == vk;
    }
    const auto& other = std::get<OtherShapeEntry>(entry);
    return other.mods == mods && other.vk == vk;
}

}  // namespace

std::optional<Combination> combination_of(const HotkeyEntry& entry) {
    const auto* target = std::get_if<HotkeyTarget>(&entry);
    if (target == nullptr) return std::nullopt;
    const auto modifiers = as_flags(target->mods);
    const auto virtual_key = as_flags(target->vk);
    if (!modifiers || !virtual_key) return std::nullopt;
    return Combination{*modifiers, *virtual_key};
}

void HotkeyTable::assign(std::vector<HotkeyEntry> entries) {
    std::lock_guard guard(mutex_);
    entries_ = std::move(entries);
}

std::size_t HotkeyTable::add_or_replace(const HotkeyTarget& target) {
    std::lock_guard guard(mutex_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Replacing in place keeps the position, and with it the identifier position + 1. An entry
        // of another shape with the same readable mods and vk is overwritten too.
        if (has_combination(entries_[i], target.mods, target.vk)) {
            entries_[i] = target;
            return i;
        }
    }
    entries_.emplace_back(target);
    return entries_.size() - 1;
}

bool HotkeyTable::remove(std::size_t position) {
    std::lock_guard guard(mutex_);
    if (position >= entries_.size()) return false;
    // Later entries change identifier: after removing position 1, the entry at position 2
    // (identifier 3) answers to identifier 2.
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    return true;
}

std::optional<ActivationRequest> HotkeyTable::lookup(std::uint64_t id) const {
    std::lock_guard guard(mutex_);
    // Zero must be ruled out first, since id - 1 would wrap around. With three entries,
    // identifiers 1 to 3 pass.
    if (id == 0 || id > entries_.size()) return std::nullopt;
    const auto* target = std::get_if<HotkeyTarget>(&entries_[id - 1]);
    if (target == nullptr) return std::nullopt;
    // The strings are copied while the guard is held, so the result stays valid when the UI thread
    // changes the table afterwards.
    return ActivationRequest{target->proc, target->title, target->d_num, target->s_key};
}

std::vector<std::optional<Combination>> HotkeyTable::combinations() const {
    std::lock_guard guard(mutex_);
    std::vector<std::optional<Combination>> result;
    result.reserve(entries_.size());
    for (const HotkeyEntry& entry : entries_) {
        // An entry without a combination still adds an empty element, which keeps index and table
        // position equal.
        result.push_back(combination_of(entry));
    }
    return result;
}

}  // namespace krv::hotkeys
