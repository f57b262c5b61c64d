// The state files on Windows: only disk files read, within a bound; replaced atomically and durably.
#include "platform/state_files.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace krv::platform {
namespace {

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string narrow(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
    return out;
}

// The system's own words for an error code ("Access is denied.").
std::string os_reason(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string reason = length != 0 ? narrow(buffer, length) : "error " + std::to_string(error);
    LocalFree(buffer);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}

// A file handle, closed on every path.
class Handle {
  public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = handle;
    }

  private:
    HANDLE handle_;
};

constexpr std::wstring_view kTemporaryInfix = L".tmp";
constexpr std::size_t kTemporaryDigits = 16;

bool is_temporary_of(std::wstring_view entry, std::wstring_view name) {
    if (entry.size() != name.size() + kTemporaryInfix.size() + kTemporaryDigits) return false;
    // File names compare without regard to case on Windows.
    if (CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(),
                             static_cast<int>(name.size()), TRUE) != CSTR_EQUAL ||
        entry.substr(name.size(), kTemporaryInfix.size()) != kTemporaryInfix) {
        return false;
    }
    const std::wstring_view digits = entry.substr(name.size() + kTemporaryInfix.size());
    return std::all_of(digits.begin(), digits.end(),
                       [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); });
}

// The file a path finally names, symbolic links and junctions followed; the path itself while nothing
// exists under it yet.
std::wstring resolve_links(const std::wstring& path, const std::string& shown) {
    const Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return path;
        throw FileError(shown, os_reason(error));
    }
    std::wstring final_path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(
            file.get(), final_path.data(), static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
        if (length == 0) throw FileError(shown, os_reason(GetLastError()));
        if (length < final_path.size()) {
            final_path.resize(length);
            return final_path;
        }
        final_path.resize(length);
    }
}

// Removes what earlier, interrupted writes of `name` left behind. A writer keeps its temporary open
// without sharing it for deletion until it is renamed, so only temporaries of writers that are gone can
// be deleted. Best effort: a temporary that cannot be removed costs some disk space, not the save.
void remove_stale_temporaries(const std::wstring& folder, const std::wstring& name) {
    const std::wstring pattern = folder + L"\\" + name + std::wstring(kTemporaryInfix) + L"*";
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            is_temporary_of(found.cFileName, name)) {
            DeleteFileW((folder + L"\\" + found.cFileName).c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

bool read_state_file_pieces(const std::string& path, const std::function<void(std::uint64_t size)>& on_open,
                            const std::function<void(std::string_view piece)>& on_piece, std::size_t limit) {
    // Folders open too (backup semantics), so that they are refused below by type, like everything else
    // that is not a disk file.
    const Handle file(CreateFileW(wide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
        throw FileError(path, os_reason(error));
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK) throw FileError(path, "Not a regular file");
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) throw FileError(path, os_reason(GetLastError()));
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw FileError(path, "Is a directory");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) throw FileError(path, os_reason(GetLastError()));
    if (size.QuadPart < 0 || static_cast<std::uint64_t>(size.QuadPart) > limit) {
        throw FileError::too_large(path, limit);
    }

    on_open(static_cast<std::uint64_t>(size.QuadPart));

    // One buffer for every piece: its memory is touched once, however large the file.
    std::vector<char> buffer(std::size_t{64} << 10);
    std::size_t used = 0;
    for (;;) {
        // One byte beyond the limit is asked for, so that a file which grew meanwhile is noticed.
        const DWORD want = static_cast<DWORD>(std::min(buffer.size(), limit + 1 - used));
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.data(), want, &got, nullptr)) {
            throw FileError(path, os_reason(GetLastError()));
        }
        if (got == 0) return true;
        used += got;
        if (used > limit) throw FileError::too_large(path, limit);
        on_piece(std::string_view(buffer.data(), got));
    }
}

void write_state_file(const std::string& path, std::string_view bytes) {
    const std::wstring target = resolve_links(wide(path), path);
    const std::size_t slash = target.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring(L".") : target.substr(0, slash);
    const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);

    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw FileError(path, "Is a directory");
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            throw FileError(path, os_reason(ERROR_ACCESS_DENIED));
    } else if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND) {
        throw FileError(path, os_reason(error));
    }
    remove_stale_temporaries(folder, name);

    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32U) ^ seed());
    std::wstring temporary;
    Handle file;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        wchar_t digits[kTemporaryDigits + 1];
        std::swprintf(digits, kTemporaryDigits + 1, L"%016llx", static_cast<unsigned long long>(random()));
        temporary = folder + L"\\" + name + std::wstring(kTemporaryInfix) + digits;
        // Not shared for deletion: another instance's clean-up cannot take it while it is written.
        HANDLE created = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS) continue;
            throw FileError(path, os_reason(error));
        }
        file.reset(created);
    }
    if (!file) throw FileError(path, os_reason(ERROR_FILE_EXISTS));

    const auto fail = [&](DWORD error) {
        file.reset();
        DeleteFileW(temporary.c_str());
        throw FileError(path, os_reason(error));
    };
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) fail(GetLastError());
        bytes.remove_prefix(written);
    }
    // The data must be on disk before the new name points at it.
    if (!FlushFileBuffers(file.get())) fail(GetLastError());
    file.reset();
    // ReplaceFileW keeps the old file's attributes and access control; a first save has none to keep.
    const BOOL replaced = exists ? ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                                 : MoveFileExW(temporary.c_str(), target.c_str(),
                                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!replaced) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        throw FileError(path, os_reason(error));
    }
}

bool rename_if_free(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails rather than replace what has the name.
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    throw FileError(from, os_reason(error));
}

}  // namespace krv::platform
