// Reading Explorer's registry record of the virtual desktops.
#include "platform/win32/desktop_registry.h"

#include <windows.h>

#include <cstring>

#include "platform/win32/guid_text.h"
#include "platform/win32/win32_support.h"

namespace krv::platform::win32 {
namespace {

// Builds the desktop list and the current desktop's id from values under HKEY_CURRENT_USER. The
// ids come as one binary block that is cut into GUIDs, and each GUID's text then names the subkey
// holding that desktop's name. Every lookup goes through read_value, which returns none for an
// absent value and throws for other failures. The values are read one after another, not as a
// snapshot, so a change in between can leave the current id outside the list.
constexpr const char* kCall = "list_desktops";

// A value's bytes, or none when the key or the value does not exist.
std::optional<std::vector<BYTE>> read_value(const std::wstring& key, const wchar_t* name,
                                            DWORD expected_type) {
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer this call only asks for type and size; the loop judges its status before
    // allocating.
    LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return std::nullopt;
    for (;;) {
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) {
            throw_error(kCall, "RegGetValueW", static_cast<DWORD>(status));
        }
        if (type != expected_type) {
            throw SystemError(kCall, "the registry value " + to_utf8(key) + "\\" + to_utf8(name) +
                                         " has an unexpected type");
        }
        std::vector<BYTE> bytes(size);
        status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, &type, bytes.data(), &size);
        if (status == ERROR_SUCCESS) {
            bytes.resize(size);
            return bytes;
        }
        // ERROR_MORE_DATA: the value grew in between; `size` holds the new size.
    }
}

// The caller must ensure that a whole GUID lies at `offset`; nothing is checked here.
std::string guid_at(const std::vector<BYTE>& bytes, std::size_t offset) {
    GUID guid;
    std::memcpy(&guid, bytes.data() + offset, sizeof guid);
    return guid_text(guid);
}

std::string desktop_name(const std::wstring& explorer_key, const std::string& id) {
    const auto bytes =
        read_value(explorer_key + L"\\VirtualDesktops\\Desktops\\" + to_wide(id), L"Name", REG_SZ);
    // A missing name is normal and gives the empty string, which Desktop takes as unnamed.
    if (!bytes || bytes->size() < sizeof(wchar_t)) return {};
    std::wstring name(reinterpret_cast<const wchar_t*>(bytes->data()), bytes->size() / sizeof(wchar_t));
    // RegGetValueW ends a string with its terminator.
    while (!name.empty() && name.back() == L'\0')
        name.pop_back();
    return to_utf8(name);
}

}  // namespace

DesktopRegistry read_desktop_registry(const DesktopRegistryPlace& place) {
    DesktopRegistry result;
    const std::wstring desktops_key = place.explorer_key + L"\\VirtualDesktops";
    if (const auto ids = read_value(desktops_key, L"VirtualDesktopIDs", REG_BINARY)) {
        if (ids->size() % sizeof(GUID) != 0) {
            throw SystemError(kCall, "VirtualDesktopIDs is not a whole number of desktop ids");
        }
        std::vector<Desktop> list;
        for (std::size_t offset = 0; offset < ids->size(); offset += sizeof(GUID)) {
            const std::string id = guid_at(*ids, offset);
            list.push_back(
                Desktop{id, static_cast<int>(list.size()) + 1, desktop_name(place.explorer_key, id)});
        }
        result.desktops = std::move(list);
    }
    // Windows 11 keeps the current desktop beside the list, Windows 10 and Server 2022 (build 20348) per
    // logon session: where a value is, not the build, says which place this system uses.
    const std::wstring session_key =
        place.explorer_key + L"\\SessionInfo\\" + std::to_wstring(place.session_id) + L"\\VirtualDesktops";
    for (const std::wstring& key : {desktops_key, session_key}) {
        const auto current = read_value(key, L"CurrentVirtualDesktop", REG_BINARY);
        if (!current) continue;
        if (current->size() != sizeof(GUID))
            throw SystemError(kCall, "CurrentVirtualDesktop is not a desktop id");
        result.current = guid_at(*current, 0);
        break;
    }
    return result;
}

}  // namespace krv::platform::win32
