#include "inventory/layout_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>

#include "inventory/report.h"
#include "inventory/window_manager.h"
#include "text/text.h"

namespace krv::inventory {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::size_t kRequiredFields = 7;
constexpr std::size_t kPinnedColumn = 7;  // 0-based

// One record of the file as the CSV layer sees it: its fields and the line it started on.
struct CsvRow {
    std::vector<std::string> fields;
    std::size_t line = 1;
};

// An RFC 4180 reader that also takes a bare LF (or CR) as a line end and, like common readers, keeps
// a quote that appears inside an unquoted field as a literal character. It works on bytes: every
// delimiter is ASCII, and ASCII bytes never occur inside a multi-byte UTF-8 sequence, so ill-formed
// text cannot shift a field boundary.
class CsvReader {
  public:
    explicit CsvReader(std::string_view bytes) : bytes_(bytes) {}

    // The next record, or false at the end. Throws std::runtime_error when a quoted field is still
    // open at the end of the input: its closing quote is missing, so where the rows after it begin
    // is unknowable.
    bool next(CsvRow& row) {
        row.fields.clear();
        if (pos_ >= bytes_.size()) {
            return false;
        }
        row.line = line_;
        std::string field;
        bool quoted = false;  // inside an open quoted section
        bool field_started = false;
        while (pos_ < bytes_.size()) {
            const char c = bytes_[pos_++];
            if (quoted) {
                if (c == '"') {
                    if (pos_ < bytes_.size() && bytes_[pos_] == '"') {
                        field += '"';
                        ++pos_;
                    } else {
                        quoted = false;
                    }
                } else {
                    count_line(c);
                    field += c;
                }
                continue;
            }
            if (c == '"' && !field_started) {
                quoted = true;
                field_started = true;
            } else if (c == ',') {
                row.fields.push_back(std::move(field));
                field.clear();
                field_started = false;
            } else if (c == '\r' || c == '\n') {
                if (c == '\r' && pos_ < bytes_.size() && bytes_[pos_] == '\n') {
                    ++pos_;
                }
                ++line_;
                row.fields.push_back(std::move(field));
                return true;
            } else {
                field += c;
                field_started = true;
            }
        }
        if (quoted) {
            throw std::runtime_error("line " + std::to_string(row.line) +
                                     ": a quoted field is not closed before the end of the file");
        }
        row.fields.push_back(std::move(field));
        return true;
    }

  private:
    // Line numbers for messages; a CR LF pair inside a quoted field counts once.
    void count_line(char c) {
        if (c == '\n' || (c == '\r' && (pos_ >= bytes_.size() || bytes_[pos_] != '\n'))) {
            ++line_;
        }
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
};

// The record of one row, or nullptr when the row is not one: too few fields, an integer field that
// does not convert or does not fit an int, or a process or title that is not UTF-8 (such a row can
// only come from editing the file by hand in another encoding; it is skipped like any bad row so the
// rows around it are still read).
WindowDataPtr record_of(const std::vector<std::string>& fields,
                        const std::vector<desktops::Desktop>& desktops) {
    if (fields.size() < kRequiredFields) {
        return nullptr;
    }
    if (!text::is_valid_utf8(fields[0]) || !text::is_valid_utf8(fields[1])) {
        return nullptr;
    }
    int numbers[5] = {};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto value = text::parse_int(fields[2 + i]);
        if (!value) {
            return nullptr;
        }
        numbers[i] = *value;
    }
    bool is_pinned = false;
    if (fields.size() > kPinnedColumn) {
        const auto pinned = text::parse_int(fields[kPinnedColumn]);
        if (!pinned) {
            return nullptr;
        }
        is_pinned = *pinned == 1;
    }
    auto record = std::make_shared<WindowData>();
    record->process = fields[0];
    record->title = fields[1];
    record->left = numbers[0];
    record->top = numbers[1];
    record->width = numbers[2];
    record->height = numbers[3];
    record->desktop_num = numbers[4];
    if (const auto desktop = desktops::find_by_position(desktops, record->desktop_num)) {
        record->desktop_id = desktop->id;
    }
    record->is_pinned = is_pinned;
    record->keep = true;
    return record;
}

// The file holds UTF-8 only, so text that is not (a title the system handed over in some other
// encoding) is written with U+FFFD in place of the bad bytes rather than as a row the reader skips.
void append_field(std::string& out, std::string_view value) {
    const std::string utf8 = text::to_valid_utf8(value);
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) {
        out += utf8;
        return;
    }
    out += '"';
    for (const char c : utf8) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

std::string error_text(const std::string& path, int error) {
    return path + ": " + std::generic_category().message(error);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string read_file(const std::string& path) {
    errno = 0;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw std::runtime_error(error_text(path, errno));
    }
    std::string bytes;
    char buffer[64 * 1024];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.append(buffer, n);
    }
    if (std::ferror(file.get())) {
        // fread sets errno on the platforms we build for; EIO stands in where it does not.
        throw std::runtime_error(error_text(path, errno != 0 ? errno : EIO));
    }
    return bytes;
}

// A new file beside `target` under a random name. The names are 64 random bits, so two writers (two
// instances of the program) never pick the same one; "x" (exclusive) opening would say the same, but
// the Windows C runtime the cross build links does not know it.
File create_temporary_beside(const std::filesystem::path& target, std::filesystem::path& temporary) {
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32U) ^ seed());
    char suffix[24];
    std::error_code ignored;  // a name that cannot even be looked up fails at the opening below
    do {
        std::snprintf(suffix, sizeof suffix, ".tmp%016llx", static_cast<unsigned long long>(random()));
        temporary = target;
        temporary += suffix;
    } while (std::filesystem::exists(temporary, ignored));
    errno = 0;
    if (std::FILE* f = std::fopen(temporary.string().c_str(), "wb")) {
        return File(f);
    }
    throw std::runtime_error(error_text(target.string(), errno != 0 ? errno : EIO));
}

}  // namespace

std::string layout_file_name(platform::Size screen) {
    return std::to_string(screen.width) + "x" + std::to_string(screen.height) + ".csv";
}

void parse_layout(std::string_view bytes, const std::vector<desktops::Desktop>& desktops,
                  std::vector<WindowDataPtr>& out) {
    if (bytes.starts_with(kBom)) {
        bytes.remove_prefix(kBom.size());
    }
    CsvReader reader(bytes);
    CsvRow row;
    while (reader.next(row)) {
        if (auto record = record_of(row.fields, desktops)) {
            out.push_back(std::move(record));
        }
    }
}

std::string format_layout(const std::vector<desktops::Desktop>& desktops, const DesktopWindows& windows) {
    std::string out(kBom);
    for (const auto& desktop : desktops) {
        const auto* list = windows.find(desktop.id);
        if (list == nullptr) {
            continue;
        }
        for (const auto& record : *list) {
            if (!record->keep) {
                continue;
            }
            append_field(out, record->process);
            out += ',';
            append_field(out, record->title);
            for (const int value :
                 {record->left, record->top, record->width, record->height, desktop.number}) {
                out += ',';
                out += std::to_string(value);
            }
            out += record->is_pinned ? ",1\r\n" : ",0\r\n";
        }
    }
    return out;
}

void write_file_atomically(const std::string& path, std::string_view bytes) {
    const std::filesystem::path target(path);
    std::filesystem::path temporary;
    File file = create_temporary_beside(target, temporary);
    // Whatever fails, the temporary file goes and the target is left as it was.
    const auto fail = [&](const std::string& reason) {
        file.reset();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error(path + ": " + reason);
    };
    const auto os_reason = [] { return std::generic_category().message(errno != 0 ? errno : EIO); };
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0) {
        fail(os_reason());
    }
    errno = 0;
    if (std::fclose(file.release()) != 0) {
        fail(os_reason());
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        fail(error.message());
    }
}

void WindowManager::load_settings(const std::string& file_name) {
    std::lock_guard guard(lock);
    saved_settings.clear();
    std::error_code error;
    const auto status = std::filesystem::status(file_name, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return;
    }
    try {
        parse_layout(read_file(file_name), desktops, saved_settings);
    } catch (const std::exception& e) {
        report_error("Error loading settings", e.what());
    }
}

void save_layout(WindowManager& wm, platform::Size screen) {
    const std::string file_name = layout_file_name(screen);
    try {
        std::string bytes;
        {
            std::lock_guard guard(wm.lock);
            bytes = format_layout(wm.desktops, wm.desktop_windows);
        }
        write_file_atomically(file_name, bytes);
    } catch (const std::exception& e) {
        report_error("Error saving data", e.what());
        return;
    }
    wm.load_settings(file_name);
}

}  // namespace krv::inventory
