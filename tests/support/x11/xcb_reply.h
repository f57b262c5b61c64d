// Owning pointers for what XCB hands back to be freed with free(), and the client messages the test
// programs send.
#pragma once

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace krv::test::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// A reply (or any malloc'd block) from XCB; empty when the request failed.
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

template <class T>
XcbReply<T> take_reply(T* reply) {
    return XcbReply<T>(reply);
}

// A 32-bit client message about `window`, for xcb_send_event.
inline xcb_client_message_event_t client_message(xcb_window_t window, xcb_atom_t type,
                                                 std::initializer_list<std::uint32_t> data) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 5), message.data.data32);
    return message;
}

}  // namespace krv::test::x11
