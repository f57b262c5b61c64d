// The hotkey table: its entries, the one guard between the UI thread that changes it and the tray
// thread that reads it, and the operations the dialog and the tray window need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace krv::hotkeys {

// One key combination bound to a target: positional fields in the order of the file. Entries of an
// earlier file format have four or five fields; the absent ones read as desktop 0 and send key "None",
// and the entry is written back with the number of fields it was read with.
struct HotkeyTarget {
    std::int64_t mods = 0;       // RegisterHotKey flags
    std::int64_t vk = 0;         // virtual-key code
    std::string proc;            // process text, matched as a case-insensitive substring
    std::string title;           // title text, likewise; empty matches any title
    std::int64_t d_num = 0;      // 1-based desktop number; 0 is the desktop shown at the time
    std::string s_key = "None";  // "None", "Ctrl+Tab" or "Ctrl+1" to "Ctrl+9"
    int field_count = 6;         // 4, 5 or 6: as read, and as written unless a later field is set

    friend bool operator==(const HotkeyTarget&, const HotkeyTarget&) = default;
};

// An entry edited by hand into another shape (fewer than four fields, more than six, a field of the
// wrong type, not an array at all). It keeps its position and identifier, is never registered, and
// is written back as it was read. What could be read of it is kept for showing it: a field of the
// wrong type (or a missing first four) has no value; missing fields five and six read as the defaults.
struct OtherShapeEntry {
    std::string json;  // the entry's JSON value as read, in compact form
    std::optional<std::int64_t> mods;
    std::optional<std::int64_t> vk;
    std::optional<std::string> proc;
    std::optional<std::string> title;
    std::optional<std::int64_t> d_num;
    std::optional<std::string> s_key;

    friend bool operator==(const OtherShapeEntry&, const OtherShapeEntry&) = default;
};

using HotkeyEntry = std::variant<HotkeyTarget, OtherShapeEntry>;

// A combination as RegisterHotKey takes it.
struct Combination {
    std::uint32_t modifiers = 0;
    std::uint32_t virtual_key = 0;
    friend bool operator==(const Combination&, const Combination&) = default;
};

// The combination to register for an entry, or none: entries of another shape, and flags or codes
// that RegisterHotKey cannot take unchanged, are never registered.
std::optional<Combination> combination_of(const HotkeyEntry& entry);

// The four values a hotkey press hands to activation, copied out of the table.
struct ActivationRequest {
    std::string proc;
    std::string title;
    std::int64_t d_num = 0;
    std::string send_key = "None";
    friend bool operator==(const ActivationRequest&, const ActivationRequest&) = default;
};

// `hotkey_targets`. The UI thread is its only writer; each change holds the guard for its whole
// length. The tray thread reads it under the guard. Reads on the UI thread need no guard, because
// nothing else ever writes.
class HotkeyTable {
  public:
    // --- UI thread ---

    // The load: the table becomes these entries.
    void assign(std::vector<HotkeyEntry> entries);
    // The first entry with the same mods and vk is replaced whole, in place; otherwise the target is
    // appended. Returns its position.
    std::size_t add_or_replace(const HotkeyTarget& target);
    // Removes the entry at `position`; the later ones move up. False when there is no such entry.
    bool remove(std::size_t position);
    // The entries in table order. UI thread only.
    const std::vector<HotkeyEntry>& entries() const { return entries_; }

    // --- tray thread ---

    // The dispatch look-up of a hotkey identifier: for 0 < id <= the number of entries, the values
    // of the entry at id - 1, copied at once; nothing for any other identifier or for an entry that
    // is never registered.
    std::optional<ActivationRequest> lookup(std::uint64_t id) const;
    // What a registration pass registers, position by position: identifier p + 1 for position p.
    std::vector<std::optional<Combination>> combinations() const;

  private:
    mutable std::mutex mutex_;
    std::vector<HotkeyEntry> entries_;
};

}  // namespace krv::hotkeys
