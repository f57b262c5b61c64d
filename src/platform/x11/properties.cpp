// Decoding of window properties, shared by the single calls and the batch listing.
#include "platform/x11/properties.h"

#include <algorithm>
#include <cctype>

#include "platform/system_error.h"

namespace krv::platform::x11 {

namespace {

// First value of the ICCCM WM_STATE property. Normal (1) needs no name here, as the code tests
// only for these two.
constexpr std::uint32_t kWmStateWithdrawn = 0;
constexpr std::uint32_t kWmStateIconic = 3;

// ISO 8859-1 bytes equal the first 256 Unicode code points, so from 0x80 up each becomes two UTF-8
// bytes: 0xE9 gives 0xC3 0xA9.
std::string latin1_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

bool contains(const std::vector<std::uint32_t>& atoms, xcb_atom_t atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

// Whether WM_CLIENT_MACHINE names this host: a client of another host (ssh -X) carries that host's
// process id, which names an unrelated process here. Short and full names match ("vm" and
// "vm.example.org"); no WM_CLIENT_MACHINE at all means local.
bool names_this_host(const std::string& machine, const std::string& local) {
    if (machine.empty() || machine == "localhost") return true;
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    // Only the common length is compared, ignoring case; what follows it in the longer name
    // decides below.
    const std::size_t n = std::min(machine.size(), local.size());
    if (!std::equal(machine.begin(), machine.begin() + static_cast<std::ptrdiff_t>(n), local.begin(), same))
        return false;
    const std::string& longer = machine.size() > local.size() ? machine : local;
    // The length test comes first and keeps longer[n] in range. "vm" against "vm.example.org"
    // finds '.' at index 2 and matches; "vm" against "vm2" finds '2' and does not.
    return machine.size() == local.size() || longer[n] == '.';
}

}  // namespace

// The values are copied, so the result outlives the reply. The reply length is in bytes, hence the
// division by 4.
std::vector<std::uint32_t> cardinals(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    const int n = xcb_get_property_value_length(reply) / 4;
    return {data, data + n};
}

// Nullopt keeps "not set" apart from a stored 0, which is a real desktop number and a real
// WM_STATE.
std::optional<std::uint32_t> cardinal(const xcb_get_property_reply_t* reply) {
    std::vector<std::uint32_t> values = cardinals(reply);
    if (values.empty()) return std::nullopt;
    return values.front();
}

// The length is passed on because property data has no terminator and may hold NULs, which
// class_from relies on.
std::string bytes(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return {};
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
    return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(reply)));
}

// The type decides, not the content: an empty UTF-8 title still counts as set, and WM_NAME is then
// ignored.
bool has_utf8_title(const xcb_ewmh_connection_t& ewmh, const xcb_get_property_reply_t* net_wm_name) {
    return net_wm_name && net_wm_name->type == ewmh.UTF8_STRING;
}

std::string title_from(const xcb_ewmh_connection_t& ewmh, const xcb_get_property_reply_t* net_wm_name,
                       const xcb_get_property_reply_t* wm_name) {
    if (has_utf8_title(ewmh, net_wm_name)) return bytes(net_wm_name);
    if (wm_name && wm_name->type == ewmh.UTF8_STRING) return bytes(wm_name);
    // Any other type is read as ISO 8859-1; a null or missing WM_NAME ends as an empty title.
    return latin1_to_utf8(bytes(wm_name));
}

// "xterm\0XTerm\0" gives "XTerm". Without a first NUL there is no class part and the result is
// empty; a missing last NUL is tolerated.
std::string class_from(const xcb_get_property_reply_t* wm_class) {
    const std::string both = bytes(wm_class);
    const std::size_t nul = both.find('\0');
    if (nul == std::string::npos) return {};
    std::string cls = both.substr(nul + 1);
    if (const std::size_t end = cls.find('\0'); end != std::string::npos) cls.resize(end);
    return cls;
}

// A null or unset WM_STATE counts as visible, which the batch listing uses when it did not ask for
// it.
bool visible_from(bool managed, const xcb_get_property_reply_t* wm_state) {
    if (!managed) return false;
    const std::optional<std::uint32_t> state = cardinal(wm_state);
    return !state || *state != kWmStateWithdrawn;
}

bool iconic_from(const xcb_ewmh_connection_t& ewmh, const xcb_get_property_reply_t* net_wm_state,
                 const xcb_get_property_reply_t* wm_state, const xcb_get_property_reply_t* desktop,
                 std::optional<std::uint32_t> current) {
    const std::vector<std::uint32_t> atoms = cardinals(net_wm_state);
    if (contains(atoms, ewmh._NET_WM_STATE_HIDDEN)) return true;
    // WM_STATE Iconic also marks windows the manager hid for being on another desktop (openbox) or
    // shaded; only a window on the shown desktop, not shaded, is minimised by that sign alone.
    if (cardinal(wm_state) != kWmStateIconic) return false;
    if (contains(atoms, ewmh._NET_WM_STATE_SHADED)) return false;
    // An unknown desktop on either side counts as shown. With desktop 0 shown, an Iconic window on
    // 2 is not minimised, one on 0 or on all desktops is.
    const std::optional<std::uint32_t> on = cardinal(desktop);
    return !on || !current || *on == kAllDesktops || *on == *current;
}

// A window may list several types in order of preference; a match at any position is enough.
bool shell_type_from(const xcb_ewmh_connection_t& ewmh, const xcb_get_property_reply_t* window_type) {
    for (std::uint32_t type : cardinals(window_type)) {
        if (type == ewmh._NET_WM_WINDOW_TYPE_DOCK || type == ewmh._NET_WM_WINDOW_TYPE_DESKTOP) return true;
    }
    return false;
}

ProcessId pid_from(const char* call, const xcb_get_property_reply_t* net_wm_pid,
                   const xcb_get_property_reply_t* client_machine, const std::string& host_name) {
    const std::optional<std::uint32_t> pid = cardinal(net_wm_pid);
    // A stored 0 names no process and is treated like a missing property.
    if (!pid || *pid == 0) throw SystemError(call, "the window has no _NET_WM_PID");
    const std::string machine = bytes(client_machine);
    if (!names_this_host(machine, host_name)) {
        throw SystemError(call, "the window's process runs on another host (" + machine + ")");
    }
    return *pid;
}

std::vector<int> frame_extents(const xcb_get_property_reply_t* reply) {
    std::vector<int> e;
    for (std::uint32_t v : cardinals(reply))
        e.push_back(static_cast<int>(v));
    // Pads a short or missing property with zeros and cuts a longer one, so callers may index 0 to
    // 3 unchecked.
    e.resize(4, 0);
    return e;
}

// The origin lies inside the border, so border and extents are added outside it. Origin (105,
// 130), size 800x600, border 1 and extents 4, 4, 24, 4 give left 100, top 105, right 910, bottom
// 735.
Rect outer_rect(const xcb_translate_coordinates_reply_t& origin, const xcb_get_geometry_reply_t& geometry,
                const xcb_get_property_reply_t* extents) {
    const std::vector<int> e = frame_extents(extents);
    const int bw = geometry.border_width;
    return Rect{origin.dst_x - bw - e[0], origin.dst_y - bw - e[2], origin.dst_x + geometry.width + bw + e[1],
                origin.dst_y + geometry.height + bw + e[3]};
}

}  // namespace krv::platform::x11
