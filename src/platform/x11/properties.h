// How the window properties the backend reads become answers: written once, so that the calls on one
// window and the batch listing of every window decode the same replies the same way.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace krv::platform::x11 {

inline constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

// The 32-bit values of a property; empty for a missing property or another format.
std::vector<std::uint32_t> cardinals(const xcb_get_property_reply_t* reply);
std::optional<std::uint32_t> cardinal(const xcb_get_property_reply_t* reply);
// The bytes of an 8-bit property; empty for a missing property or another format.
std::string bytes(const xcb_get_property_reply_t* reply);

// _NET_WM_NAME is the title when the window sets it in UTF-8; only then is WM_NAME not needed.
bool has_utf8_title(const xcb_ewmh_connection_t& ewmh, const xcb_get_property_reply_t* net_wm_name);
// The title: _NET_WM_NAME in UTF-8, else WM_NAME (UTF-8, or ISO 8859-1 as old clients write it).
// `wm_name` may be null when has_utf8_title said it is not needed.
std::string title_from(const xcb_ewmh_connection_t& ewmh, const xcb_get_property_reply_t* net_wm_name,
                       const xcb_get_property_reply_t* wm_name);

// The class part of WM_CLASS ("instance\0class\0"), which is what GetClassName gives on Windows.
std::string class_from(const xcb_get_property_reply_t* wm_class);

// A window the manager lists is visible unless its WM_STATE says Withdrawn (it is being unmanaged);
// a minimised window and a window of a desktop not shown stay visible, as on Windows.
bool visible_from(bool managed, const xcb_get_property_reply_t* wm_state);

// Minimised: _NET_WM_STATE_HIDDEN, or WM_STATE Iconic on a window that is neither shaded nor on a
// desktop other than `current` (openbox marks those Iconic as well). `wm_state` and `desktop` may be
// null when the manager supports _NET_WM_STATE_HIDDEN and they were not asked.
bool iconic_from(const xcb_ewmh_connection_t& ewmh, const xcb_get_property_reply_t* net_wm_state,
                 const xcb_get_property_reply_t* wm_state, const xcb_get_property_reply_t* desktop,
                 std::optional<std::uint32_t> current);

// A dock, panel or desktop background (_NET_WM_WINDOW_TYPE DOCK or DESKTOP).
bool shell_type_from(const xcb_ewmh_connection_t& ewmh, const xcb_get_property_reply_t* window_type);

// The process of the window: _NET_WM_PID, when WM_CLIENT_MACHINE names this host (`host_name`).
// Throws SystemError naming `call` when the window names no process here.
ProcessId pid_from(const char* call, const xcb_get_property_reply_t* net_wm_pid,
                   const xcb_get_property_reply_t* client_machine, const std::string& host_name);

// The outer frame in root coordinates: the client's origin (TranslateCoordinates) and size, widened
// by its border and the manager's decorations (_NET_FRAME_EXTENTS: left, right, top, bottom).
Rect outer_rect(const xcb_translate_coordinates_reply_t& origin, const xcb_get_geometry_reply_t& geometry,
                const xcb_get_property_reply_t* frame_extents);

// _NET_FRAME_EXTENTS as four values (left, right, top, bottom), zeros where unset.
std::vector<int> frame_extents(const xcb_get_property_reply_t* reply);

}  // namespace krv::platform::x11
