// Cases only the Win32 backend has: UTF-16 at the edges, the system's reasons, hotkeys and the tray icon
// under Wine, Explorer's registry record of the desktops, and the table of the shell's interfaces.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/contract/tray_thread.h"
#include "platform/win32/desktop_registry.h"
#include "platform/win32/notify_icon_events.h"
#include "platform/win32/shell_connection.h"
#include "platform/win32/shell_interfaces.h"
#include "platform/win32/win32_desktops.h"
#include "support/scratch_dir.h"
#include "support/wait.h"
#include "win32/support/keys.h"
#include "win32_harness.h"

namespace krv::win32test {
namespace {

using platform::Hwnd;
using platform::SystemError;
using platform::win32::DesktopRegistryPlace;
using platform::win32::WindowsBuild;
using test::wait_until;

// The same three modifiers serve to register the hotkey, to inject the keys and to check lParam,
// so the three cannot drift apart.
constexpr std::uint32_t kMods = platform::mod::kControl | platform::mod::kAlt | platform::mod::kShift;
constexpr std::uint32_t kKeyL = 0x4C;

// Hwnd is a plain number on the platform side; it goes through uintptr_t first so that the cast to
// a pointer starts from an integer of pointer width.
HWND to_hwnd(Hwnd hwnd) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(hwnd));
}

// The two references are bound from harness, so harness has to stay the first member: it is
// constructed before them and destroyed after them.
class Win32Backend : public ::testing::Test {
  protected:
    Win32Harness harness;
    platform::WindowApi& windows = harness.windows();
    platform::TrayHost& tray = harness.tray();
};

// ---- Text at the edges of the system ----

TEST_F(Win32Backend, NamesWeHandToTheSystemComeBackAsTheyWere) {
    // The emoji in both names lie outside the basic plane and take two UTF-16 units each, so a
    // conversion that handles units one at a time would damage them.
    const std::string class_name = "KRV_トレイ_🍣";
    const std::string window_name = "Korrivan トレイ 📌";
    contract::TrayThread thread(tray);
    // A second window on the tray thread, made with non-ASCII names.
    Hwnd hwnd = platform::kNoWindow;
    // A Win32 window belongs to the thread that creates it and only that thread can destroy it, so
    // both the creation and the destruction below run on the tray thread.
    thread.run([&] { hwnd = tray.create_window(class_name, window_name, nullptr); });
    EXPECT_EQ(windows.get_class_name(hwnd), class_name);
    EXPECT_EQ(windows.get_window_text(hwnd), window_name);
    thread.run([&] { tray.destroy_window(hwnd); });
}

TEST_F(Win32Backend, ALoneSurrogateInATitleReadsAsTheReplacementCharacter) {
    contract::TrayThread thread(tray);
    // Windows takes any UTF-16, also a surrogate without its partner.
    const wchar_t title[] = {L'a', 0xD800, L'b', 0};
    // The title is set through the Win32 call itself because a lone surrogate has no valid UTF-8
    // form, so a UTF-8 string could not carry it.
    ASSERT_TRUE(SetWindowTextW(to_hwnd(thread.hwnd()), title));
    EXPECT_EQ(windows.get_window_text(thread.hwnd()), "a\uFFFDb");
}

TEST_F(Win32Backend, IconLoadsFromAFolderWithANonAsciiName) {
    test::ScratchDir scratch(test::ScratchDir::Enter::kNo);
    const std::filesystem::path folder = scratch.path() / std::filesystem::path(u8"アイコン 📁");
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(KRV_ICON_PATH, folder / "KRV.ico");
    // The path is taken as UTF-8 and its bytes are copied into a std::string for load_icon.
    // path.string() would convert to the narrow encoding of the system, which may not have these
    // characters.
    const std::u8string path = (folder / "KRV.ico").u8string();
    EXPECT_NE(tray.load_icon(std::string(path.begin(), path.end())), platform::IconHandle{0});
}

// ---- Failures carry the system's reason ----

TEST_F(Win32Backend, CallsOnAWindowThatClosedNameTheCallAndTheSystemsReason) {
    const Hwnd kept = harness.open_window({});
    const Hwnd gone = harness.open_window({});
    std::vector<Hwnd> listed;
    windows.enum_windows([&](Hwnd hwnd) {
        // The handle is recorded even after its window was closed, so the assertion below proves
        // that the closing branch was reached. Without it the later checks could run against a
        // window that is still open.
        if (hwnd == gone) harness.close_window(gone);  // closes while the listing is being visited
        listed.push_back(hwnd);
        return true;
    });
    ASSERT_NE(std::find(listed.begin(), listed.end(), gone), listed.end());
    try {
        // The failure on the next line is reached only when this call returns without throwing.
        windows.get_window_rect(gone);
        ADD_FAILURE() << "get_window_rect on a closed window returned";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.call(), "get_window_rect");
        EXPECT_NE(e.reason().find("(1400)"), std::string::npos) << e.reason();  // ERROR_INVALID_WINDOW_HANDLE
    }
    // The snapshot is taken after the close. It has to leave out the closed window and still list
    // the one that stayed open, so a single dead handle must not cost the others.
    const auto snapshot = windows.snapshot_windows();
    const auto has = [&](Hwnd hwnd) {
        return std::any_of(snapshot.begin(), snapshot.end(), [&](const auto& s) { return s.hwnd == hwnd; });
    };
    EXPECT_TRUE(has(kept));
    EXPECT_FALSE(has(gone));
    harness.close_window(kept);
}

TEST_F(Win32Backend, AProcessThatCannotBeOpenedIsAFailure) {
    // Process id 0 is the idle process, which nobody may open.
    EXPECT_THROW(windows.get_process_image_path(0), SystemError);
}

// ---- Hotkeys ----

TEST_F(Win32Backend, ASecondRegistrationReportsErrorHotkeyAlreadyRegistered) {
    contract::TrayThread thread(tray);
    thread.register_hotkey(1, kMods, kKeyL);
    try {
        // The id differs from the first one, so the refusal can only come from the key combination
        // being taken. The reason must carry Win32 error 1409, ERROR_HOTKEY_ALREADY_REGISTERED.
        thread.register_hotkey(2, kMods, kKeyL);
        ADD_FAILURE() << "the second registration succeeded";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.call(), "register_hotkey");
        EXPECT_NE(e.reason().find("(1409)"), std::string::npos) << e.reason();
    }
    // Injected keys reach the first registration.
    test::win32::press_combination(kMods, kKeyL);
    const auto got = thread.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, platform::msg::kHotkey);
    // wParam is the id given at registration: 1 shows that the first registration survived the
    // failed second one.
    EXPECT_EQ(got[0].wp, 1u);
    // lParam: the modifiers in the low word, the key in the high word.
    EXPECT_EQ(got[0].lp, static_cast<std::int64_t>((kKeyL << 16) | kMods));
}

// ---- The notification icon under Wine ----

// Wine shows icons in a tray of its own, one child window per icon.
std::vector<HWND> wine_tray_icons() {
    // FindWindowExW continues after the window passed as its second argument, so feeding each
    // result back in walks all matches; null starts the walk and null ends it. Where no window has
    // Wine's tray class the list is empty.
    std::vector<HWND> icons;
    HWND tray_window = nullptr;
    while ((tray_window = FindWindowExW(nullptr, tray_window, L"__winex11_standalone_tray", nullptr)) !=
           nullptr) {
        HWND icon = nullptr;
        while ((icon = FindWindowExW(tray_window, icon, L"__winex11_tray_icon", nullptr)) != nullptr) {
            if (IsWindowVisible(icon)) icons.push_back(icon);
        }
    }
    return icons;
}

// uFlags stays zero, so no field of the icon is marked as valid for the change. The icon is
// identified by the pair of owner window and id.
bool icon_exists(Hwnd owner, std::uint32_t id) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = to_hwnd(owner);
    data.uID = id;
    // Modifying changes nothing here and succeeds only for an icon that is there.
    return Shell_NotifyIconW(NIM_MODIFY, &data);
}

// Moves the real pointer to the middle of the window and presses there. It returns void because
// the ASSERT macros leave the function with a plain return, so a caller goes on after a failure
// here.
void click(HWND window, DWORD down, DWORD up) {
    RECT r{};
    ASSERT_TRUE(GetWindowRect(window, &r));
    const int screen_w = GetSystemMetrics(SM_CXSCREEN) - 1;
    const int screen_h = GetSystemMetrics(SM_CYSCREEN) - 1;
    INPUT inputs[3] = {};
    for (INPUT& input : inputs)
        input.type = INPUT_MOUSE;
    // Absolute mouse coordinates run from 0 to 65535 across the primary screen, whatever its size
    // in pixels. On a screen 1920 wide, x = 960 becomes 960 * 65535 / 1919 = 32784.
    inputs[0].mi.dx = ((r.left + r.right) / 2) * 65535 / screen_w;
    inputs[0].mi.dy = ((r.top + r.bottom) / 2) * 65535 / screen_h;
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    // The button events carry no position and act where the move before them left the pointer, so
    // the order of the three inputs matters.
    inputs[1].mi.dwFlags = down;
    inputs[2].mi.dwFlags = up;
    // SendInput returns how many events it inserted; fewer than three would mean an incomplete
    // click.
    ASSERT_EQ(SendInput(3, inputs, sizeof(INPUT)), 3u);
}

constexpr std::uint32_t kTrayIcon = platform::msg::kUser + 20;

// The icon messages the tray window's procedure saw, by their lParam (the mouse message).
std::vector<std::int64_t> icon_messages(const std::vector<contract::Received>& received, std::uint64_t id) {
    // Messages are matched on wParam as the icon id, which holds only in the oldest convention.
    // Mouse moves are dropped because their number depends on how the pointer travelled.
    std::vector<std::int64_t> out;
    for (const auto& m : received) {
        if (m.msg == kTrayIcon && m.wp == id && m.lp != WM_MOUSEMOVE) out.push_back(m.lp);
    }
    return out;
}

// Keeps the order of the releases, so the result shows both how many clicks arrived and in which
// sequence.
std::vector<std::int64_t> releases(const std::vector<std::int64_t>& messages) {
    std::vector<std::int64_t> out;
    std::copy_if(messages.begin(), messages.end(), std::back_inserter(out),
                 [](std::int64_t lp) { return lp == WM_LBUTTONUP || lp == WM_RBUTTONUP; });
    return out;
}

TEST_F(Win32Backend, EachClickOnTheIconReachesTheTrayWindowOnce) {
    contract::TrayThread thread(tray);
    // Icons already in the tray are noted first; the new one is then recognised as the window that
    // was not there before.
    const std::vector<HWND> before = wine_tray_icons();
    tray.add_notify_icon(thread.hwnd(), 0, kTrayIcon, tray.load_icon(KRV_ICON_PATH), "Korrivan");
    HWND icon = nullptr;
    // The result of the wait is not checked, because a timeout leaves icon null and the test is
    // then skipped.
    wait_until([&] {
        for (HWND candidate : wine_tray_icons()) {
            if (std::find(before.begin(), before.end(), candidate) == before.end()) icon = candidate;
        }
        return icon != nullptr;
    });
    if (icon == nullptr) GTEST_SKIP() << "no icon window of Wine's own tray to click (not under Wine?)";
    // Wine's notification area follows version 4 as Windows does: a release and then its selection or
    // menu request. The second left click comes after everything the right one sent.
    click(icon, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    click(icon, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    click(icon, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    std::vector<std::int64_t> seen;
    EXPECT_TRUE(wait_until([&] {
        // The whole record is read again on each round, and the waiting is done by wait_until, so
        // seen ends up holding everything received up to the second left release.
        seen = icon_messages(thread.wait_for(0), 0);
        return std::count(seen.begin(), seen.end(), WM_LBUTTONUP) >= 2;
    }));
    // The oldest convention: wParam the icon id, lParam the mouse message; one release per click.
    EXPECT_EQ(releases(seen), (std::vector<std::int64_t>{WM_LBUTTONUP, WM_RBUTTONUP, WM_LBUTTONUP}));
    // The icon is removed while its window still exists, since the window handle is half of the
    // icon's identity; icon_exists then confirms that the notification area dropped it.
    tray.delete_notify_icon(thread.hwnd(), 0);
    EXPECT_FALSE(icon_exists(thread.hwnd(), 0));
}

TEST_F(Win32Backend, TheIconsCallbacksOfVersion4ReachTheProcedureInTheOldestConvention) {
    contract::TrayThread thread(tray);
    // The id is not zero, so a translation that lost the id from the high word of lParam would
    // show up as missing messages.
    tray.add_notify_icon(thread.hwnd(), 5, kTrayIcon, tray.load_icon(KRV_ICON_PATH), "Korrivan");
    // As the notification area sends them: the pointer in wParam, the event and the icon's id in lParam.
    for (const UINT event :
         std::initializer_list<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, WM_RBUTTONDOWN, WM_RBUTTONUP,
                                     static_cast<UINT>(WM_CONTEXTMENU), NIN_KEYSELECT, NIN_KEYSELECT}) {
        // The window belongs to another thread, so SendNotifyMessageW returns without waiting for
        // it to be handled. In version 4 form the low word of lParam is the event and the high
        // word is the id, here 5.
        ASSERT_TRUE(
            SendNotifyMessageW(to_hwnd(thread.hwnd()), kTrayIcon, MAKEWPARAM(12, 34), MAKELPARAM(event, 5)));
    }
    // A posted message is handled after every message sent before it.
    constexpr std::uint32_t kMarker = platform::msg::kUser + 77;
    // Once the marker shows up in the record, the messages sent above have been handled, so a
    // missing event was really dropped and is not just late.
    tray.post_message(thread.hwnd(), kMarker, 0, 0);
    std::vector<contract::Received> received;
    ASSERT_TRUE(wait_until([&] {
        received = thread.wait_for(0);
        return std::any_of(received.begin(), received.end(), [](const auto& m) { return m.msg == kMarker; });
    }));
    // Eight events become five: the selection after the left release and the menu request after
    // the right release are dropped as twins, and the two NIN_KEYSELECT become one left release.
    EXPECT_EQ(icon_messages(received, 5),
              (std::vector<std::int64_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP,
                                         WM_LBUTTONUP}));
    tray.delete_notify_icon(thread.hwnd(), 5);
}

TEST_F(Win32Backend, TheNotificationIconIsLoadedAtTheSmallIconSize) {
    const auto icon = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(tray.load_icon(KRV_ICON_PATH)));
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    // The size is read from the colour bitmap before it is deleted. GetIconInfo makes copies of
    // both bitmaps, which the caller has to delete or they leak.
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // KRV.ico holds a 16-pixel image; the default icon size (32) shrunk to the area's 16 would blur.
    EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(bitmap.bmHeight, GetSystemMetrics(SM_CYSMICON));
    // This icon is not handed to add_notify_icon, so it can be destroyed here without taking it
    // away from a shown icon.
    DestroyIcon(icon);
}

// ---- One selection or one menu request per act of the user ----

struct IconActs {
    // Names the case in the message of a failed comparison.
    const char* what;
    // Times are offsets from the start of the case, not gaps between events.
    std::vector<std::pair<std::uint32_t, int>> events;  // the event, and when it comes (ms)
    // What translate should return, in order; an event it swallows has no entry here.
    std::vector<std::uint32_t> handed_on;
};

TEST(NotifyIconEvents, EachActOfTheUserIsOneSelectionOrOneMenuRequest) {
    constexpr std::uint32_t kDown = WM_LBUTTONDOWN, kUp = WM_LBUTTONUP, kSelect = NIN_SELECT,
                            kKey = NIN_KEYSELECT, kMenu = WM_CONTEXTMENU, kRightUp = WM_RBUTTONUP;
    // The times bound how close a twin must be. A NIN_SELECT 2 ms after a release is dropped, even
    // with a mouse move between them, but one 1500 ms later is an act of its own. A NIN_KEYSELECT
    // 1 ms after another is its twin, and one 400 ms later is a new key press.
    const std::vector<IconActs> cases = {
        {"a left click", {{kDown, 0}, {kUp, 80}, {kSelect, 80}}, {kDown, kUp}},
        {"a right click", {{WM_RBUTTONDOWN, 0}, {kRightUp, 90}, {kMenu, 90}}, {WM_RBUTTONDOWN, kRightUp}},
        {"a double click",
         {{kDown, 0}, {kUp, 50}, {kSelect, 50}, {WM_LBUTTONDBLCLK, 150}, {kUp, 200}, {kSelect, 200}},
         {kDown, kUp, WM_LBUTTONDBLCLK, kUp}},
        {"Enter, which is reported twice", {{kKey, 0}, {kKey, 0}}, {kUp}},
        {"Space", {{kKey, 0}}, {kUp}},
        {"Enter, and Enter again", {{kKey, 0}, {kKey, 1}, {kKey, 400}, {kKey, 401}}, {kUp, kUp}},
        {"Space, and Space again", {{kKey, 0}, {kKey, 400}}, {kUp, kUp}},
        {"the menu key or Shift+F10", {{kMenu, 0}}, {kRightUp}},
        {"a click, then Enter on the selected icon", {{kUp, 0}, {kSelect, 0}, {kSelect, 1500}}, {kUp, kUp}},
        {"the menu key, then a right click",
         {{kMenu, 0}, {WM_RBUTTONDOWN, 150}, {kRightUp, 190}},
         {kRightUp, WM_RBUTTONDOWN, kRightUp}},
        {"the pointer moving between a release and its twin",
         {{kUp, 0}, {WM_MOUSEMOVE, 1}, {kSelect, 2}},
         {kUp, WM_MOUSEMOVE}},
    };
    for (const IconActs& act : cases) {
        // Each case gets a fresh translator, because the result depends on the events before it
        // and a release left from one case could swallow the first event of the next.
        platform::win32::NotifyIconEvents events;
        // The time is passed in with each event, so gaps of up to 1500 ms are simulated without
        // sleeping.
        const auto start = platform::win32::NotifyIconEvents::Clock::now();
        std::vector<std::uint32_t> handed_on;
        for (const auto& [event, at] : act.events) {
            // An empty result means the event is swallowed and the window procedure would not see
            // it.
            if (const auto lp = events.translate(event, start + std::chrono::milliseconds(at))) {
                handed_on.push_back(*lp);
            }
        }
        EXPECT_EQ(handed_on, act.handed_on) << act.what;
    }
}

TEST_F(Win32Backend, TheIconComesBackWhenExplorerAnnouncesANewTaskbar) {
    contract::TrayThread thread(tray);
    tray.add_notify_icon(thread.hwnd(), 3, kTrayIcon, tray.load_icon(KRV_ICON_PATH), "Korrivan");
    ASSERT_TRUE(icon_exists(thread.hwnd(), 3));
    // As when Explorer restarts: the notification area has forgotten the icon...
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = to_hwnd(thread.hwnd());
    data.uID = 3;
    // The deletion goes straight to the shell and not through tray, so the backend still counts
    // the icon as shown and has a reason to put it back.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_FALSE(icon_exists(thread.hwnd(), 3));
    // ...and the new one tells every top-level window that it is there.
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    // The broadcast is only posted, so the tray thread handles it some time later and the icon has
    // to be waited for. RegisterWindowMessageW gives the same number for the same text throughout
    // the session, which is how the receiver recognises it.
    EXPECT_TRUE(wait_until([&] { return icon_exists(thread.hwnd(), 3); }));
    tray.delete_notify_icon(thread.hwnd(), 3);
}

// ---- Explorer's registry record of the desktops ----

constexpr const char* kDesktopA = "{0D1E6A6B-44A0-4B7F-9D4A-2F8E3C1B5A01}";
// The ids are compared as text, so they are written as they are expected back: in braces and with
// upper-case digits.
constexpr const char* kDesktopB = "{7A2C9E4D-13F5-4C88-A0B6-5E1D2F3A4B02}";
constexpr const char* kDesktopC = "{C3B8F1E2-9A47-4D6E-8F10-A2B3C4D5E603}";

// Widening character by character is enough because the ids are plain ASCII. IIDFromString expects
// the braces. The check is an EXPECT because ASSERT cannot be used in a function that returns a
// value.
GUID guid(const char* text) {
    GUID g;
    const std::string s(text);
    const std::wstring w(s.begin(), s.end());
    EXPECT_EQ(IIDFromString(w.c_str(), &g), S_OK);
    return g;
}

// A key of its own under HKEY_CURRENT_USER, standing in for Explorer's, removed afterwards.
class PlantedDesktops : public ::testing::Test {
  protected:
    // The random suffix keeps test runs at the same time out of each other's keys. The session id
    // has to match the 1 in the path that plant_current_windows10 writes.
    PlantedDesktops() {
        std::random_device seed;
        place.explorer_key = L"Software\\KrvTests\\Explorer" + std::to_wstring(seed());
        place.session_id = 1;
    }
    // The result is ignored: a test that planted nothing has no key to delete.
    ~PlantedDesktops() override { RegDeleteTreeW(HKEY_CURRENT_USER, place.explorer_key.c_str()); }

    // RegSetKeyValueW creates the missing keys on the way. The ids are stored back to back as raw
    // 16-byte GUIDs, so three desktops make a value of 48 bytes.
    void plant_binary(const std::wstring& subkey, const wchar_t* name, const std::vector<GUID>& ids) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (place.explorer_key + subkey).c_str(), name, REG_BINARY,
                                  ids.data(), static_cast<DWORD>(ids.size() * sizeof(GUID))),
                  ERROR_SUCCESS);
    }
    void plant_list(const std::vector<GUID>& ids) {
        plant_binary(L"\\VirtualDesktops", L"VirtualDesktopIDs", ids);
    }
    // The key is named after the id with its braces. The size is in bytes and includes the
    // terminating zero: a name of two characters takes (2 + 1) * 2 = 6 bytes.
    void plant_name(const char* id, const std::wstring& name) {
        const std::string s(id);
        const std::wstring key =
            place.explorer_key + L"\\VirtualDesktops\\Desktops\\" + std::wstring(s.begin(), s.end());
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Name", REG_SZ, name.c_str(),
                                  static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // Here the current desktop sits beside the list of ids, in one place for all sessions.
    void plant_current_windows11(const char* id) {
        plant_binary(L"\\VirtualDesktops", L"CurrentVirtualDesktop", {guid(id)});
    }
    // Here the current desktop is kept per session, under the session's number, apart from the
    // list.
    void plant_current_windows10(const char* id) {
        plant_binary(L"\\SessionInfo\\1\\VirtualDesktops", L"CurrentVirtualDesktop", {guid(id)});
    }

    DesktopRegistryPlace place;
};

const WindowsBuild kWindows10{19045, 4046};
const WindowsBuild kWindows11{22631, 4317};

TEST_F(PlantedDesktops, ListsTheDesktopsInOrderWithTheNamesTheUserGave) {
    // The second desktop gets no name on purpose: it must come back with an empty name and still
    // keep its position, counted from 1.
    plant_list({guid(kDesktopA), guid(kDesktopB), guid(kDesktopC)});
    plant_name(kDesktopA, L"仕事");
    plant_name(kDesktopC, L"Mail 📧");
    platform::win32::Win32Desktops desktops(place, kWindows11);
    EXPECT_EQ(desktops.list_desktops(),
              (std::vector<platform::Desktop>{
                  {kDesktopA, 1, "仕事"}, {kDesktopB, 2, ""}, {kDesktopC, 3, "Mail 📧"}}));
}

TEST_F(PlantedDesktops, TheCurrentDesktopIsWhereThatBuildKeepsIt) {
    plant_list({guid(kDesktopA), guid(kDesktopB), guid(kDesktopC)});
    plant_name(kDesktopB, L"Two");
    // Both places hold a value; each build must read its own.
    plant_current_windows11(kDesktopB);
    plant_current_windows10(kDesktopC);
    // The place carries a build number of its own beside the constructor's argument, so both are
    // set to the same build before each read.
    place.build = kWindows11.build;
    EXPECT_EQ(platform::win32::Win32Desktops(place, kWindows11).current_desktop(),
              (platform::Desktop{kDesktopB, 2, "Two"}));
    // The other build must now find the third desktop. Its position 3 comes from the list, and its
    // empty name from there being no name key.
    place.build = kWindows10.build;
    EXPECT_EQ(platform::win32::Win32Desktops(place, kWindows10).current_desktop(),
              (platform::Desktop{kDesktopC, 3, ""}));
}

// Only the list is planted, so both builds look in their own place, find nothing and fall back to
// the first entry.
TEST_F(PlantedDesktops, WithoutARecordedCurrentDesktopTheFirstIsCurrent) {
    plant_list({guid(kDesktopA), guid(kDesktopB)});
    for (const WindowsBuild build : {kWindows10, kWindows11}) {
        place.build = build.build;
        EXPECT_EQ(platform::win32::Win32Desktops(place, build).current_desktop(),
                  (platform::Desktop{kDesktopA, 1, ""}))
            << build.build;
    }
}

// Only the current desktop is recorded and there is no list. The list is then that single desktop
// at position 1, and both calls have to agree on it.
TEST_F(PlantedDesktops, BeforeASecondDesktopWasEverMadeTheCurrentOneIsTheOnlyOne) {
    plant_current_windows11(kDesktopB);
    place.build = kWindows11.build;
    platform::win32::Win32Desktops desktops(place, kWindows11);
    EXPECT_EQ(desktops.list_desktops(), (std::vector<platform::Desktop>{{kDesktopB, 1, ""}}));
    EXPECT_EQ(desktops.current_desktop(), (platform::Desktop{kDesktopB, 1, ""}));
}

TEST_F(PlantedDesktops, WithoutARecordOrAShellToAskThereIsOneDesktop) {
    // Wine has no shell to ask for the current desktop's id.
    platform::win32::Win32Desktops desktops(place, kWindows11);
    // Both calls must give the same made-up desktop, so that the current one can still be found in
    // the list.
    const platform::Desktop only{"{00000000-0000-0000-0000-000000000000}", 1, ""};
    EXPECT_EQ(desktops.list_desktops(), std::vector<platform::Desktop>{only});
    EXPECT_EQ(desktops.current_desktop(), only);
}

TEST_F(PlantedDesktops, AMalformedRecordIsAFailure) {
    // Nine bytes are not a multiple of the 16 bytes of a GUID, so the value cannot be split into
    // ids. This has to be told apart from a missing value, which is not a failure.
    const BYTE half_an_id[9] = {};
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (place.explorer_key + L"\\VirtualDesktops").c_str(),
                              L"VirtualDesktopIDs", REG_BINARY, half_an_id, sizeof half_an_id),
              ERROR_SUCCESS);
    EXPECT_THROW(platform::win32::Win32Desktops(place, kWindows11).list_desktops(), SystemError);
}

// ---- The shell's internal interfaces ----

TEST(ShellInterfaceTable, PicksTheLayoutOfTheBuildOrNone) {
    // Rows come in pairs around the limits where the layout changes: 22621.2214 has none and
    // 22621.2215 has one, while 22631.3154 and 22631.3155 differ in the manager's id. The revision
    // therefore matters as well as the build number.
    const struct {
        WindowsBuild build;
        std::optional<std::string_view> manager;  // none: the build is not known
        // This and the next field are compared only when a manager is given; the rows without one
        // just fill them in.
        int find_desktop;
        bool monitor;
    } cases[] = {
        {{7601, 0}, std::nullopt, 0, false},  // Windows 7, as a default Wine prefix reports
        {{10240, 16384}, std::nullopt, 0, false},
        {{14393, 0}, "F31574D6-B682-4CDC-BD56-1827860ABEC6", 12, false},
        {{19045, 4046}, "F31574D6-B682-4CDC-BD56-1827860ABEC6", 12, false},
        {{20348, 2}, "094AFE11-44F2-4BA0-976F-29A97E263EE0", 12, true},
        {{22000, 2538}, "B2F925B9-5A0F-4D2E-9F4D-2B1507593C10", 14, true},
        {{22621, 2214}, std::nullopt, 0, false},
        {{22621, 2215}, "A3175F2D-239C-4BD2-8AA0-EEBA8B0B138E", 13, false},
        {{22621, 3155}, "53F5CA0B-158F-4124-900C-057158060B27", 13, false},
        {{22631, 2428}, "A3175F2D-239C-4BD2-8AA0-EEBA8B0B138E", 13, false},
        {{22631, 3154}, "A3175F2D-239C-4BD2-8AA0-EEBA8B0B138E", 13, false},
        {{22631, 3155}, "53F5CA0B-158F-4124-900C-057158060B27", 13, false},
        {{26100, 1742}, "53F5CA0B-158F-4124-900C-057158060B27", 14, false},
        {{27000, 0}, std::nullopt, 0, false},
    };
    for (const auto& c : cases) {
        const auto layout = platform::win32::shell_interfaces_for(c.build);
        const std::string name = std::to_string(c.build.build) + "." + std::to_string(c.build.revision);
        // This has to stop the test on a mismatch, because the lines below dereference both
        // optionals.
        ASSERT_EQ(layout.has_value(), c.manager.has_value()) << name;
        if (!layout) continue;
        EXPECT_EQ(layout->manager_internal_iid, *c.manager) << name;
        EXPECT_EQ(layout->find_desktop, c.find_desktop) << name;
        EXPECT_EQ(layout->monitor_argument, c.monitor) << name;
    }
}

TEST_F(Win32Backend, WithoutTheShellsInterfacesTheirCallsFailCleanly) {
    // A real window is used, so that the failures below cannot be blamed on a bad handle.
    const Hwnd hwnd = harness.open_window({});
    const platform::Desktop some{kDesktopA, 1, ""};
    // A build the table does not know, and a known one on a system without Explorer's service (Wine).
    for (const WindowsBuild build : {WindowsBuild{27000, 0}, kWindows11}) {
        platform::win32::Win32Desktops desktops(DesktopRegistryPlace{}, build);
        const std::string name = std::to_string(build.build);
        // 22631.4317 lies past the last limit in the table for that build and has a layout, while
        // 27000 has none. The two rounds therefore fail at different stages, yet both have to end
        // in a SystemError.
        EXPECT_EQ(desktops.layout().has_value(), build.build != 27000) << name;
        try {
            desktops.switch_to_desktop(some);
            ADD_FAILURE() << "switch_to_desktop succeeded on " << name;
        } catch (const SystemError& e) {
            EXPECT_EQ(e.call(), "switch_to_desktop");
            // Only for the unknown build must the reason name the number, so that a report tells
            // which build lacks an entry.
            if (build.build == 27000) {
                EXPECT_NE(e.reason().find("27000"), std::string::npos) << e.reason();
            }
        }
        EXPECT_THROW(desktops.pin_window(hwnd), SystemError) << name;
        EXPECT_THROW(desktops.unpin_window(hwnd), SystemError) << name;
        EXPECT_THROW(desktops.move_window_to_desktop(hwnd, some), SystemError) << name;
    }
    harness.close_window(hwnd);
}

// Objects of a shell that is gone, as a call on them reports it.
struct FakeSession {
    // Zero stands for no connection; connect sets a positive number, which tells the old objects
    // from the new ones.
    int generation = 0;
    explicit operator bool() const { return generation != 0; }
};

TEST(ShellConnection, ObjectsOfARestartedShellAreObtainedAgainOnce) {
    FakeSession session;
    int connects = 0;
    // Numbers grow by one with each connection, so connects is the count and generation tells
    // which connection a call ran on.
    const auto connect = [&](FakeSession& s) { s.generation = ++connects; };
    // The first call connects; the objects are kept for the next.
    EXPECT_EQ(platform::win32::call_reconnecting(session, connect, [](FakeSession&) { return S_OK; }), S_OK);
    // The session is already connected here, so connect must not run again and the count stays at
    // 1.
    EXPECT_EQ(platform::win32::call_reconnecting(session, connect, [](FakeSession&) { return S_OK; }), S_OK);
    EXPECT_EQ(connects, 1);
    // Explorer restarted: the call on the old objects fails, and runs again on new ones.
    std::vector<int> seen;
    // The objects of generation 1 report RPC_E_DISCONNECTED, which leads to a new connection and a
    // second run on generation 2. The caller sees only the S_OK of that second run.
    const HRESULT hr = platform::win32::call_reconnecting(session, connect, [&](FakeSession& s) {
        seen.push_back(s.generation);
        return s.generation == 1 ? RPC_E_DISCONNECTED : S_OK;
    });
    EXPECT_EQ(hr, S_OK);
    // Exactly two entries: the call ran once on the old objects and once on the new ones.
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    // Any other failure is the caller's, without a new connection.
    EXPECT_EQ(
        platform::win32::call_reconnecting(session, connect, [](FakeSession&) { return E_ACCESSDENIED; }),
        E_ACCESSDENIED);
    // Still 2, so E_ACCESSDENIED was passed on without a reconnect. Reconnecting on any failure
    // would run a refused call twice.
    EXPECT_EQ(connects, 2);
}

}  // namespace
}  // namespace krv::win32test
