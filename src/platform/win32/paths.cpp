// The program's own file and the user's state folder on Windows.
#include "platform/paths.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/system_error.h"

namespace krv::platform {

std::filesystem::path executable_path() {
    // Paths may be as long as 32767 characters; a full buffer means the name was cut.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            throw SystemError("executable_path",
                              "GetModuleFileNameW failed: error " + std::to_string(GetLastError()));
        if (n < path.size()) {
            path.resize(n);
            return std::filesystem::path(path);
        }
        if (path.size() >= 32768) throw SystemError("executable_path", "the program's path is too long");
        path.assign(path.size() * 4, L'\0');
    }
}

std::filesystem::path user_state_dir() {
    wchar_t* folder = nullptr;
    // The roaming application data folder (%APPDATA%): the user's settings follow a roaming profile.
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    if (FAILED(hr)) {
        CoTaskMemFree(folder);
        throw SystemError("user_state_dir",
                          "cannot find your application data folder (SHGetKnownFolderPath: "
                          "HRESULT " +
                              std::to_string(static_cast<unsigned long>(hr)) + ")");
    }
    std::filesystem::path path(folder);
    CoTaskMemFree(folder);
    return path / L"Korrivan";
}

std::string user_state_dir_hint() {
    return "%APPDATA%\\Korrivan";
}

bool is_writable_folder(const std::filesystem::path& folder) {
    // Windows' access rules (ACLs, a read-only medium, a folder redirected elsewhere) are answered
    // truthfully only by trying: a file made and gone again at once.
    const std::filesystem::path probe =
        folder / (L"krv-write-check-" + std::to_wstring(GetCurrentProcessId()) + L".tmp");
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
    CloseHandle(file);
    return true;
}

}  // namespace krv::platform
