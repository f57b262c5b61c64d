// GUIDs to and from the text of desktop ids.
#include "platform/win32/guid_text.h"

#include <objbase.h>

#include "platform/win32/win32_support.h"

namespace krv::platform::win32 {

std::string guid_text(const GUID& guid) {
    wchar_t text[39];
    const int n = StringFromGUID2(guid, text, 39);
    return to_utf8(std::wstring_view(text, n > 0 ? static_cast<std::size_t>(n) - 1 : 0));
}

std::optional<GUID> parse_guid(const std::string& text) {
    // IIDFromString takes exactly the braced form and nothing else (CLSIDFromString would also look up
    // program ids in the registry).
    GUID guid;
    if (text.size() != 38 || FAILED(IIDFromString(to_wide(text).c_str(), &guid))) return std::nullopt;
    return guid;
}

}  // namespace krv::platform::win32
