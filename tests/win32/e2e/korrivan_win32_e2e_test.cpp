// The real korrivan.exe under Wine, from the outside: real windows of another program put back at
// start-up and by the tray icon, the main window and its list read across processes, a Keep press and
// the hotkey dialog's "登録" rewriting their files byte for byte, one instance per state folder, and the
// command line of a program without a console.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"
#include "platform/win32/utf16.h"
#include "support/layout_rows.h"
#include "support/scratch_dir.h"
#include "support/wait.h"
#include "win32/support/korrivan_program.h"
#include "win32/support/remote_controls.h"
#include "win32/support/test_client.h"

namespace krv::win32e2e {
namespace {

using platform::Hwnd;
using platform::Rect;
using test::wait_until;
using test::win32::find_control;
using test::win32::find_controls;
using test::win32::KorrivanProgram;
using test::win32::RemoteListView;
using test::win32::utf8;

// The test client's executable name, as the program lists the process of its windows.
constexpr const char* kClient = "krv_win32_test_client.exe";
const std::wstring kMainTitle = L"Korrivan";
const std::wstring kDialogTitle = L"ホットキー設定";
const std::vector<std::string> kListHeadings = {"Keep", "Pin", "Process", "Title",
                                                "Left", "Top", "Width",   "Height"};

HWND to_hwnd(Hwnd hwnd) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(hwnd));
}

Rect rect_of(Hwnd window) {
    RECT r{};
    GetWindowRect(to_hwnd(window), &r);
    return {r.left, r.top, r.right, r.bottom};
}

std::string show(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// A message to another process's window, waited for; a program that stops answering fails the test.
LRESULT send(HWND window, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(window, msg, wp, lp, SMTO_ABORTIFHUNG, 10'000, &result));
    return static_cast<LRESULT>(result);
}

POINT centre(const RECT& r) {
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// What the screen shows at a point of a window's client area.
COLORREF pixel(HWND window, POINT point) {
    ClientToScreen(window, &point);
    const HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, point.x, point.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

// What the screen shows of a window's client area, row by row.
std::vector<COLORREF> picture(HWND window) {
    RECT area{};
    GetClientRect(window, &area);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), area.right, -area.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, area.right, area.bottom, screen, origin.x, origin.y, SRCCOPY);
    std::vector<COLORREF> out;
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    for (int i = 0; i < area.right * area.bottom; ++i) {
        // A DIB holds 0x00RRGGBB; a COLORREF is 0x00BBGGRR.
        out.push_back(RGB((pixels[i] >> 16) & 0xFF, (pixels[i] >> 8) & 0xFF, pixels[i] & 0xFF));
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return out;
}

class KorrivanWin32E2e : public ::testing::Test {
  protected:
    // A window of the test client, another program; it goes with the client.
    Hwnd open(const std::string& title, Rect rect) { return client_.open(title, "KrvE2e", rect); }

    std::string layout_path() const { return state_.file(test::win32::layout_file_name()); }

    // Starts the program on the scratch state folder and waits until its start-up is over.
    void start() {
        program_ = std::make_unique<KorrivanProgram>(
            KorrivanProgram::Start{{L"--state-dir", state_.path().wstring()}, state_.path()});
        tray_ = program_->wait_for_tray_window();
        ASSERT_NE(tray_, nullptr) << "no tray window; the program said: " << program_->errors();
    }

    // The icon's callback as the notification area sends it for icon 0, which reads alike in the oldest
    // convention and in version 4.
    void tray_event(UINT event) { PostMessageW(tray_, test::win32::kTrayIcon, 0, event); }

    HWND show_main_window() {
        tray_event(WM_RBUTTONUP);
        return program_->wait_for_visible(kMainTitle);
    }

    // The test client's "Notes", remembered where it is, and the main window shown listing it.
    HWND show_with_remembered_notes() {
        open("Notes", {100, 100, 500, 400});
        test::write_layout(layout_path(), {test::layout_row(kClient, "Notes", 100, 100, 400, 300)});
        start();
        return tray_ != nullptr ? show_main_window() : nullptr;
    }

    static RemoteListView window_list(HWND main) { return RemoteListView(find_control(main, WC_LISTVIEWW)); }

    // The row that shows the client's window of this title.
    static int row_of(const RemoteListView& list, const std::string& title) {
        const auto rows = list.rows(4);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i][2] == kClient && rows[i][3] == title) return static_cast<int>(i);
        }
        return -1;
    }

    // Declared first, so that the program has ended and the client's windows are gone before the folder.
    test::ScratchDir state_{test::ScratchDir::Enter::kNo, "krv-e2e-state-"};
    test::win32::TestClient client_;
    std::unique_ptr<KorrivanProgram> program_;
    HWND tray_ = nullptr;
};

TEST_F(KorrivanWin32E2e, StartUpAndTheTrayIconPutRememberedWindowsBack) {
    const Hwnd notes = open("Notes", {100, 100, 500, 400});
    const Hwnd mail = open("Mail", {150, 120, 650, 520});
    test::write_layout(layout_path(), {test::layout_row(kClient, "Notes", 300, 200, 640, 480),
                                       test::layout_row(kClient, "Mail", -20, 40, 800, 600)});
    start();
    // The tray window is made after the start-up restore: the windows are where the file says.
    const Rect notes_place{300, 200, 940, 680};
    EXPECT_EQ(rect_of(notes), notes_place) << show(rect_of(notes));
    EXPECT_EQ(rect_of(mail), (Rect{-20, 40, 780, 640})) << show(rect_of(mail));

    // A left click on the icon restores again, and so does the keyboard's selection of it (Enter, which
    // the notification area reports twice).
    const std::vector<std::pair<const char*, std::vector<UINT>>> acts = {
        {"left click", {WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"Enter", {NIN_KEYSELECT, NIN_KEYSELECT}},
    };
    for (const auto& [what, events] : acts) {
        SetWindowPos(to_hwnd(notes), nullptr, 10, 10, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_NE(rect_of(notes), notes_place);
        for (UINT event : events)
            tray_event(event);
        EXPECT_TRUE(wait_until([&] { return rect_of(notes) == notes_place; }))
            << what << ": " << show(rect_of(notes));
    }
    for (HWND main : program_->windows(kMainTitle)) {
        EXPECT_FALSE(IsWindowVisible(main)) << "restoring never shows the main window";
    }
}

TEST_F(KorrivanWin32E2e, UserStateKeepsTheFilesInTheUsersApplicationDataFolder) {
    // What the shortcuts run: the working directory of a program started from the Start menu or at login
    // is often a system folder.
    wchar_t* roaming = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &roaming), S_OK);
    const std::filesystem::path folder = std::filesystem::path(roaming) / L"Korrivan";
    CoTaskMemFree(roaming);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const Hwnd notes = open("Notes", {100, 100, 500, 400});
    test::write_layout((folder / test::win32::layout_file_name()).string(),
                       {test::layout_row(kClient, "Notes", 300, 200, 640, 480)});
    program_ = std::make_unique<KorrivanProgram>(KorrivanProgram::Start{{L"--user-state"}, state_.path()});
    ASSERT_NE(program_->wait_for_tray_window(), nullptr) << program_->errors();
    EXPECT_EQ(rect_of(notes), (Rect{300, 200, 940, 680})) << show(rect_of(notes));
    program_.reset();
    std::filesystem::remove_all(folder);
}

TEST_F(KorrivanWin32E2e, TheTrayIconShowsTheMainWindowCentredWithARowForEachOpenWindow) {
    open("Notes", {100, 100, 500, 400});
    open("Mail ✉ メール", {150, 120, 650, 520});
    start();
    const std::vector<HWND> mains = program_->windows(kMainTitle);
    ASSERT_EQ(mains.size(), 1u);
    EXPECT_FALSE(IsWindowVisible(mains[0])) << "the main window is hidden after start-up";

    // The icon's menu key shows the window, as a right click does.
    tray_event(WM_CONTEXTMENU);
    const HWND main = program_->wait_for_visible(kMainTitle);
    ASSERT_EQ(main, mains[0]);
    RECT frame{};
    RECT contents{};
    GetWindowRect(main, &frame);
    GetClientRect(main, &contents);
    EXPECT_EQ(contents.right, 900);
    EXPECT_EQ(contents.bottom, 500);
    EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - contents.right) / 2);
    EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - contents.bottom) / 2);

    const RemoteListView list = window_list(main);
    EXPECT_EQ(list.headings(), kListHeadings);
    std::vector<std::vector<std::string>> clients;
    for (const auto& row : list.rows(8)) {
        EXPECT_NE(row[2], "korrivan.exe") << "the program's own windows are not listed";
        if (row[2] == kClient) clients.push_back(row);
    }
    std::sort(clients.begin(), clients.end());
    EXPECT_EQ(clients, (std::vector<std::vector<std::string>>{
                           {"☐", "", kClient, "Mail ✉ メール", "150", "120", "500", "400"},
                           {"☐", "", kClient, "Notes", "100", "100", "400", "300"},
                       }));

    // The control row's texts, and what the selector and the resolution label show under Wine: the one
    // desktop there is, the screen's layout file.
    for (const wchar_t* button : {L"更新", L"復元", L"終了", L"ホットキー設定"}) {
        EXPECT_NE(find_control(main, WC_BUTTONW, button), nullptr) << utf8(button);
    }
    for (const wchar_t* label : {L"対象:", L"問合せ："}) {
        EXPECT_NE(find_control(main, WC_STATICW, label), nullptr) << utf8(label);
    }
    const HWND selector = find_control(main, WC_COMBOBOXW);
    EXPECT_EQ(test::win32::combo_values(selector), std::vector<std::string>{"デスクトップ 1"});
    EXPECT_EQ(utf8(test::win32::text_of(selector)), "デスクトップ 1");
    const std::string size = std::to_string(GetSystemMetrics(SM_CXVIRTUALSCREEN)) + "x" +
                             std::to_string(GetSystemMetrics(SM_CYVIRTUALSCREEN));
    EXPECT_NE(find_control(main, WC_STATICW, platform::win32::to_wide(size + " (" + size + ".csv)")),
              nullptr);

    // A click on a heading sorts by its column, by number for the geometry; the next click reverses.
    const HWND heading = ListView_GetHeader(list.hwnd());
    const auto widths = [&] {
        std::vector<int> out;
        for (const auto& row : list.rows(8))
            out.push_back(std::stoi(row[6]));
        return out;
    };
    test::win32::press(heading, centre(test::win32::heading_rect(list.hwnd(), 6)));
    EXPECT_TRUE(wait_until([&] {
        const std::vector<int> now = widths();
        return std::is_sorted(now.begin(), now.end()) && now.front() != now.back();
    }));
    test::win32::press(heading, centre(test::win32::heading_rect(list.hwnd(), 6)));
    EXPECT_TRUE(wait_until([&] {
        const std::vector<int> now = widths();
        return std::is_sorted(now.rbegin(), now.rend()) && now.front() != now.back();
    }));

    // The close box only hides the window; a right click on the icon shows it again.
    send(main, WM_SYSCOMMAND, SC_CLOSE);
    EXPECT_FALSE(IsWindowVisible(main));
    EXPECT_TRUE(IsWindow(tray_)) << "closing the main window does not end the program";
    EXPECT_EQ(show_main_window(), main);
}

TEST_F(KorrivanWin32E2e, APressOnKeepRewritesTheLayoutFileInItsFormat) {
    // A comma and quotation marks: the file quotes the field and doubles the marks.
    const std::string title = "Notes, \"draft\"";
    open(title, {100, 100, 500, 400});
    start();
    const HWND main = show_main_window();
    ASSERT_NE(main, nullptr);
    const RemoteListView list = window_list(main);
    const int row = row_of(list, title);
    ASSERT_GE(row, 0);

    const POINT keep = centre(list.cell(row, 0));
    test::win32::press(list.hwnd(), keep);
    const std::string kept =
        test::layout_bytes({std::string(kClient) + ",\"Notes, \"\"draft\"\"\",100,100,400,300,1,0"});
    EXPECT_TRUE(wait_until([&] { return test::read_bytes(layout_path()) == kept; }))
        << test::read_bytes(layout_path());
    EXPECT_EQ(utf8(list.text(row, 0)), "☑");

    test::win32::press(list.hwnd(), keep);
    EXPECT_TRUE(wait_until([&] { return test::read_bytes(layout_path()) == test::layout_bytes({}); }))
        << test::read_bytes(layout_path());
    EXPECT_EQ(utf8(list.text(row, 0)), "☐");
}

TEST_F(KorrivanWin32E2e, ADoubleClickEditsACellInPlaceAndReturnStoresWhatConverts) {
    const HWND main = show_with_remembered_notes();
    ASSERT_NE(main, nullptr);
    const RemoteListView list = window_list(main);
    const int row = row_of(list, "Notes");
    ASSERT_GE(row, 0);
    const int left = 4;  // the "Left" column

    // The field the list opens over the cell, as an assistive tool sets a field's value, then Return.
    const auto edit = [&](const std::wstring& text) -> bool {
        test::win32::double_click(list.hwnd(), centre(list.cell(row, left)));
        HWND editor = nullptr;
        if (!wait_until([&] { return (editor = find_control(list.hwnd(), WC_EDITW)) != nullptr; }))
            return false;
        EXPECT_EQ(test::win32::text_of(editor), list.text(row, left))
            << "the editor starts with the cell's text";
        send(editor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        PostMessageW(editor, WM_KEYDOWN, VK_RETURN, 0);
        return wait_until([&] { return find_control(list.hwnd(), WC_EDITW) == nullptr; });
    };
    ASSERT_TRUE(edit(L"-300")) << "no editor, or it stayed open";
    EXPECT_EQ(test::read_bytes(layout_path()),
              test::layout_bytes({test::layout_row(kClient, "Notes", -300, 100, 400, 300)}));
    EXPECT_EQ(list.text(row, left), L"-300");
    // Text that is not an integer closes the editor and changes nothing.
    ASSERT_TRUE(edit(L"12.5"));
    EXPECT_EQ(list.text(row, left), L"-300");
    EXPECT_EQ(test::read_bytes(layout_path()),
              test::layout_bytes({test::layout_row(kClient, "Notes", -300, 100, 400, 300)}));
}

TEST_F(KorrivanWin32E2e, KeptRowsShowTheirColourAndQuitItsRedText) {
    const HWND main = show_with_remembered_notes();
    ASSERT_NE(main, nullptr);
    const RemoteListView list = window_list(main);
    ASSERT_EQ(row_of(list, "Notes"), 0) << "kept rows come first";
    // The end of the title cell, where no text is drawn over the row's background.
    const RECT cell = list.cell(0, 3);
    const POINT background{cell.right - 4, (cell.top + cell.bottom) / 2};
    EXPECT_TRUE(wait_until([&] { return pixel(list.hwnd(), background) == RGB(0xE6, 0xF2, 0xFF); }))
        << std::hex << pixel(list.hwnd(), background);

    const HWND quit = find_control(main, WC_BUTTONW, L"終了");
    ASSERT_NE(quit, nullptr);
    // Its letters are drawn in red (or, without a Japanese font, the boxes that stand for them).
    const auto has_red = [&] {
        const std::vector<COLORREF> seen = picture(quit);
        return std::count(seen.begin(), seen.end(), RGB(0xFF, 0, 0)) > 0;
    };
    EXPECT_TRUE(wait_until(has_red)) << "終了 is written in red";
}

TEST_F(KorrivanWin32E2e, RegisterWithTheDefaultsWritesHotkeysJsonAndEveryDialogFollows) {
    start();
    const HWND main = show_main_window();
    ASSERT_NE(main, nullptr);
    const HWND settings = find_control(main, WC_BUTTONW, kDialogTitle);
    ASSERT_NE(settings, nullptr);
    send(settings, BM_CLICK);
    send(settings, BM_CLICK);
    const std::vector<HWND> dialogs = program_->windows(kDialogTitle);
    ASSERT_EQ(dialogs.size(), 2u) << "every press opens one more dialog";
    std::vector<RemoteListView> lists;
    for (HWND dialog : dialogs) {
        EXPECT_TRUE(IsWindowVisible(dialog));
        std::vector<std::string> fields;
        for (HWND field : find_controls(dialog, WC_COMBOBOXW)) {
            fields.push_back(utf8(test::win32::text_of(field)));
        }
        EXPECT_EQ(fields, (std::vector<std::string>{"None", "F13", "Current", "", "", "None"}));
        lists.emplace_back(find_control(dialog, WC_LISTVIEWW));
        EXPECT_EQ(lists.back().headings(),
                  (std::vector<std::string>{"Mod", "Key", "Desk", "Proc", "Title", "Send"}));
    }

    send(find_control(dialogs[0], WC_BUTTONW, L"登録"), BM_CLICK);
    EXPECT_EQ(
        test::read_bytes(state_.file("hotkeys.json")),
        "[\r\n  [\r\n    0,\r\n    124,\r\n    \"\",\r\n    \"\",\r\n    0,\r\n    \"None\"\r\n  ]\r\n]");
    for (const RemoteListView& list : lists) {
        EXPECT_EQ(list.rows(6),
                  (std::vector<std::vector<std::string>>{{"None", "F13", "Current", "", "", "None"}}));
    }

    // The other dialog deletes the entry its row shows, and both lists follow.
    lists[1].select_only(0);
    send(find_control(dialogs[1], WC_BUTTONW, L"削除"), BM_CLICK);
    EXPECT_EQ(test::read_bytes(state_.file("hotkeys.json")), "[]");
    for (const RemoteListView& list : lists) {
        EXPECT_EQ(list.count(), 0);
    }
}

TEST_F(KorrivanWin32E2e, TheDialogStartsWithTheSelectedRowAndGathersItsValuesWhenAListOpens) {
    open("Notes", {100, 100, 500, 400});
    open("Mail", {150, 120, 650, 520});
    start();
    const HWND main = show_main_window();
    ASSERT_NE(main, nullptr);
    const RemoteListView list = window_list(main);
    const int row = row_of(list, "Mail");
    ASSERT_GE(row, 0);
    list.select_only(row);
    send(find_control(main, WC_BUTTONW, kDialogTitle), BM_CLICK);
    const std::vector<HWND> dialogs = program_->windows(kDialogTitle);
    ASSERT_EQ(dialogs.size(), 1u);
    const std::vector<HWND> fields = find_controls(dialogs[0], WC_COMBOBOXW);
    ASSERT_EQ(fields.size(), 6u);
    const HWND process = fields[3];
    const HWND title = fields[4];
    EXPECT_EQ(utf8(test::win32::text_of(process)), kClient);
    EXPECT_EQ(utf8(test::win32::text_of(title)), "Mail");

    // Nothing is gathered before a list opens; then the programs of the open windows, in code-point
    // order, and the titles of the named program's windows.
    EXPECT_TRUE(test::win32::combo_values(process).empty());
    send(process, CB_SHOWDROPDOWN, TRUE);
    const std::vector<std::string> programs = test::win32::combo_values(process);
    send(process, CB_SHOWDROPDOWN, FALSE);
    EXPECT_TRUE(std::is_sorted(programs.begin(), programs.end()));
    EXPECT_NE(std::find(programs.begin(), programs.end(), kClient), programs.end());
    EXPECT_EQ(utf8(test::win32::text_of(process)), kClient) << "the typed text stays";
    send(title, CB_SHOWDROPDOWN, TRUE);
    std::vector<std::string> titles = test::win32::combo_values(title);
    send(title, CB_SHOWDROPDOWN, FALSE);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Mail", "Notes"}));

    send(find_control(dialogs[0], WC_BUTTONW, L"登録"), BM_CLICK);
    EXPECT_EQ(test::read_bytes(state_.file("hotkeys.json")),
              "[\r\n  [\r\n    0,\r\n    124,\r\n    \"" + std::string(kClient) +
                  "\",\r\n    \"Mail\",\r\n    0,\r\n    \"None\"\r\n  ]\r\n]");
}

TEST_F(KorrivanWin32E2e, AFileThatCannotBeWrittenShowsARedLineUnderTheDialogsList) {
    const std::string hotkeys = state_.file("hotkeys.json");
    test::write_bytes(hotkeys, "[]");
    SetFileAttributesW(platform::win32::to_wide(hotkeys).c_str(), FILE_ATTRIBUTE_READONLY);
    start();
    const HWND main = show_main_window();
    ASSERT_NE(main, nullptr);
    send(find_control(main, WC_BUTTONW, kDialogTitle), BM_CLICK);
    const std::vector<HWND> dialogs = program_->windows(kDialogTitle);
    ASSERT_EQ(dialogs.size(), 1u);
    send(find_control(dialogs[0], WC_BUTTONW, L"登録"), BM_CLICK);
    EXPECT_EQ(test::read_bytes(hotkeys), "[]");
    // The line under the list: the last static control, shown once a save failed.
    const std::vector<HWND> texts = find_controls(dialogs[0], WC_STATICW);
    ASSERT_FALSE(texts.empty());
    const HWND line = texts.back();
    EXPECT_TRUE(IsWindowVisible(line));
    EXPECT_NE(utf8(test::win32::text_of(line)).find("hotkeys.json"), std::string::npos)
        << utf8(test::win32::text_of(line));
    EXPECT_TRUE(wait_until([&] {
        const std::vector<COLORREF> seen = picture(line);
        return std::count(seen.begin(), seen.end(), RGB(0xFF, 0, 0)) > 0;
    })) << "the line is red";
    SetFileAttributesW(platform::win32::to_wide(hotkeys).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(KorrivanWin32E2e, ASecondStartShowsTheRunningOnesWindowAndEndsWithZero) {
    start();
    // The same folder in other letters is the same folder to Windows.
    std::wstring same_folder = state_.path().wstring();
    CharUpperBuffW(same_folder.data(), static_cast<DWORD>(same_folder.size()));
    KorrivanProgram second({{L"--state-dir", same_folder}, {}});
    EXPECT_EQ(second.wait_for_exit(), 0u) << second.errors();
    EXPECT_NE(program_->wait_for_visible(kMainTitle), nullptr);
}

TEST_F(KorrivanWin32E2e, QuitEndsTheProgramWithZero) {
    start();
    const HWND main = show_main_window();
    ASSERT_NE(main, nullptr);
    // Posted: the program ends while it handles it.
    PostMessageW(find_control(main, WC_BUTTONW, L"終了"), BM_CLICK, 0, 0);
    EXPECT_EQ(program_->wait_for_exit(), 0u);
}

// ---- The command line of a program without a console ----

TEST(KorrivanWin32CommandLine, HelpVersionAndRefusalsGoToTheStandardOutputAndError) {
    struct Case {
        std::wstring argument;
        DWORD status;
        std::vector<std::string> in_output;
        std::string error_start;
    };
    const std::vector<Case> cases = {
        {L"--version", 0, {"korrivan " KRV_VERSION "\n"}, ""},
        {L"--help", 0, {"--state-dir", "--user-state", "%APPDATA%\\Korrivan"}, ""},
        {L"--no-such-option", 2, {}, "korrivan: "},
    };
    for (const Case& c : cases) {
        KorrivanProgram program({{c.argument}, {}});
        EXPECT_EQ(program.wait_for_exit(), c.status) << utf8(c.argument);
        for (const std::string& text : c.in_output) {
            EXPECT_NE(program.output().find(text), std::string::npos)
                << utf8(c.argument) << ": " << program.output();
        }
        EXPECT_EQ(program.errors().substr(0, c.error_start.size()), c.error_start) << program.errors();
        if (c.error_start.empty()) {
            EXPECT_EQ(program.errors(), "");
        }
    }
}

TEST(KorrivanWin32CommandLine, WithoutStandardHandlesTheAnswerIsAMessageBox) {
    // As Explorer or a shortcut starts it.
    KorrivanProgram program({{L"--version"}, {}, false});
    const HWND box = program.wait_for_visible(L"Korrivan");
    ASSERT_NE(box, nullptr);
    // The message box's text is its static control 0xFFFF.
    const std::string text = utf8(test::win32::text_of(GetDlgItem(box, 0xFFFF)));
    EXPECT_EQ(text.substr(0, text.find_last_not_of("\r\n") + 1), "korrivan " KRV_VERSION);
    PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    EXPECT_EQ(program.wait_for_exit(), 0u);
}

// ---- What the program file carries ----

std::string resource_text(HMODULE module, LPCWSTR type) {
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), type);
    if (found == nullptr) return {};
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return std::string(data, SizeofResource(module, found));
}

TEST(KorrivanWin32Program, CarriesItsIconItsVersionAndItsManifest) {
    const std::wstring path = platform::win32::to_wide(KRV_KORRIVAN_PATH);
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    wchar_t* product = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904b0\\ProductVersion",
                               reinterpret_cast<void**>(&product), &length));
    EXPECT_EQ(utf8(product), KRV_VERSION);
    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                  std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                  std::to_string(HIWORD(fixed->dwFileVersionLS)),
              KRV_VERSION);

    const HMODULE program =
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    EXPECT_NE(FindResourceW(program, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr) << "the program's icon";
    const std::string manifest = resource_text(program, RT_MANIFEST);
    for (const char* part :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2<",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part << " in\n" << manifest;
    }
    FreeLibrary(program);
}

}  // namespace
}  // namespace krv::win32e2e
