// Connecting to the X server, error texts and the waits for replies.
#include "platform/x11/connection.h"

#include <xcb/randr.h>
#include <xcb/xtest.h>

#include <cstdio>
#include <cstring>

namespace krv::platform::x11 {

namespace {

// Turns a display name into a usable X connection, and protocol or connection failures into
// SystemError texts. The constructor connects and lets start() find the root window and resolve
// the atoms, so a finished object has all of these. Later requests are confirmed through check(),
// which blocks for the server's verdict and passes an error to fail(); that throws with the text
// built by describe_error(), which takes its names from the table below.
const char* error_name(std::uint8_t code) {
    switch (code) {
        case XCB_REQUEST:
            return "BadRequest";
        case XCB_VALUE:
            return "BadValue";
        case XCB_WINDOW:
            return "BadWindow";
        case XCB_PIXMAP:
            return "BadPixmap";
        case XCB_ATOM:
            return "BadAtom";
        case XCB_MATCH:
            return "BadMatch";
        case XCB_DRAWABLE:
            return "BadDrawable";
        case XCB_ACCESS:
            return "BadAccess";
        case XCB_ALLOC:
            return "BadAlloc";
        case XCB_ID_CHOICE:
            return "BadIDChoice";
        case XCB_LENGTH:
            return "BadLength";
        case XCB_IMPLEMENTATION:
            return "BadImplementation";
        default:
            return nullptr;
    }
}

// Takes the code of xcb_connection_has_error, which is a different set from the protocol error
// codes above.
const char* connection_error_text(int code) {
    switch (code) {
        case XCB_CONN_ERROR:
            return "the connection to the X server broke";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
            return "extension not supported";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            return "out of memory";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
            return "request too long";
        case XCB_CONN_CLOSED_PARSE_ERR:
            return "bad display name";
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return "no such screen";
        default:
            return "cannot connect to the X server";
    }
}

}  // namespace

// Error code 3 on request 12.0 for resource 0x1a gives "BadWindow (request 12.0, resource 0x1a)";
// a code without a name, such as an extension's, appears as its number.
std::string describe_error(const xcb_generic_error_t& error) {
    std::string text;
    if (const char* name = error_name(error.error_code)) {
        text = name;
    } else {
        text = "X error " + std::to_string(error.error_code);
    }
    text += " (request " + std::to_string(error.major_code) + "." + std::to_string(error.minor_code) +
            ", resource 0x";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", error.resource_id);
    return text + buf + ")";
}

Connection::Connection(const char* display) {
    conn_ = xcb_connect(display, &screen_number_);
    // xcb_connect reports failure through an error object rather than null, and that object must
    // still be disconnected.
    if (int code = xcb_connection_has_error(conn_)) {
        xcb_disconnect(conn_);
        conn_ = nullptr;
        throw SystemError("xcb_connect", std::string(connection_error_text(code)) + " (display " +
                                             (display ? display : "$DISPLAY") + ")");
    }
    // The destructor does not run for an object whose constructor throws, so what start() acquired
    // is released here.
    try {
        start();
    } catch (...) {
        if (ewmh_ready_) xcb_ewmh_connection_wipe(&ewmh_);
        xcb_disconnect(conn_);
        throw;
    }
}

void Connection::start() {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    // The server lists its screens in order: screen 1 is one step from the first. Running out of
    // screens leaves rem at 0.
    for (int i = 0; i < screen_number_ && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) throw SystemError("xcb_connect", "no such screen");
    root_ = it.data->root;

    // Everything the start needs is asked at once: the extensions' presence, the EWMH atoms and ours.
    xcb_prefetch_extension_data(conn_, &xcb_test_id);
    xcb_prefetch_extension_data(conn_, &xcb_randr_id);
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(conn_, &ewmh_);
    // The 8 and 11 are the name lengths in bytes, sent without a terminator; they must change with
    // the strings.
    auto wm_state = sent(xcb_intern_atom(conn_, 0, 8, "WM_STATE"));
    auto net_wm_pid = sent(xcb_intern_atom(conn_, 0, 11, "_NET_WM_PID"));
    xcb_generic_error_t* raw = nullptr;
    if (!xcb_ewmh_init_atoms_replies(&ewmh_, cookies, &raw)) {
        XPtr<xcb_generic_error_t> err(raw);
        throw SystemError("xcb_ewmh_init_atoms", err ? describe_error(*err) : "failed");
    }
    // Set only once the atoms are filled in, since both cleanup paths wipe ewmh_ on the strength
    // of this flag.
    ewmh_ready_ = true;
    wm_state_ = reply("intern_atom", wm_state, xcb_intern_atom_reply)->atom;
    net_wm_pid_ = reply("intern_atom", net_wm_pid, xcb_intern_atom_reply)->atom;
}

bool Connection::has_extension(xcb_extension_t* extension) {
    // The reply belongs to xcb's cache and must not be freed. After the prefetch in start(), this
    // waits at most for an answer already requested.
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(conn_, extension);
    return data && data->present;
}

Connection::~Connection() {
    if (ewmh_ready_) xcb_ewmh_connection_wipe(&ewmh_);
    if (conn_) xcb_disconnect(conn_);
}

// The cookie must come from a _checked request; errors of unchecked ones arrive as events instead.
void Connection::check(const char* call, xcb_void_cookie_t cookie) {
    if (XPtr<xcb_generic_error_t> err = check_error(cookie)) fail(call, err.get());
}

XPtr<xcb_generic_error_t> Connection::check_error(xcb_void_cookie_t cookie) {
    note_wait(cookie.sequence);
    return XPtr<xcb_generic_error_t>(xcb_request_check(conn_, cookie));
}

// Never returns. Without an error to describe, a broken connection is the more precise cause, so
// it is tried before the general text.
void Connection::fail(const char* call, const xcb_generic_error_t* error) const {
    if (error) throw SystemError(call, describe_error(*error));
    ensure_alive(call);
    throw SystemError(call, "no reply from the X server");
}

void Connection::ensure_alive(const char* call) const {
    if (int code = xcb_connection_has_error(conn_)) throw SystemError(call, connection_error_text(code));
}

xcb_atom_t intern_atom(Connection& conn, const char* name) {
    // The 0 makes the server create an atom that does not exist yet. Each call waits for its own
    // reply, unlike the batch in start().
    auto cookie =
        conn.sent(xcb_intern_atom(conn.get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    return conn.reply("intern_atom", cookie, xcb_intern_atom_reply)->atom;
}

}  // namespace krv::platform::x11
