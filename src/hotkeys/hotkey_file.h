// The hotkey file "hotkeys.json": its exact written form, the reader of any valid layout, and the load
// and save of the table with the care a hand-edited file deserves.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hotkeys/hotkey_table.h"

namespace krv::hotkeys {

inline constexpr const char* kHotkeyFileName = "hotkeys.json";

// The file's bytes for these entries: "[]" for none; otherwise one field a line, indented by two and
// four spaces, CR LF between lines and none after the last, UTF-8 without a byte-order mark, text
// outside ASCII written as itself. Entries of another shape are written back as they were read.
std::string format_hotkeys(const std::vector<HotkeyEntry>& entries);

// The entries of a file's bytes: a JSON array in any valid layout, with or without a UTF-8
// byte-order mark. Throws std::runtime_error saying where and why when the bytes are not UTF-8 JSON
// whose top level is an array.
std::vector<HotkeyEntry> parse_hotkeys(std::string_view bytes);

// The hotkey file of one folder, and what the program knows about the file it found there.
class HotkeyFile {
  public:
    explicit HotkeyFile(std::string path = kHotkeyFileName);

    // `load_hotkeys`: the table becomes the file's entries. No file: the table is left as it is. A
    // file that cannot be read or parsed empties the table, is reported as one line "Error loading
    // hotkeys: <reason>" and is left untouched; the first save then keeps it under the first free name of
    // "<path>.bad", "<path>.bad.2", "<path>.bad.3", ... before writing, so a hand edit gone wrong is never
    // lost, and no earlier one either.
    void load(HotkeyTable& table);

    // The write of `save_hotkeys`: the file becomes exactly `format_hotkeys(entries)`, through a
    // temporary file renamed over the old one. A failure leaves the old file, is reported as one line
    // "Error saving hotkeys: <reason>" and is returned as that line, for the user to see where they are
    // looking; none on success. The caller requests registration afterwards in any case.
    std::optional<std::string> save(const std::vector<HotkeyEntry>& entries);

    const std::string& path() const { return path_; }
    // The name the n-th kept file gets (n from 1).
    std::string set_aside_path(int n = 1) const;

  private:
    void set_aside_unread_file();

    std::string path_;
    // Set when the load failed: the file on disk holds something the table does not.
    bool keep_before_writing_ = false;
};

}  // namespace krv::hotkeys
