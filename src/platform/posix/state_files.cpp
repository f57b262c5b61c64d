// The state files on POSIX systems: opened without blocking, read within a bound, replaced atomically and
// durably.
#include "platform/state_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace krv::platform {
namespace {

// The OS's own words for an error number ("Permission denied").
std::string os_reason(int error) {
    return std::generic_category().message(error);
}

// A file descriptor, closed on every path.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

int open_at(int dir, const std::string& path, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::openat(dir, path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int lock_file(int fd, int operation) {
    int result = -1;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

// Our temporaries are "<file name>.tmp" and 16 hexadecimal digits: nothing a user names a file.
constexpr std::string_view kTemporaryInfix = ".tmp";
constexpr std::size_t kTemporaryDigits = 16;

bool is_temporary_of(std::string_view entry, std::string_view name) {
    if (entry.size() != name.size() + kTemporaryInfix.size() + kTemporaryDigits) return false;
    if (!entry.starts_with(name) || entry.substr(name.size(), kTemporaryInfix.size()) != kTemporaryInfix) {
        return false;
    }
    const std::string_view digits = entry.substr(name.size() + kTemporaryInfix.size());
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The file a path finally names: symbolic links are followed, relative ones from the folder of the link,
// up to the point where nothing exists yet (a link to a file still to be made names that file).
std::string resolve_links(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT) return current;
            throw FileError(path, os_reason(errno));
        }
        if (!S_ISLNK(st.st_mode)) return current;
        std::string link(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
            if (n < 0) throw FileError(path, os_reason(errno));
            if (static_cast<std::size_t>(n) < link.size()) {
                link.resize(static_cast<std::size_t>(n));
                break;
            }
            link.resize(link.size() * 2);  // the link changed since lstat
        }
        const std::size_t slash = current.rfind('/');
        current =
            link.starts_with('/') || slash == std::string::npos ? link : current.substr(0, slash + 1) + link;
    }
    throw FileError(path, os_reason(ELOOP));
}

// Whether the user may write the existing file. The permission bits are asked first because the
// superuser may write anything: a file made read-only is still one nobody means to be replaced.
int write_refusal(const std::string& target, const struct stat& st) {
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    return 0;
}

// Removes what earlier writes of `name` left behind when they were interrupted. A writer holds a lock on
// its temporary until the rename, so a temporary that can be locked has no live writer (a crashed
// process's locks end with it), while one that is being written by another instance of the program is
// left alone. Best effort: a temporary that cannot be removed costs some disk space, not the save.
void remove_stale_temporaries(int dir, const std::string& name) {
    const int listing_fd = ::dup(dir);
    if (listing_fd < 0) return;
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
        ::close(listing_fd);
        return;
    }
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string entry_name = entry->d_name;
        if (!is_temporary_of(entry_name, name)) continue;
        const Fd fd(open_at(dir, entry_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (lock_file(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(dir, entry_name.c_str(), 0);
    }
    ::closedir(listing);
}

// A new temporary beside `name`, opened for writing and locked (see remove_stale_temporaries).
Fd create_temporary(int dir, const std::string& name, const std::string& path, std::string& temporary) {
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32U) ^ seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char digits[kTemporaryDigits + 1];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
        temporary = name + std::string(kTemporaryInfix) + digits;
        Fd fd(open_at(dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0666));
        if (!fd) {
            if (errno == EEXIST) continue;
            throw FileError(path, os_reason(errno));
        }
        struct stat st {};
        if (lock_file(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &st) != 0) {
            const int error = errno;
            ::unlinkat(dir, temporary.c_str(), 0);
            throw FileError(path, os_reason(error));
        }
        // Another instance's clean-up took it between its creation and the lock: take another name.
        if (st.st_nlink == 0) continue;
        return fd;
    }
    throw FileError(path, os_reason(EEXIST));
}

// 0, or the error number of the write that failed.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

bool read_state_file_pieces(const std::string& path, const std::function<void(std::uint64_t size)>& on_open,
                            const std::function<void(std::string_view piece)>& on_piece, std::size_t limit) {
    // Without O_NONBLOCK, opening a FIFO waits until some other process opens it for writing.
    const Fd fd(open_at(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        if (errno == ENOENT) return false;
        throw FileError(path, os_reason(errno));
    }
    // The type of what was opened, not of what the name meant a moment earlier.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw FileError(path, os_reason(errno));
    if (S_ISDIR(st.st_mode)) throw FileError(path, os_reason(EISDIR));
    if (!S_ISREG(st.st_mode)) throw FileError(path, "Not a regular file");
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit)
        throw FileError::too_large(path, limit);
    on_open(static_cast<std::uint64_t>(st.st_size));

    // One buffer for every piece: its memory is touched once, however large the file.
    std::vector<char> buffer(std::size_t{64} << 10);
    std::size_t used = 0;
    for (;;) {
        // One byte beyond the limit is asked for, so that a file which grew meanwhile is noticed.
        const std::size_t want = std::min(buffer.size(), limit + 1 - used);
        const ssize_t n = ::read(fd.get(), buffer.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(path, os_reason(errno));
        }
        if (n == 0) return true;
        used += static_cast<std::size_t>(n);
        if (used > limit) throw FileError::too_large(path, limit);
        on_piece(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
}

void write_state_file(const std::string& path, std::string_view bytes) {
    const std::string target = resolve_links(path);
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos
                                   ? std::string(".")
                                   : (slash == 0 ? std::string("/") : target.substr(0, slash));
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

    struct stat old {};
    bool exists = false;
    if (::stat(target.c_str(), &old) == 0) {
        exists = true;
        if (S_ISDIR(old.st_mode)) throw FileError(path, os_reason(EISDIR));
        if (!S_ISREG(old.st_mode)) throw FileError(path, "Not a regular file");
        if (const int refusal = write_refusal(target, old)) throw FileError(path, os_reason(refusal));
    } else if (errno != ENOENT) {
        throw FileError(path, os_reason(errno));
    }

    const Fd dir(open_at(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY));
    if (!dir) throw FileError(path, os_reason(errno));
    remove_stale_temporaries(dir.get(), name);

    std::string temporary;
    Fd file = create_temporary(dir.get(), name, path, temporary);
    // Until the rename, any failure takes the temporary away again and leaves the file as it was.
    const auto fail = [&](int error) {
        file.reset();
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        throw FileError(path, os_reason(error));
    };
    if (exists) {
        // The owner only where we may give files away (the superuser editing a user's file); the
        // mode after it, since a change of owner clears the set-id bits.
        if (::fchown(file.get(), old.st_uid, old.st_gid) != 0 && errno != EPERM) fail(errno);
        if (::fchmod(file.get(), old.st_mode & 07777) != 0) fail(errno);
    }
    if (const int error = write_all(file.get(), bytes)) fail(error);
    // The data must be on disk before the new name points at it, or a power cut can leave an empty file.
    if (::fsync(file.get()) != 0) fail(errno);
    if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) fail(errno);
    file.reset();
    // And the rename itself must reach the disk, or the old name may come back after a power cut. A
    // file system that cannot flush a folder says EINVAL; its renames are then as durable as it makes them.
    if (::fsync(dir.get()) != 0 && errno != EINVAL) throw FileError(path, os_reason(errno));
}

bool rename_if_free(const std::string& from, const std::string& to) {
    // renameat2's no-replace is one step, so nothing can take the name between a look and the rename.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) throw FileError(from, os_reason(errno));
    // A file system without it: a look first. One instance runs per state folder, so nobody else makes
    // the name in between.
    struct stat taken {};
    if (::lstat(to.c_str(), &taken) == 0) return false;
    if (errno != ENOENT) throw FileError(to, os_reason(errno));
    if (::rename(from.c_str(), to.c_str()) != 0) throw FileError(from, os_reason(errno));
    return true;
}

}  // namespace krv::platform
