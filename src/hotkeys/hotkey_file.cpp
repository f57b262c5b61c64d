// Reads and writes the hotkey file; the JSON itself is nlohmann-json's.
#include "hotkeys/hotkey_file.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/state_files.h"
#include "report/report.h"
#include "text/text.h"

namespace krv::hotkeys {
namespace {

// Objects keep their keys in the order read, so an entry of another shape is written back as it was.
using Json = nlohmann::ordered_json;

// The program's own file is two levels deep. A hand-edited file nested far deeper is refused rather
// than written back through the serializer's recursion.
constexpr int kMaxDepth = 32;

// Larger than any table a person keeps (a hundred thousand entries), small enough to read at once.
constexpr std::size_t kMaxFileBytes = 8 * 1024 * 1024;

struct TooDeep {};

// nlohmann's message without its "[json.exception.parse_error.101] " tag, which means nothing to a
// user; what follows names the line and column where the parser stopped.
std::string reason_of(const Json::exception& e) {
    std::string_view what = e.what();
    if (what.starts_with('[')) {
        const auto end = what.find("] ");
        if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    // The parser quotes the bytes it stopped on, which may be the ill-formed ones.
    return text::to_valid_utf8(what);
}

std::optional<std::int64_t> integer_of(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string> text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
}

std::optional<HotkeyTarget> target_of(const Json& value) {
    if (!value.is_array() || value.size() < 4 || value.size() > 6) return std::nullopt;
    const auto mods = integer_of(value[0]);
    const auto vk = integer_of(value[1]);
    const auto proc = text_of(value[2]);
    const auto title = text_of(value[3]);
    const auto d_num = value.size() > 4 ? integer_of(value[4]) : std::optional<std::int64_t>(0);
    const auto s_key = value.size() > 5 ? text_of(value[5]) : std::optional<std::string>("None");
    if (!mods || !vk || !proc || !title || !d_num || !s_key) return std::nullopt;
    return HotkeyTarget{*mods, *vk, *proc, *title, *d_num, *s_key, static_cast<int>(value.size())};
}

OtherShapeEntry other_shape_of(const Json& value) {
    OtherShapeEntry entry;
    entry.json = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (!value.is_array()) return entry;
    const std::size_t n = value.size();
    if (n > 0) entry.mods = integer_of(value[0]);
    if (n > 1) entry.vk = integer_of(value[1]);
    if (n > 2) entry.proc = text_of(value[2]);
    if (n > 3) entry.title = text_of(value[3]);
    entry.d_num = n > 4 ? integer_of(value[4]) : 0;
    entry.s_key = n > 5 ? text_of(value[5]) : "None";
    return entry;
}

Json json_of(const HotkeyEntry& entry) {
    if (const auto* other = std::get_if<OtherShapeEntry>(&entry)) {
        try {
            return Json::parse(other->json);
        } catch (const Json::exception& e) {
            throw std::runtime_error("an entry kept as read is not JSON: " + reason_of(e));
        }
    }
    const auto& target = std::get<HotkeyTarget>(entry);
    // An entry keeps its number of fields, unless it was given a value that only more fields hold.
    int count = target.field_count;
    if (target.s_key != "None") {
        count = 6;
    } else if (target.d_num != 0) {
        count = std::max(count, 5);
    }
    Json fields = Json::array({target.mods, target.vk, target.proc, target.title});
    if (count >= 5) fields.push_back(target.d_num);
    if (count >= 6) fields.push_back(target.s_key);
    return fields;
}

}  // namespace

std::string format_hotkeys(const std::vector<HotkeyEntry>& entries) {
    Json document = Json::array();
    for (const HotkeyEntry& entry : entries) {
        document.push_back(json_of(entry));
    }
    // nlohmann's indented form is the file's layout with LF line ends: "[]" when empty, two spaces a
    // level, "," straight after a value, control characters escaped with lower-case hex, other text
    // as itself. A raw LF never occurs inside a string (it is written \n), so every LF is a line end.
    // Text that is not UTF-8 is written with U+FFFD in its place, so everything written reads back.
    const std::string lf = document.dump(2, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(lf.size() + lf.size() / 8);
    for (const char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::vector<HotkeyEntry> parse_hotkeys(std::string_view bytes) {
    Json document;
    try {
        document = Json::parse(bytes.begin(), bytes.end(), [](int depth, Json::parse_event_t, Json&) {
            if (depth >= kMaxDepth) throw TooDeep{};
            return true;
        });
    } catch (const Json::exception& e) {
        throw std::runtime_error(reason_of(e));
    } catch (const TooDeep&) {
        throw std::runtime_error("nested more than " + std::to_string(kMaxDepth) + " levels deep");
    }
    if (!document.is_array()) throw std::runtime_error("the top level is not an array");
    std::vector<HotkeyEntry> entries;
    entries.reserve(document.size());
    for (const Json& value : document) {
        if (auto target = target_of(value)) {
            entries.emplace_back(std::move(*target));
        } else {
            entries.emplace_back(other_shape_of(value));
        }
    }
    return entries;
}

HotkeyFile::HotkeyFile(std::string path) : path_(std::move(path)) {}

void HotkeyFile::load(HotkeyTable& table) {
    std::vector<HotkeyEntry> entries;
    try {
        // Regular files only, opened without blocking and read within the limit.
        const std::optional<std::string> bytes = platform::read_state_file(path_, kMaxFileBytes);
        if (!bytes) return;
        try {
            entries = parse_hotkeys(*bytes);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(path_ + ": " + e.what());
        }
    } catch (const std::runtime_error& e) {
        report::report_error("Error loading hotkeys", e.what());
        keep_before_writing_ = true;
        table.assign({});
        return;
    }
    table.assign(std::move(entries));
}

std::optional<std::string> HotkeyFile::save(const std::vector<HotkeyEntry>& entries) {
    try {
        const std::string bytes = format_hotkeys(entries);
        if (keep_before_writing_) {
            set_aside_unread_file();
            keep_before_writing_ = false;
        }
        platform::write_state_file(path_, bytes);
    } catch (const std::runtime_error& e) {
        constexpr const char* kWhat = "Error saving hotkeys";
        report::report_error(kWhat, e.what());
        return std::string(kWhat) + ": " + e.what();
    }
    return std::nullopt;
}

std::string HotkeyFile::set_aside_path(int n) const {
    return n <= 1 ? path_ + ".bad" : path_ + ".bad." + std::to_string(n);
}

// Renamed, not copied: the file is kept exactly as it is now, also when it could not be read at all. A
// name another kept file (or anything else) has is never taken over.
void HotkeyFile::set_aside_unread_file() {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path_, error)))
        return;  // nothing left to keep
    constexpr int kMostKept = 1000;
    for (int n = 1; n <= kMostKept; ++n) {
        try {
            if (platform::rename_if_free(path_, set_aside_path(n))) return;
        } catch (const platform::FileError& e) {
            throw std::runtime_error(path_ + ": not overwritten, it could not be kept as " +
                                     set_aside_path(n) + ": " + e.what());
        }
    }
    throw std::runtime_error(path_ + ": not overwritten, " + std::to_string(kMostKept) +
                             " earlier files are kept beside it already");
}

}  // namespace krv::hotkeys
