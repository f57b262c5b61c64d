// Reading and replacing the program's state files (the layout files, hotkeys.json) over the OS's own calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The same file read the same way, handed over in pieces as they are read (each valid during its call
// only), after `on_open` has been told the file's size at opening: for a file that is kept in another
// form, which then never has to be held whole. False when no file of that name exists. When a later read
// fails, or the file grows beyond `limit` while it is read, the pieces before stay handed over and
// FileError is thrown.
bool read_state_file_pieces(const std::string& path, const std::function<void(std::uint64_t size)>& on_open,
                            const std::function<void(std::string_view piece)>& on_piece,
                            std::size_t limit = kStateFileLimit);

inline std::optional<std::string> read_state_file(const std::string& path, std::size_t limit) {
    std::string bytes;
    if (!read_state_file_pieces(
            path, [&bytes](std::uint64_t size) { bytes.reserve(static_cast<std::size_t>(size)); },
            [&bytes](std::string_view piece) { bytes.append(piece); }, limit)) {
        return std::nullopt;
    }
    return bytes;
}

// Replaces the state file at `path` (UTF-8) with `bytes` so that after a crash or a power cut it holds
// either the old or the new content: the bytes go to a temporary file beside it, are flushed to disk, and
// the temporary is renamed over the file, whose folder is flushed too. A symbolic link is written through
// to the file it names, which keeps its permissions. A file that nobody may write (read-only) is not
// replaced. Temporaries that an earlier, interrupted write of the same file left behind are removed.
// Throws FileError; the file is then unchanged.
void write_state_file(const std::string& path, std::string_view bytes);

// Gives the file (or folder) at `from` the name `to`, unless something already has that name: never
// replaces anything. False when `to` is taken; nothing happens then. Throws FileError for any other
// failure, `from` not existing included.
bool rename_if_free(const std::string& from, const std::string& to);

}  // namespace krv::platform
