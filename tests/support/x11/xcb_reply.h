// Owning pointers for what XCB hands back to be freed with free().
#pragma once

#include <cstdlib>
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

}  // namespace krv::test::x11
