// The layout file's CSV reader and writer, and the reading and replacing of the file through the state-file
// helper.
#include "inventory/layout_file.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/state_files.h"
#include "text/text.h"

namespace krv::inventory {
namespace {

// Everything a file holds before its first row. A format that one day needs a version marker adds it
// here: the writer starts every file with this, and the reader takes it off where a file starts with it.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// One record of the file as the CSV layer sees it: its fields and the line it started on.
struct CsvRow {
    std::vector<std::string_view> fields;
    std::size_t line = 1;
};

// An RFC 4180 reader that also takes a bare LF (or CR) as a line end and, like common readers, keeps
// a quote that appears inside an unquoted field, or after a quoted section, as a literal character.
// It works on bytes: every delimiter is ASCII, and ASCII bytes never occur inside a multi-byte UTF-8
// sequence, so ill-formed text cannot shift a field boundary. Unquoted fields are views of the input;
// quoted ones are unescaped into buffers of the reader that live until the next row is read.
//
// The input may be a window on a file that goes on (`final` false): a record that the window ends inside
// is then not read but left for the next window, which starts with it.
class CsvReader {
  public:
    enum class Step { kRow, kEnd, kNeedMore };

    CsvReader(std::string_view bytes, std::size_t first_line, bool final)
        : bytes_(bytes), line_(first_line), final_(final) {}

    // The next record; kEnd at the end of the last window, kNeedMore where this window ends before the
    // record does. Throws LayoutError when a quoted field is still open at the end of the last window.
    Step next(CsvRow& row) {
        row.fields.clear();
        if (pos_ >= bytes_.size()) return final_ ? Step::kEnd : Step::kNeedMore;
        const std::size_t start = pos_;
        const std::size_t start_line = line_;
        const auto need_more = [&] {
            pos_ = start;
            line_ = start_line;
            return Step::kNeedMore;
        };
        row.line = line_;
        std::size_t quoted_fields = 0;
        for (;;) {
            std::string_view field;
            if (pos_ < bytes_.size() && bytes_[pos_] == '"') {
                if (quoted_fields == unescaped_.size()) unescaped_.emplace_back();
                std::string& buffer = unescaped_[quoted_fields++];
                buffer.clear();
                if (!read_quoted(row, buffer)) return need_more();
                // Whatever follows the closing quote up to the delimiter belongs to the field as it stands.
                const std::size_t end = delimiter_from(pos_);
                buffer.append(bytes_.substr(pos_, end - pos_));
                pos_ = end;
                field = buffer;
            } else {
                const std::size_t end = delimiter_from(pos_);
                field = bytes_.substr(pos_, end - pos_);
                pos_ = end;
            }
            row.fields.push_back(field);
            if (pos_ >= bytes_.size()) return final_ ? Step::kRow : need_more();
            const char delimiter = bytes_[pos_++];
            if (delimiter == ',') continue;
            if (delimiter == '\r') {
                // Whether an LF follows, and so belongs to this line end, is for the next window to say.
                if (pos_ >= bytes_.size() && !final_) return need_more();
                if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
            }
            ++line_;
            return Step::kRow;
        }
    }

    // The bytes of the records read so far.
    std::size_t consumed() const { return pos_; }
    // The line the next record starts on.
    std::size_t line() const { return line_; }

  private:
    // A plain loop: find_first_of would search the three delimiters once for every byte.
    std::size_t delimiter_from(std::size_t from) const {
        for (std::size_t i = from; i < bytes_.size(); ++i) {
            const char c = bytes_[i];
            if (c == ',' || c == '\r' || c == '\n') return i;
        }
        return bytes_.size();
    }

    // From the opening quote at pos_ to just past the closing one; a doubled quote stands for one. False
    // where the window ends first and more may follow.
    bool read_quoted(const CsvRow& row, std::string& out) {
        ++pos_;
        for (;;) {
            const std::size_t quote = bytes_.find('"', pos_);
            if (quote == std::string_view::npos) {
                if (!final_) return false;
                throw LayoutError("line " + std::to_string(row.line) +
                                  ": a quoted field is not closed before the end of the file");
            }
            const std::string_view part = bytes_.substr(pos_, quote - pos_);
            count_lines(part);
            out.append(part);
            pos_ = quote + 1;
            if (pos_ < bytes_.size() && bytes_[pos_] == '"') {
                out += '"';
                ++pos_;
            } else {
                return true;
            }
        }
    }

    // Line numbers for messages; a CR LF pair inside a quoted field counts once. A part ends at a quote,
    // so a CR that ends it is a line end of its own.
    void count_lines(std::string_view part) {
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (part[i] == '\n') {
                ++line_;
            } else if (part[i] == '\r') {
                if (i + 1 == part.size() || part[i + 1] != '\n') ++line_;
            }
        }
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    bool final_ = true;
    std::deque<std::string> unescaped_;  // a deque: the views of earlier fields must survive adding one
};

// The writer writes plain ASCII digits; anything else goes through the full integer rule.
std::optional<int> field_int(std::string_view field) {
    std::string_view digits = field;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative || (!digits.empty() && digits.front() == '+')) digits.remove_prefix(1);
    if (!digits.empty() && digits.size() <= 9 &&
        digits.find_first_not_of("0123456789") == std::string_view::npos) {
        int value = 0;
        for (const char c : digits)
            value = value * 10 + (c - '0');
        return negative ? -value : value;
    }
    return text::parse_int(field);
}

// One field into its column's value: false when it does not convert.
bool read_field(std::string_view field, std::string_view& text) {
    text = field;
    return text::is_valid_utf8(field);
}

bool read_field(std::string_view field, int& number) {
    const auto value = field_int(field);
    if (value) number = *value;
    return value.has_value();
}

// Pinned when the field reads as the integer 1.
bool read_field(std::string_view field, bool& flag) {
    int number = 0;
    if (!read_field(field, number)) return false;
    flag = number == 1;
    return true;
}

// The row's record, or nothing when the row is not one: too few fields, an integer field that does not
// convert or does not fit an int, or a process or title that is not UTF-8 (such a row can only come
// from editing the file by hand in another encoding; it is skipped like any bad row so the rows around
// it are still read).
std::optional<LayoutRecord> record_of(const std::vector<std::string_view>& fields) {
    if (fields.size() < kLayoutRequiredColumns) return std::nullopt;
    LayoutRecord record;
    std::size_t column = 0;
    bool valid = true;
    // Columns past the end of a shorter row keep their defaults.
    const auto read = [&](auto& value) {
        if (valid && column < fields.size()) valid = read_field(fields[column], value);
        ++column;
    };
    std::apply([&](auto&... value) { (read(value), ...); }, layout_columns(record));
    if (!valid) return std::nullopt;
    return record;
}

// The file holds UTF-8 only, so text that is not (a title the system handed over in some other
// encoding) is written with U+FFFD in place of the bad bytes rather than as a row the reader skips.
void write_field(std::string& out, std::string_view value) {
    std::string repaired;
    if (!text::is_valid_utf8(value)) {
        repaired = text::to_valid_utf8(value);
        value = repaired;
    }
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += value;
        return;
    }
    out += '"';
    for (const char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void write_field(std::string& out, int value) {
    out += std::to_string(value);
}

void write_field(std::string& out, bool flag) {
    out += flag ? '1' : '0';
}

}  // namespace

std::string layout_file_name(platform::Size screen) {
    return std::to_string(screen.width) + "x" + std::to_string(screen.height) + ".csv";
}

LayoutReader::LayoutReader(std::function<void(const LayoutRecord&)> on_row) : on_row_(std::move(on_row)) {}

void LayoutReader::feed(std::string_view piece) {
    if (bom_checked_ && pending_.empty()) {
        // Read in place; only a record the piece ends inside is kept for the next one.
        pending_.assign(piece.substr(read_records(piece, false)));
        return;
    }
    pending_.append(piece);
    if (!bom_checked_) {
        // Too short to tell yet whether the file starts with the mark.
        if (pending_.size() < kBom.size() && kBom.starts_with(pending_)) return;
        take_bom();
    }
    pending_.erase(0, read_records(pending_, false));
}

void LayoutReader::finish() {
    if (!bom_checked_) take_bom();
    read_records(pending_, true);
    pending_.clear();
}

void LayoutReader::take_bom() {
    if (std::string_view(pending_).starts_with(kBom)) pending_.erase(0, kBom.size());
    bom_checked_ = true;
}

std::size_t LayoutReader::read_records(std::string_view window, bool final) {
    CsvReader reader(window, line_, final);
    CsvRow row;
    while (reader.next(row) == CsvReader::Step::kRow) {
        if (const auto record = record_of(row.fields)) on_row_(*record);
    }
    line_ = reader.line();
    return reader.consumed();
}

void parse_layout(std::string_view bytes, const std::function<void(const LayoutRecord&)>& on_row) {
    LayoutReader reader(on_row);
    reader.feed(bytes);
    reader.finish();
}

LayoutWriter::LayoutWriter() : bytes_(kBom) {}

void LayoutWriter::add(const LayoutRecord& row) {
    bool first = true;
    const auto write = [&](const auto& value) {
        if (!first) bytes_ += ',';
        first = false;
        write_field(bytes_, value);
    };
    std::apply([&](const auto&... value) { (write(value), ...); }, layout_columns(row));
    bytes_ += "\r\n";
}

bool read_layout_pieces(const std::string& file_name, const std::function<void(std::uint64_t size)>& on_open,
                        LayoutReader& reader) {
    if (!platform::read_state_file_pieces(file_name, on_open,
                                          [&reader](std::string_view piece) { reader.feed(piece); })) {
        return false;
    }
    reader.finish();
    return true;
}

void write_layout(const std::string& file_name, std::string_view bytes) {
    platform::write_state_file(file_name, bytes);
}

}  // namespace krv::inventory
