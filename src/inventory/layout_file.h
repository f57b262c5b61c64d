#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktops/desktops.h"
#include "inventory/window_data.h"
#include "platform/types.h"

// The per-screen-size layout file: UTF-8 CSV with a byte-order mark, one remembered window a row:
// process, title, left, top, width, height, desktop number, pinned.
namespace krv::inventory {

class DesktopWindows;
class WindowManager;

// "<width>x<height>.csv", relative to the working directory.
std::string layout_file_name(platform::Size screen);

// The records of a layout file's bytes, resolved against `desktops` (1-based numbers to ids).
// Bad rows are skipped and the rest are read: fewer than 7 fields, an integer field that does not
// convert or fit an int, or a process or title that is not UTF-8. Throws std::runtime_error for input
// that cannot be decoded at all (a quoted field never closed), after filling `out` with the rows
// before it.
void parse_layout(std::string_view bytes, const std::vector<desktops::Desktop>& desktops,
                  std::vector<WindowDataPtr>& out);

// The file's bytes for the kept records of `windows`, desktop by desktop in the order of
// `desktops`, each row carrying the number of the desktop whose list holds it. Text that is not UTF-8
// is written with U+FFFD in its place, so everything written reads back.
std::string format_layout(const std::vector<desktops::Desktop>& desktops, const DesktopWindows& windows);

// Writes `bytes` to a temporary file beside `path` and renames it over `path`, so that a failed
// write leaves the old file intact. Throws std::runtime_error naming the cause.
void write_file_atomically(const std::string& path, std::string_view bytes);

// The application's save: writes the kept records of the inventory to the layout file of `screen`
// and re-reads it into saved_settings. A failure is written to standard output as
// "Error saving data: <reason>" and the file is then not re-read.
void save_layout(WindowManager& wm, platform::Size screen);

}  // namespace krv::inventory
