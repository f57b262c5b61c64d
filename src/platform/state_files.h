// Reading and replacing the program's state files (the layout files, hotkeys.json) over the OS's own calls.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace krv::platform {

// A state file that cannot be read or written. what() is "<path>: <reason>", the reason in the OS's own
// words where the OS refused.
class FileError : public std::runtime_error {
  public:
    FileError(const std::string& path, const std::string& reason)
        : std::runtime_error(path + ": " + reason) {}

    // A file larger than `limit` bytes.
    static FileError too_large(const std::string& path, std::size_t limit) {
        constexpr std::size_t kMiB = std::size_t{1} << 20;
        return FileError(path, "File too large (over " +
                                   (limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB"
                                                      : std::to_string(limit) + " bytes") +
                                   ")");
    }
};

// Far above any real layout or hotkey file (a layout of 100,000 windows is under 6 MiB), and low enough
// that a file which is not one of ours cannot take the machine's memory.
inline constexpr std::size_t kStateFileLimit = std::size_t{64} << 20;

// The bytes of the state file at `path` (UTF-8), or nothing when no file of that name exists. Only a
// regular file is read, and a link is followed to one: a FIFO, a device or a folder is refused at once,
// without waiting for a writer or reading an endless source. A file larger than `limit` is refused, and
// no more than `limit` bytes are ever read, also from a file that grows while it is read. Throws
// FileError.
std::optional<std::string> read_state_file(const std::string& path, std::size_t limit = kStateFileLimit);

// Replaces the state file at `path` (UTF-8) with `bytes` so that after a crash or a power cut it holds
// either the old or the new content: the bytes go to a temporary file beside it, are flushed to disk, and
// the temporary is renamed over the file, whose folder is flushed too. A symbolic link is written through
// to the file it names, which keeps its permissions. A file that nobody may write (read-only) is not
// replaced. Temporaries that an earlier, interrupted write of the same file left behind are removed.
// Throws FileError; the file is then unchanged.
void write_state_file(const std::string& path, std::string_view bytes);

}  // namespace krv::platform
