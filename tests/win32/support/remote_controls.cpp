// Another process's list views and controls, through their messages and its memory.
#include "win32/support/remote_controls.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

#include "platform/win32/utf16.h"

namespace krv::test::win32 {

namespace {

// Reads and drives controls owned by another process by sending them window messages. Where a list
// view or its heading row expects a pointer, the argument is placed in a block allocated inside
// the owning process, the message is sent with that block's address, and the answer is copied back
// before the block is freed. Synchronous messages go through one helper with a timeout, so a
// failure surfaces as an exception. Mouse presses are posted instead, so they return before the
// target has handled them.
constexpr std::size_t kTextChars = 512;

// Call this straight after the API call that failed, since another call in between could replace
// the thread's last error.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + " (error " + std::to_string(GetLastError()) + ")");
}

// The reply comes back through `result`, apart from the success of the call itself, so a control
// that answers 0 is not mistaken for a send that failed.
LRESULT send(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    DWORD_PTR result = 0;
    // A program that stops answering fails the test instead of hanging it.
    if (!SendMessageTimeoutW(window, msg, wp, lp, SMTO_ABORTIFHUNG, 10'000, &result))
        fail("SendMessageTimeoutW");
    return static_cast<LRESULT>(result);
}

}  // namespace

std::string utf8(const std::wstring& text) {
    return platform::win32::to_utf8(text);
}

// The size is in bytes and must cover the struct and any text buffer behind it. The block belongs
// to the process that owns `owner`, so its addresses mean something only there.
RemoteMemory::RemoteMemory(HWND owner, std::size_t size) {
    DWORD pid = 0;
    GetWindowThreadProcessId(owner, &pid);
    // Allocating and freeing need the operation right, `read` the read right, and `write` both the
    // write and the operation right.
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_ == nullptr) fail("OpenProcess");
    base_ =
        static_cast<char*>(VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (base_ == nullptr) fail("VirtualAllocEx");
}

RemoteMemory::~RemoteMemory() {
    // MEM_RELEASE requires a size of 0 and frees the whole block. It needs the process handle, so
    // the handle is closed last.
    VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
    CloseHandle(process_);
}

void RemoteMemory::write(const void* data, std::size_t size, std::size_t offset) {
    if (!WriteProcessMemory(process_, base_ + offset, data, size, nullptr)) fail("WriteProcessMemory");
}

void RemoteMemory::read(void* data, std::size_t size, std::size_t offset) const {
    if (!ReadProcessMemory(process_, base_ + offset, data, size, nullptr)) fail("ReadProcessMemory");
}

int RemoteListView::count() const {
    return static_cast<int>(send(list_, LVM_GETITEMCOUNT, 0, 0));
}

// The block holds the LVITEMW first and the text buffer right behind it. The struct is written in
// this program's own layout, so both processes must have pointers of the same size.
std::wstring RemoteListView::text(int row, int column) const {
    RemoteMemory memory(list_, sizeof(LVITEMW) + kTextChars * sizeof(wchar_t));
    LVITEMW item{};
    item.iSubItem = column;
    // The list view follows this pointer in its own process, so it must be an address inside the
    // block, not one of ours.
    item.pszText = reinterpret_cast<LPWSTR>(memory.address(sizeof(LVITEMW)));
    item.cchTextMax = kTextChars;
    memory.write(&item, sizeof item);
    const auto n =
        static_cast<std::size_t>(send(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), memory.address()));
    // The reply is the number of characters copied, without the terminator. Capping it at 511
    // keeps the read inside the block, and an empty cell reads zero bytes.
    std::wstring text(std::min(n, kTextChars - 1), L'\0');
    memory.read(text.data(), text.size() * sizeof(wchar_t), sizeof(LVITEMW));
    return text;
}

// The row count is taken once at the start, and each cell is a separate round trip with its own
// remote block, so the list should not change meanwhile.
std::vector<std::vector<std::string>> RemoteListView::rows(int columns) const {
    std::vector<std::vector<std::string>> out;
    for (int row = 0, n = count(); row < n; ++row) {
        std::vector<std::string>& cells = out.emplace_back();
        for (int column = 0; column < columns; ++column) {
            cells.push_back(utf8(text(row, column)));
        }
    }
    return out;
}

std::vector<std::string> RemoteListView::headings() const {
    const auto header = reinterpret_cast<HWND>(send(list_, LVM_GETHEADER, 0, 0));
    const int n = static_cast<int>(send(header, HDM_GETITEMCOUNT, 0, 0));
    std::vector<std::string> out;
    RemoteMemory memory(list_, sizeof(LVCOLUMNW) + kTextChars * sizeof(wchar_t));
    for (int column = 0; column < n; ++column) {
        LVCOLUMNW lvc{};
        lvc.mask = LVCF_TEXT;
        lvc.pszText = reinterpret_cast<LPWSTR>(memory.address(sizeof(LVCOLUMNW)));
        lvc.cchTextMax = kTextChars;
        memory.write(&lvc, sizeof lvc);
        // This message answers only success or failure, not a length, so the whole buffer is read
        // and then cut at its first null.
        if (!send(list_, LVM_GETCOLUMNW, static_cast<WPARAM>(column), memory.address()))
            fail("LVM_GETCOLUMNW");
        std::wstring text(kTextChars, L'\0');
        memory.read(text.data(), text.size() * sizeof(wchar_t), sizeof(LVCOLUMNW));
        text.resize(text.find(L'\0'));
        out.push_back(utf8(text));
    }
    return out;
}

RECT RemoteListView::cell(int row, int column) const {
    RemoteMemory memory(list_, sizeof(RECT));
    // The bounds of the first column are those of the whole row; its label's are the column's own.
    RECT rect{column == 0 ? LVIR_LABEL : LVIR_BOUNDS, column, 0, 0};
    // The rectangle is both request and answer: `left` carries the LVIR code and `top` the column,
    // then the list view overwrites all four fields. Column 2 goes out as {LVIR_BOUNDS, 2, 0, 0}.
    memory.write(&rect, sizeof rect);
    if (!send(list_, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), memory.address()))
        fail("LVM_GETSUBITEMRECT");
    memory.read(&rect, sizeof rect);
    return rect;
}

std::vector<int> RemoteListView::selected() const {
    std::vector<int> out;
    // The search begins after the given row, so -1 includes row 0, and it answers -1 when no more
    // are selected. With rows 2 and 5 selected the replies are 2, 5, -1.
    for (int i = static_cast<int>(send(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
         i >= 0; i = static_cast<int>(send(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED))) {
        out.push_back(i);
    }
    return out;
}

void RemoteListView::select_only(int row) const {
    RemoteMemory memory(list_, sizeof(LVITEMW));
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = 0;
    memory.write(&item, sizeof item);
    // An index of -1 addresses all rows. Clearing them first matters in a list with multiple
    // selection, where setting one row leaves the others selected.
    send(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), memory.address());
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    memory.write(&item, sizeof item);
    send(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), memory.address());
}

std::vector<std::string> combo_values(HWND combo) {
    std::vector<std::string> out;
    const int n = static_cast<int>(send(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        // The system copies the text of CB_GETLBTEXT across processes, as it does WM_GETTEXT's.
        wchar_t text[kTextChars] = {};
        // CB_GETLBTEXT takes no buffer size, so the length is checked first. It excludes the
        // terminator: 511 characters just fit into 512, and 512 are refused.
        if (send(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) >= static_cast<LRESULT>(kTextChars)) {
            fail("a drop-down value too long to read");
        }
        send(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.push_back(utf8(text));
    }
    return out;
}

// The block is only written by the heading row, so nothing is copied into it beforehand; the
// column travels in wParam.
RECT heading_rect(HWND list, int column) {
    const auto header = reinterpret_cast<HWND>(send(list, LVM_GETHEADER, 0, 0));
    RemoteMemory memory(header, sizeof(RECT));
    RECT rect{};
    if (!send(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), memory.address()))
        fail("HDM_GETITEMRECT");
    memory.read(&rect, sizeof rect);
    return rect;
}

HWND find_control(HWND parent, const wchar_t* window_class, const std::wstring& text) {
    // An empty text becomes null, which matches any text, so this cannot be used to look for a
    // control whose text is empty.
    return FindWindowExW(parent, nullptr, window_class, text.empty() ? nullptr : text.c_str());
}

std::vector<HWND> find_controls(HWND parent, const wchar_t* window_class) {
    std::vector<HWND> out;
    // Each search resumes behind the child found last; passing null again would return the first
    // one forever.
    for (HWND child = FindWindowExW(parent, nullptr, window_class, nullptr); child != nullptr;
         child = FindWindowExW(parent, child, window_class, nullptr)) {
        out.push_back(child);
    }
    return out;
}

std::wstring text_of(HWND window) {
    wchar_t text[kTextChars] = {};
    // The size includes the terminator, so a text longer than 511 characters comes back cut.
    send(window, WM_GETTEXT, kTextChars, reinterpret_cast<LPARAM>(text));
    return text;
}

// The caller must wait for the effect, as both messages may still be queued on return. Each
// coordinate keeps 16 bits: (10, 20) is packed as 0x0014000A.
void press(HWND window, POINT point) {
    const LPARAM at = MAKELPARAM(point.x, point.y);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
}

void double_click(HWND window, POINT point) {
    const LPARAM at = MAKELPARAM(point.x, point.y);
    press(window, point);
    // The system turns only real input into double clicks, so the message is posted explicitly, in
    // place of the second button-down.
    PostMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
}

}  // namespace krv::test::win32
