// Calls on the shell's COM objects that survive an Explorer restart.
#pragma once

#include <windows.h>

namespace krv::platform::win32 {

// Whether a call failed because the process serving it (Explorer) has gone: its objects are dead and
// must be obtained again from the new one.
inline bool is_disconnected(HRESULT hr) {
    return hr == RPC_E_DISCONNECTED || hr == RPC_E_SERVER_DIED || hr == RPC_E_SERVER_DIED_DNE ||
           hr == CO_E_OBJNOTCONNECTED || hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) ||
           hr == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED) || hr == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE);
}

// Runs `call` on the objects of `session`, obtaining them first with `connect` when there are none.
// When the call finds the shell gone, the session is emptied, obtained again and the call made once
// more; a second failure is the caller's. `connect` throws when the objects cannot be had.
template <class Session, class Connect, class Call>
HRESULT call_reconnecting(Session& session, Connect&& connect, Call&& call) {
    if (!session) connect(session);
    HRESULT hr = call(session);
    if (is_disconnected(hr)) {
        session = Session{};
        connect(session);
        hr = call(session);
    }
    return hr;
}

}  // namespace krv::platform::win32
