// Cases only the Win32 backend has: UTF-16 at the edges, the system's reasons, hotkeys and the tray icon
// under Wine, Explorer's registry record of the desktops, and the table of the shell's interfaces.
#include <windows.h>

#include <objbase.h>
#include <servprov.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/contract/tray_thread.h"
#include "platform/win32/desktop_registry.h"
#include "platform/win32/notify_icon_events.h"
#include "platform/win32/shell_connection.h"
#include "platform/win32/shell_interfaces.h"
#include "platform/win32/win32_desktops.h"
#include "platform/win32/win32_tray.h"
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

constexpr std::uint32_t kMods = platform::mod::kControl | platform::mod::kAlt | platform::mod::kShift;
constexpr std::uint32_t kKeyL = 0x4C;

HWND to_hwnd(Hwnd hwnd) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(hwnd));
}

// Wine's ntdll says so by exporting wine_get_version.
bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class Win32Backend : public ::testing::Test {
  protected:
    Win32Harness harness;
    platform::WindowApi& windows = harness.windows();
    platform::TrayHost& tray = harness.tray();
};

// ---- Text at the edges of the system ----

TEST_F(Win32Backend, NamesWeHandToTheSystemComeBackAsTheyWere) {
    const std::string class_name = "KRV_トレイ_🍣";
    const std::string window_name = "Korrivan トレイ 📌";
    contract::TrayThread thread(tray);
    // A second window on the tray thread, made with non-ASCII names.
    Hwnd hwnd = platform::kNoWindow;
    thread.run([&] { hwnd = tray.create_window(class_name, window_name, nullptr); });
    EXPECT_EQ(windows.get_class_name(hwnd), class_name);
    EXPECT_EQ(windows.get_window_text(hwnd), window_name);
    thread.run([&] { tray.destroy_window(hwnd); });
}

TEST_F(Win32Backend, ALoneSurrogateInATitleReadsAsTheReplacementCharacter) {
    contract::TrayThread thread(tray);
    // Windows takes any UTF-16, also a surrogate without its partner.
    const wchar_t title[] = {L'a', 0xD800, L'b', 0};
    ASSERT_TRUE(SetWindowTextW(to_hwnd(thread.hwnd()), title));
    EXPECT_EQ(windows.get_window_text(thread.hwnd()), "a\uFFFDb");
}

TEST_F(Win32Backend, IconLoadsFromAFolderWithANonAsciiName) {
    test::ScratchDir scratch(test::ScratchDir::Enter::kNo);
    const std::filesystem::path folder = scratch.path() / std::filesystem::path(u8"アイコン 📁");
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(KRV_ICON_PATH, folder / "KRV.ico");
    const std::u8string path = (folder / "KRV.ico").u8string();
    EXPECT_NE(tray.load_icon(std::string(path.begin(), path.end())), platform::IconHandle{0});
}

// ---- Failures carry the system's reason ----

TEST_F(Win32Backend, CallsOnAWindowThatClosedNameTheCallAndTheSystemsReason) {
    const Hwnd kept = harness.open_window({});
    const Hwnd gone = harness.open_window({});
    std::vector<Hwnd> listed;
    windows.enum_windows([&](Hwnd hwnd) {
        if (hwnd == gone) harness.close_window(gone);  // closes while the listing is being visited
        listed.push_back(hwnd);
        return true;
    });
    ASSERT_NE(std::find(listed.begin(), listed.end(), gone), listed.end());
    try {
        windows.get_window_rect(gone);
        ADD_FAILURE() << "get_window_rect on a closed window returned";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.call(), "get_window_rect");
        EXPECT_NE(e.reason().find("(1400)"), std::string::npos) << e.reason();  // ERROR_INVALID_WINDOW_HANDLE
    }
    const auto snapshot = windows.snapshot_windows();
    const auto has = [&](Hwnd hwnd) {
        return std::any_of(snapshot.begin(), snapshot.end(), [&](const auto& s) { return s.hwnd == hwnd; });
    };
    EXPECT_TRUE(has(kept));
    EXPECT_FALSE(has(gone));
    harness.close_window(kept);
}

// ---- Rectangles ----

TEST_F(Win32Backend, RectanglesAreGetWindowRectsResizeBordersIncluded) {
    // A resizable window: on Windows 10 and 11 its rectangle has invisible borders beyond the visible frame,
    // and layout files hold it so; the backend reports that rectangle, in a listing too.
    const Hwnd hwnd = harness.open_window({});
    ASSERT_TRUE(GetWindowLongW(to_hwnd(hwnd), GWL_STYLE) & WS_THICKFRAME);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(to_hwnd(hwnd), &r));
    const platform::Rect expected{r.left, r.top, r.right, r.bottom};
    EXPECT_EQ(windows.get_window_rect(hwnd), expected);
    const auto listing = windows.snapshot_windows();
    const auto it =
        std::find_if(listing.begin(), listing.end(), [&](const auto& w) { return w.hwnd == hwnd; });
    ASSERT_NE(it, listing.end());
    EXPECT_EQ(it->rect, expected);
    harness.close_window(hwnd);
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
    EXPECT_EQ(got[0].wp, 1u);
    // lParam: the modifiers in the low word, the key in the high word.
    EXPECT_EQ(got[0].lp, static_cast<std::int64_t>((kKeyL << 16) | kMods));
}

TEST_F(Win32Backend, AHeldCombinationAnswersOnceNotOncePerRepeat) {
    contract::TrayThread thread(tray);
    constexpr std::uint32_t kKeyM = 0x4D;
    thread.register_hotkey(1, kMods, kKeyL);
    thread.register_hotkey(2, kMods, kKeyM);
    // As the keyboard reports a held key: more presses without a release between them.
    std::vector<INPUT> inputs;
    const auto key = [&](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    for (WORD modifier : {VK_CONTROL, VK_MENU, VK_SHIFT})
        key(modifier, false);
    for (int repeat = 0; repeat < 4; ++repeat)
        key(kKeyL, false);
    key(kKeyL, true);
    // Then the other combination, once, to know that everything before it has arrived.
    key(kKeyM, false);
    key(kKeyM, true);
    for (WORD modifier : {VK_SHIFT, VK_MENU, VK_CONTROL})
        key(modifier, true);
    ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
    std::vector<contract::Received> got;
    ASSERT_TRUE(wait_until([&] {
        got = thread.wait_for(0);
        return std::any_of(got.begin(), got.end(), [](const auto& m) { return m.wp == 2; });
    }));
    // The flags the program stores and shows are the user's: the lParam carries no MOD_NOREPEAT.
    for (const auto& m : got)
        EXPECT_EQ(platform::msg::hotkey_modifiers(m.lp), kMods);
    const auto presses_of_l = std::count_if(got.begin(), got.end(), [](const auto& m) { return m.wp == 1; });
    if (presses_of_l > 1 && under_wine()) {
        GTEST_SKIP() << "Wine 8 sends WM_HOTKEY for each repeat, MOD_NOREPEAT or not (" << presses_of_l
                     << " for one press and three repeats here)";
    }
    EXPECT_EQ(presses_of_l, 1);
}

TEST(HotkeyRegistration, TheSystemIsToldNotToRepeatAndTheProgramsFlagsAreLeftAsTheyAre) {
    // MOD_NOREPEAT is 0x4000 in winuser.h. Wine does not act on it, so what is handed over is checked.
    const struct {
        std::uint32_t modifiers;
        std::uint32_t registered;
    } cases[] = {
        {0, 0x4000},
        {platform::mod::kAlt, 0x4001},
        {platform::mod::kControl | platform::mod::kShift, 0x4006},
        {platform::mod::kWin | platform::mod::kControl, 0x400A},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::win32::registered_hotkey_flags(c.modifiers), c.registered) << c.modifiers;
}

// ---- Keys sent to another program ----

TEST_F(Win32Backend, AKeyChordCarriesTheScanCodesOfItsKeys) {
    const Hwnd target = harness.open_window({});
    windows.set_foreground_window(target);
    windows.send_key_chord(platform::mod::kControl, platform::vk::k0 + 1);
    windows.send_key_chord(platform::mod::kControl, platform::vk::kTab);
    const std::string keys = "17d,49d,49u,17u,17d,9d,9u,17u";
    EXPECT_TRUE(wait_until([&] { return harness.client().keys_received(target) == keys; }))
        << harness.client().keys_received(target);
    // The keyboard's own codes (scan code set 1): Ctrl 0x1D, 1 0x02, Tab 0x0F. Programs that read them
    // (terminals, games, remote desktops) would see no key at all in a 0.
    EXPECT_EQ(harness.client().scan_codes_received(target), "29,2,2,29,29,15,15,29");
    harness.close_window(target);
}

// ---- The notification icon under Wine ----

// Wine shows icons in a tray of its own, one child window per icon.
std::vector<HWND> wine_tray_icons() {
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

bool icon_exists(Hwnd owner, std::uint32_t id) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = to_hwnd(owner);
    data.uID = id;
    // Modifying changes nothing here and succeeds only for an icon that is there.
    return Shell_NotifyIconW(NIM_MODIFY, &data);
}

void click(HWND window, DWORD down, DWORD up) {
    RECT r{};
    ASSERT_TRUE(GetWindowRect(window, &r));
    const int screen_w = GetSystemMetrics(SM_CXSCREEN) - 1;
    const int screen_h = GetSystemMetrics(SM_CYSCREEN) - 1;
    INPUT inputs[3] = {};
    for (INPUT& input : inputs)
        input.type = INPUT_MOUSE;
    inputs[0].mi.dx = ((r.left + r.right) / 2) * 65535 / screen_w;
    inputs[0].mi.dy = ((r.top + r.bottom) / 2) * 65535 / screen_h;
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs[1].mi.dwFlags = down;
    inputs[2].mi.dwFlags = up;
    ASSERT_EQ(SendInput(3, inputs, sizeof(INPUT)), 3u);
}

constexpr std::uint32_t kTrayIcon = platform::msg::kUser + 20;

// The icon messages the tray window's procedure saw, by their lParam (the mouse message).
std::vector<std::int64_t> icon_messages(const std::vector<contract::Received>& received, std::uint64_t id) {
    std::vector<std::int64_t> out;
    for (const auto& m : received) {
        if (m.msg == kTrayIcon && m.wp == id && m.lp != WM_MOUSEMOVE) out.push_back(m.lp);
    }
    return out;
}

std::vector<std::int64_t> releases(const std::vector<std::int64_t>& messages) {
    std::vector<std::int64_t> out;
    std::copy_if(messages.begin(), messages.end(), std::back_inserter(out),
                 [](std::int64_t lp) { return lp == WM_LBUTTONUP || lp == WM_RBUTTONUP; });
    return out;
}

TEST_F(Win32Backend, EachClickOnTheIconReachesTheTrayWindowOnce) {
    contract::TrayThread thread(tray);
    const std::vector<HWND> before = wine_tray_icons();
    tray.add_notify_icon(thread.hwnd(), 0, kTrayIcon, tray.load_icon(KRV_ICON_PATH), "Korrivan");
    HWND icon = nullptr;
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
        seen = icon_messages(thread.wait_for(0), 0);
        return std::count(seen.begin(), seen.end(), WM_LBUTTONUP) >= 2;
    }));
    // The oldest convention: wParam the icon id, lParam the mouse message; one release per click.
    EXPECT_EQ(releases(seen), (std::vector<std::int64_t>{WM_LBUTTONUP, WM_RBUTTONUP, WM_LBUTTONUP}));
    tray.delete_notify_icon(thread.hwnd(), 0);
    EXPECT_FALSE(icon_exists(thread.hwnd(), 0));
}

TEST_F(Win32Backend, TheIconsCallbacksOfVersion4ReachTheProcedureInTheOldestConvention) {
    contract::TrayThread thread(tray);
    tray.add_notify_icon(thread.hwnd(), 5, kTrayIcon, tray.load_icon(KRV_ICON_PATH), "Korrivan");
    // As the notification area sends them: the pointer in wParam, the event and the icon's id in lParam.
    for (const UINT event :
         std::initializer_list<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, WM_RBUTTONDOWN, WM_RBUTTONUP,
                                     static_cast<UINT>(WM_CONTEXTMENU), NIN_KEYSELECT, NIN_KEYSELECT}) {
        ASSERT_TRUE(
            SendNotifyMessageW(to_hwnd(thread.hwnd()), kTrayIcon, MAKEWPARAM(12, 34), MAKELPARAM(event, 5)));
    }
    // A posted message is handled after every message sent before it.
    constexpr std::uint32_t kMarker = platform::msg::kUser + 77;
    tray.post_message(thread.hwnd(), kMarker, 0, 0);
    std::vector<contract::Received> received;
    ASSERT_TRUE(wait_until([&] {
        received = thread.wait_for(0);
        return std::any_of(received.begin(), received.end(), [](const auto& m) { return m.msg == kMarker; });
    }));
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
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // KRV.ico holds a 16-pixel image; the default icon size (32) shrunk to the area's 16 would blur.
    EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(bitmap.bmHeight, GetSystemMetrics(SM_CYSMICON));
    DestroyIcon(icon);
}

// ---- One selection or one menu request per act of the user ----

struct IconActs {
    const char* what;
    std::vector<std::pair<std::uint32_t, int>> events;  // the event, and when it comes (ms)
    std::vector<std::uint32_t> handed_on;
};

TEST(NotifyIconEvents, EachActOfTheUserIsOneSelectionOrOneMenuRequest) {
    constexpr std::uint32_t kDown = WM_LBUTTONDOWN, kUp = WM_LBUTTONUP, kSelect = NIN_SELECT,
                            kKey = NIN_KEYSELECT, kMenu = WM_CONTEXTMENU, kRightUp = WM_RBUTTONUP;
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
        platform::win32::NotifyIconEvents events;
        const auto start = platform::win32::NotifyIconEvents::Clock::now();
        std::vector<std::uint32_t> handed_on;
        for (const auto& [event, at] : act.events) {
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
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_FALSE(icon_exists(thread.hwnd(), 3));
    // ...and the new one tells every top-level window that it is there.
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(wait_until([&] { return icon_exists(thread.hwnd(), 3); }));
    tray.delete_notify_icon(thread.hwnd(), 3);
}

// ---- Explorer's registry record of the desktops ----

constexpr const char* kDesktopA = "{0D1E6A6B-44A0-4B7F-9D4A-2F8E3C1B5A01}";
constexpr const char* kDesktopB = "{7A2C9E4D-13F5-4C88-A0B6-5E1D2F3A4B02}";
constexpr const char* kDesktopC = "{C3B8F1E2-9A47-4D6E-8F10-A2B3C4D5E603}";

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
    PlantedDesktops() {
        std::random_device seed;
        place.explorer_key = L"Software\\KrvTests\\Explorer" + std::to_wstring(seed());
        place.session_id = 1;
    }
    ~PlantedDesktops() override { RegDeleteTreeW(HKEY_CURRENT_USER, place.explorer_key.c_str()); }

    void plant_binary(const std::wstring& subkey, const wchar_t* name, const std::vector<GUID>& ids) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (place.explorer_key + subkey).c_str(), name, REG_BINARY,
                                  ids.data(), static_cast<DWORD>(ids.size() * sizeof(GUID))),
                  ERROR_SUCCESS);
    }
    void plant_list(const std::vector<GUID>& ids) {
        plant_binary(L"\\VirtualDesktops", L"VirtualDesktopIDs", ids);
    }
    void plant_name(const char* id, const std::wstring& name) {
        const std::string s(id);
        const std::wstring key =
            place.explorer_key + L"\\VirtualDesktops\\Desktops\\" + std::wstring(s.begin(), s.end());
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Name", REG_SZ, name.c_str(),
                                  static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    void plant_current_beside_list(const char* id) {
        plant_binary(L"\\VirtualDesktops", L"CurrentVirtualDesktop", {guid(id)});
    }
    void plant_current_in_session(const char* id) {
        plant_binary(L"\\SessionInfo\\1\\VirtualDesktops", L"CurrentVirtualDesktop", {guid(id)});
    }

    DesktopRegistryPlace place;
};

const WindowsBuild kWindows10{19045, 4046};
const WindowsBuild kServer2022{20348, 2762};
const WindowsBuild kWindows11{22631, 4317};

TEST_F(PlantedDesktops, ListsTheDesktopsInOrderWithTheNamesTheUserGave) {
    plant_list({guid(kDesktopA), guid(kDesktopB), guid(kDesktopC)});
    plant_name(kDesktopA, L"仕事");
    plant_name(kDesktopC, L"Mail 📧");
    platform::win32::Win32Desktops desktops(place, kWindows11);
    EXPECT_EQ(desktops.list_desktops(),
              (std::vector<platform::Desktop>{
                  {kDesktopA, 1, "仕事"}, {kDesktopB, 2, ""}, {kDesktopC, 3, "Mail 📧"}}));
}

TEST_F(PlantedDesktops, TheCurrentDesktopIsReadBesideTheListFirstThenFromTheSession) {
    // Where Explorer put the value, not the build, says where this system keeps it: Server 2022 (20348)
    // keeps it per session like Windows 10.
    const struct {
        const char* name;
        const char* beside_list;  // VirtualDesktops\CurrentVirtualDesktop
        const char* in_session;   // SessionInfo\1\VirtualDesktops\CurrentVirtualDesktop
        bool list;                // VirtualDesktops\VirtualDesktopIDs holds A, B, C
        std::vector<platform::Desktop> listed;
        platform::Desktop current;
    } cases[] = {
        {"Windows 11", kDesktopB, nullptr, true, {}, {kDesktopB, 2, "Two"}},
        {"Windows 10, Server 2022", nullptr, kDesktopC, true, {}, {kDesktopC, 3, ""}},
        {"both places", kDesktopB, kDesktopC, true, {}, {kDesktopB, 2, "Two"}},
        // Explorer writes the current desktop at the first switch; until then it is the first one.
        {"neither place", nullptr, nullptr, true, {}, {kDesktopA, 1, ""}},
        // Before a second desktop was ever made there is no list: the current desktop alone.
        {"no list, Windows 11", kDesktopB, nullptr, false, {{kDesktopB, 1, ""}}, {kDesktopB, 1, ""}},
        {"no list, Windows 10", nullptr, kDesktopC, false, {{kDesktopC, 1, ""}}, {kDesktopC, 1, ""}},
    };
    for (const auto& c : cases) {
        RegDeleteTreeW(HKEY_CURRENT_USER, place.explorer_key.c_str());
        if (c.list) plant_list({guid(kDesktopA), guid(kDesktopB), guid(kDesktopC)});
        plant_name(kDesktopB, L"Two");
        if (c.beside_list) plant_current_beside_list(c.beside_list);
        if (c.in_session) plant_current_in_session(c.in_session);
        for (const WindowsBuild build : {kWindows10, kServer2022, kWindows11}) {
            platform::win32::Win32Desktops desktops(place, build);
            const std::string name = std::string(c.name) + " on " + std::to_string(build.build);
            EXPECT_EQ(desktops.current_desktop(), c.current) << name;
            if (!c.list) {
                EXPECT_EQ(desktops.list_desktops(), c.listed) << name;
            }
        }
    }
}

TEST_F(PlantedDesktops, WithoutARecordOrAShellToAskThereIsOneDesktop) {
    // Wine has no shell to ask for the current desktop's id.
    platform::win32::Win32Desktops desktops(place, kWindows11);
    const platform::Desktop only{"{00000000-0000-0000-0000-000000000000}", 1, ""};
    EXPECT_EQ(desktops.list_desktops(), std::vector<platform::Desktop>{only});
    EXPECT_EQ(desktops.current_desktop(), only);
}

TEST_F(PlantedDesktops, AMalformedRecordIsAFailure) {
    const BYTE half_an_id[9] = {};
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (place.explorer_key + L"\\VirtualDesktops").c_str(),
                              L"VirtualDesktopIDs", REG_BINARY, half_an_id, sizeof half_an_id),
              ERROR_SUCCESS);
    EXPECT_THROW(platform::win32::Win32Desktops(place, kWindows11).list_desktops(), SystemError);
}

// ---- The shell's internal interfaces ----

// What the public descriptions of each build say its shell serves: the manager id it answers, the
// desktop objects' and the view collection's ids, and the manager's slots (IUnknown's three first).
// Written out from those sources (docs/platform-contract.md names them row by row), not from the table,
// so that a wrong id or slot there fails here.
struct PublishedBuild {
    const char* name;
    WindowsBuild build;
    std::string_view manager;
    std::string_view desktop;
    std::string_view views;
    int move_view_to_desktop, get_current_desktop, switch_desktop, find_desktop;
    bool monitor_argument;
};

constexpr std::string_view kViews1803 = "2C08ADF0-A386-4B35-9250-0FE183476FCC";
constexpr std::string_view kViews1809 = "1841C6D7-4F9D-42C0-AF41-8747538F10E5";

const PublishedBuild kPublished[] = {
    {"Windows 10 1607",
     {14393, 0},
     "F31574D6-B682-4CDC-BD56-1827860ABEC6",
     "FF72FFDD-BE7E-43FC-9C03-AD81681E88E4",
     kViews1803,
     4,
     6,
     9,
     12,
     false},
    {"Windows 10 1803",
     {17134, 1},
     "F31574D6-B682-4CDC-BD56-1827860ABEC6",
     "FF72FFDD-BE7E-43FC-9C03-AD81681E88E4",
     kViews1803,
     4,
     6,
     9,
     12,
     false},
    {"Windows 10 22H2",
     {19045, 4046},
     "F31574D6-B682-4CDC-BD56-1827860ABEC6",
     "FF72FFDD-BE7E-43FC-9C03-AD81681E88E4",
     kViews1809,
     4,
     6,
     9,
     12,
     false},
    {"Windows Server 2022",
     {20348, 2},
     "094AFE11-44F2-4BA0-976F-29A97E263EE0",
     "62FDF88B-11CA-4AFB-8BD8-2296DFAE49E2",
     kViews1809,
     4,
     6,
     9,
     12,
     true},
    // GetAllCurrentDesktops is not there yet: SwitchDesktop 9, FindDesktop 13.
    {"Windows 11 21H2",
     {22000, 2538},
     "B2F925B9-5A0F-4D2E-9F4D-2B1507593C10",
     "536D3495-B208-4CC9-AE26-DE8111275BF8",
     kViews1809,
     4,
     6,
     9,
     13,
     true},
    // The same ids, with GetAllCurrentDesktops after GetCurrentDesktop.
    {"Windows 11 22H2 at release",
     {22621, 1105},
     "B2F925B9-5A0F-4D2E-9F4D-2B1507593C10",
     "536D3495-B208-4CC9-AE26-DE8111275BF8",
     kViews1809,
     4,
     6,
     10,
     14,
     true},
    {"Windows 11 22H2.2215",
     {22621, 2215},
     "A3175F2D-239C-4BD2-8AA0-EEBA8B0B138E",
     "3F07F4BE-B107-441A-AF0F-39D82529072C",
     kViews1809,
     4,
     6,
     9,
     13,
     false},
    {"Windows 11 23H2.2428",
     {22631, 2428},
     "A3175F2D-239C-4BD2-8AA0-EEBA8B0B138E",
     "3F07F4BE-B107-441A-AF0F-39D82529072C",
     kViews1809,
     4,
     6,
     9,
     13,
     false},
    {"Windows 11 22H2.3085",
     {22621, 3085},
     "53F5CA0B-158F-4124-900C-057158060B27",
     "3F07F4BE-B107-441A-AF0F-39D82529072C",
     kViews1809,
     4,
     6,
     9,
     13,
     false},
    {"Windows 11 23H2.3155",
     {22631, 3155},
     "53F5CA0B-158F-4124-900C-057158060B27",
     "3F07F4BE-B107-441A-AF0F-39D82529072C",
     kViews1809,
     4,
     6,
     9,
     13,
     false},
    // SwitchDesktopAndMoveForegroundView after SwitchDesktop, under the same id.
    {"Windows 11 24H2",
     {26100, 1742},
     "53F5CA0B-158F-4124-900C-057158060B27",
     "3F07F4BE-B107-441A-AF0F-39D82529072C",
     kViews1809,
     4,
     6,
     9,
     14,
     false},
    {"Windows 11 25H2",
     {26200, 5074},
     "53F5CA0B-158F-4124-900C-057158060B27",
     "3F07F4BE-B107-441A-AF0F-39D82529072C",
     kViews1809,
     4,
     6,
     9,
     14,
     false},
};

std::string build_name(WindowsBuild build) {
    return std::to_string(build.build) + "." + std::to_string(build.revision);
}

TEST(ShellInterfaceTable, EveryPublishedBuildGetsItsLayoutFromTheIdItsShellAnswers) {
    const auto views = platform::win32::known_view_collection_ids();
    for (const PublishedBuild& p : kPublished) {
        const auto layout = platform::win32::choose_shell_interfaces(
            p.build, [&](std::string_view iid) { return iid == p.manager; });
        ASSERT_TRUE(layout.has_value()) << p.name;
        EXPECT_EQ(layout->manager_internal_iid, p.manager) << p.name;
        EXPECT_EQ(layout->desktop_iid, p.desktop) << p.name;
        EXPECT_EQ(layout->move_view_to_desktop, p.move_view_to_desktop) << p.name;
        EXPECT_EQ(layout->get_current_desktop, p.get_current_desktop) << p.name;
        EXPECT_EQ(layout->switch_desktop, p.switch_desktop) << p.name;
        EXPECT_EQ(layout->find_desktop, p.find_desktop) << p.name;
        EXPECT_EQ(layout->monitor_argument, p.monitor_argument) << p.name;
        EXPECT_NE(std::find(views.begin(), views.end(), p.views), views.end()) << p.name;
    }
}

TEST(ShellInterfaceTable, TheShellIsAskedNewestIdFirstAndTheFirstAnswerDecides) {
    const struct {
        const char* name;
        WindowsBuild build;
        std::vector<std::string_view> answered;  // by the shell, in any order
        std::optional<std::string_view> chosen;
        int find_desktop;
    } cases[] = {
        // A shell still serving the older id beside the new one.
        {"22631.3155 serving both",
         {22631, 3155},
         {"A3175F2D-239C-4BD2-8AA0-EEBA8B0B138E", "53F5CA0B-158F-4124-900C-057158060B27"},
         "53F5CA0B-158F-4124-900C-057158060B27",
         13},
        // A build newer than any source, whose shell kept 24H2's id, works with 24H2's layout.
        {"a later build",
         {28000, 1},
         {"53F5CA0B-158F-4124-900C-057158060B27"},
         "53F5CA0B-158F-4124-900C-057158060B27",
         14},
        // One whose shell changed its interfaces again answers none: nothing is guessed.
        {"interfaces changed again", {28000, 1}, {"4970BA3D-FD4E-4647-BEA3-D89076EF4B9C"}, std::nullopt, 0},
        {"no shell", {22631, 4317}, {}, std::nullopt, 0},
    };
    const auto known = platform::win32::known_manager_interface_ids();
    for (const auto& c : cases) {
        std::vector<std::string_view> asked;
        const auto layout = platform::win32::choose_shell_interfaces(c.build, [&](std::string_view iid) {
            asked.push_back(iid);
            return std::find(c.answered.begin(), c.answered.end(), iid) != c.answered.end();
        });
        ASSERT_EQ(layout.has_value(), c.chosen.has_value()) << c.name;
        // Each known id at most once, in the table's order, and none after the first answer.
        ASSERT_LE(asked.size(), known.size()) << c.name;
        EXPECT_TRUE(std::equal(asked.begin(), asked.end(), known.begin())) << c.name;
        if (!layout) {
            EXPECT_EQ(asked.size(), known.size()) << c.name;
            continue;
        }
        EXPECT_EQ(asked.back(), *c.chosen) << c.name;
        EXPECT_EQ(layout->manager_internal_iid, *c.chosen) << c.name;
        EXPECT_EQ(layout->find_desktop, c.find_desktop) << c.name;
    }
    // Newest first: the ids in the order the releases brought them, backwards.
    EXPECT_EQ(std::vector<std::string_view>(known.begin(), known.end()),
              (std::vector<std::string_view>{
                  "53F5CA0B-158F-4124-900C-057158060B27", "A3175F2D-239C-4BD2-8AA0-EEBA8B0B138E",
                  "B2F925B9-5A0F-4D2E-9F4D-2B1507593C10", "094AFE11-44F2-4BA0-976F-29A97E263EE0",
                  "F31574D6-B682-4CDC-BD56-1827860ABEC6"}));
    const auto views = platform::win32::known_view_collection_ids();
    EXPECT_EQ(std::vector<std::string_view>(views.begin(), views.end()),
              (std::vector<std::string_view>{kViews1809, kViews1803}));
}

// ---- The same interfaces called on a shell of the test's own ----

// One call an object of the fake shell received: its vtable slot and its first two arguments.
struct SlotCall {
    int slot;
    std::uintptr_t a;
    std::uintptr_t b;
};

// An object known only by its vtable, as the shell's are: every slot past IUnknown's three records its
// call and gives what `answer` says. The test owns it; references are not counted.
struct FakeObject {
    void* const* vtable;  // first, where a COM pointer points
    std::function<HRESULT(int slot, std::uintptr_t a, std::uintptr_t b)> answer =
        [](int, std::uintptr_t, std::uintptr_t) { return S_OK; };
    std::vector<SlotCall> calls;

    FakeObject();
    IUnknown* com() { return reinterpret_cast<IUnknown*>(this); }
    std::uintptr_t address() { return reinterpret_cast<std::uintptr_t>(this); }
};

template <int N>
HRESULT STDMETHODCALLTYPE fake_slot(FakeObject* self, std::uintptr_t a, std::uintptr_t b) {
    self->calls.push_back({N, a, b});
    return self->answer(N, a, b);
}
HRESULT STDMETHODCALLTYPE fake_query_interface(FakeObject*, REFIID, void** out) {
    *out = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE fake_add_ref(FakeObject*) {
    return 2;
}
ULONG STDMETHODCALLTYPE fake_release(FakeObject*) {
    return 1;
}

template <std::size_t... N>
std::array<void*, sizeof...(N)> fake_slots(std::index_sequence<N...>) {
    return {std::bit_cast<void*>(&fake_slot<static_cast<int>(N)>)...};
}

FakeObject::FakeObject() {
    static const std::array<void*, 32> table = [] {
        std::array<void*, 32> t = fake_slots(std::make_index_sequence<32>());
        t[0] = std::bit_cast<void*>(&fake_query_interface);
        t[1] = std::bit_cast<void*>(&fake_add_ref);
        t[2] = std::bit_cast<void*>(&fake_release);
        return t;
    }();
    vtable = table.data();
}

std::string text_of(REFGUID guid) {
    wchar_t buffer[40];
    StringFromGUID2(guid, buffer, 40);
    const std::wstring wide(buffer);
    return std::string(wide.begin() + 1, wide.end() - 1);  // without the braces
}

// A shell that serves one manager id, a view collection, the pinned-apps service and one desktop, and
// remembers which manager ids it was asked for. COM interfaces have no virtual destructor by design:
// objects are released through Release, never deleted through the interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class FakeShell final : public IServiceProvider {
  public:
    explicit FakeShell(std::string_view manager_id, std::string_view views_id, GUID desktop_id)
        : manager_id_(manager_id), views_id_(views_id), desktop_id_(desktop_id) {
        desktop.answer = [this](int slot, std::uintptr_t a, std::uintptr_t) {
            if (slot == 4) *reinterpret_cast<GUID*>(a) = desktop_id_;  // GetID
            return S_OK;
        };
        views.answer = [this](int, std::uintptr_t, std::uintptr_t b) {
            *reinterpret_cast<IUnknown**>(b) = view.com();  // GetViewForHwnd, if that is what was called
            return S_OK;
        };
        pinned.answer = [](int slot, std::uintptr_t, std::uintptr_t b) {
            if (slot == 6) *reinterpret_cast<BOOL*>(b) = FALSE;  // IsViewPinned
            return S_OK;
        };
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID riid, void** out) override {
        *out = nullptr;
        const std::string service_id = text_of(service);
        const std::string interface_id = text_of(riid);
        if (service_id == "C5E0CDCA-7B6E-41B2-9FC4-D93975CC467B") {  // the manager's service
            asked.push_back(interface_id);
            if (interface_id == manager_id_) *out = manager.com();
        } else if (service_id == views_id_ && interface_id == views_id_) {
            *out = views.com();
        } else if (service_id == "B5A399E7-1C87-46B8-88E9-FC5747B171BD" &&
                   interface_id == "4CE81583-1E4C-4632-A621-07A53543148F") {
            *out = pinned.com();
        }
        return *out != nullptr ? S_OK : E_NOINTERFACE;
    }

    platform::win32::ShellProvider provider() {
        return [this](void** out) {
            *out = static_cast<IServiceProvider*>(this);
            return S_OK;
        };
    }

    FakeObject manager, views, pinned, desktop, view;
    std::vector<std::string> asked;  // manager ids, in the order asked

  private:
    std::string manager_id_;
    std::string views_id_;
    GUID desktop_id_;
};
#pragma GCC diagnostic pop

TEST_F(Win32Backend, EachPublishedLayoutIsCalledSlotBySlotOnTheShellThatAnswersItsId) {
    const Hwnd hwnd = harness.open_window({});
    const GUID target_id = guid(kDesktopB);
    const platform::Desktop target{kDesktopB, 2, ""};
    const auto known = platform::win32::known_manager_interface_ids();
    for (const PublishedBuild& p : kPublished) {
        SCOPED_TRACE(p.name);
        FakeShell shell(p.manager, p.views, target_id);
        // Each desktop is the one the shell's FindDesktop and GetCurrentDesktop hand out.
        GUID asked_for{};  // by FindDesktop, read while the call lasts
        shell.manager.answer = [&](int slot, std::uintptr_t a, std::uintptr_t b) {
            if (slot == p.find_desktop) {
                asked_for = *reinterpret_cast<const GUID*>(a);
                *reinterpret_cast<IUnknown**>(b) = shell.desktop.com();
            }
            if (slot == p.get_current_desktop)
                *reinterpret_cast<IUnknown**>(p.monitor_argument ? b : a) = shell.desktop.com();
            return S_OK;
        };
        // An empty registry record: the one desktop there is comes from the shell.
        DesktopRegistryPlace place;
        place.explorer_key = L"Software\\KrvTests\\NoExplorer";
        platform::win32::Win32Desktops desktops(place, p.build, shell.provider());

        // Asked newest id first, until the one this shell serves.
        EXPECT_EQ(desktops.list_desktops(), (std::vector<platform::Desktop>{{kDesktopB, 1, ""}}));
        ASSERT_FALSE(shell.asked.empty());
        EXPECT_EQ(shell.asked.back(), p.manager);
        EXPECT_TRUE(std::equal(shell.asked.begin(), shell.asked.end(), known.begin()));
        ASSERT_EQ(shell.manager.calls.size(), 1U);
        EXPECT_EQ(shell.manager.calls[0].slot, p.get_current_desktop);
        if (p.monitor_argument) {
            EXPECT_EQ(shell.manager.calls[0].a, 0U) << "all monitors";
        }
        EXPECT_EQ(shell.desktop.calls.back().slot, 4) << "IVirtualDesktop::GetID";

        shell.manager.calls.clear();
        desktops.switch_to_desktop(target);
        ASSERT_EQ(shell.manager.calls.size(), 2U);
        EXPECT_EQ(shell.manager.calls[0].slot, p.find_desktop);
        EXPECT_TRUE(IsEqualGUID(asked_for, target_id));
        EXPECT_EQ(shell.manager.calls[1].slot, p.switch_desktop);
        EXPECT_EQ(p.monitor_argument ? shell.manager.calls[1].b : shell.manager.calls[1].a,
                  shell.desktop.address());
        if (p.monitor_argument) {
            EXPECT_EQ(shell.manager.calls[1].a, 0U) << "all monitors";
        }

        // Another program's window: its view from the collection, not pinned, found and moved.
        shell.manager.calls.clear();
        desktops.move_window_to_desktop(hwnd, target);
        ASSERT_EQ(shell.views.calls.size(), 1U);
        EXPECT_EQ(shell.views.calls[0].slot, 6) << "IApplicationViewCollection::GetViewForHwnd";
        EXPECT_EQ(shell.views.calls[0].a, static_cast<std::uintptr_t>(hwnd));
        ASSERT_EQ(shell.pinned.calls.size(), 1U);
        EXPECT_EQ(shell.pinned.calls[0].slot, 6) << "IVirtualDesktopPinnedApps::IsViewPinned";
        ASSERT_EQ(shell.manager.calls.size(), 2U);
        EXPECT_EQ(shell.manager.calls[0].slot, p.find_desktop);
        EXPECT_EQ(shell.manager.calls[1].slot, p.move_view_to_desktop);
        EXPECT_EQ(shell.manager.calls[1].a, shell.view.address());
        EXPECT_EQ(shell.manager.calls[1].b, shell.desktop.address());

        desktops.pin_window(hwnd);
        EXPECT_EQ(shell.pinned.calls.back().slot, 7) << "IVirtualDesktopPinnedApps::PinView";
        EXPECT_EQ(shell.pinned.calls.back().a, shell.view.address());
    }

    // A shell that serves none of the known ids: asked for each, called for nothing, a clean failure.
    FakeShell changed("4970BA3D-FD4E-4647-BEA3-D89076EF4B9C", kViews1809, target_id);
    platform::win32::Win32Desktops desktops(DesktopRegistryPlace{}, {28000, 1}, changed.provider());
    try {
        desktops.switch_to_desktop(target);
        ADD_FAILURE() << "switch_to_desktop succeeded";
    } catch (const SystemError& e) {
        EXPECT_NE(e.reason().find("answers none of the known desktop interfaces"), std::string::npos)
            << e.reason();
    }
    EXPECT_EQ(changed.asked, std::vector<std::string>(known.begin(), known.end()));
    EXPECT_TRUE(changed.manager.calls.empty());
    harness.close_window(hwnd);
}

TEST_F(Win32Backend, WithoutTheShellsInterfacesTheirCallsFailCleanly) {
    const Hwnd hwnd = harness.open_window({});
    const platform::Desktop some{kDesktopA, 1, ""};
    // A build no source describes, and a known one, on a system without Explorer's service (Wine).
    for (const WindowsBuild build : {WindowsBuild{28000, 0}, kWindows11}) {
        platform::win32::Win32Desktops desktops(DesktopRegistryPlace{}, build);
        const std::string name = build_name(build);
        try {
            desktops.switch_to_desktop(some);
            ADD_FAILURE() << "switch_to_desktop succeeded on " << name;
        } catch (const SystemError& e) {
            EXPECT_EQ(e.call(), "switch_to_desktop");
            EXPECT_FALSE(e.reason().empty());
        }
        EXPECT_THROW(desktops.pin_window(hwnd), SystemError) << name;
        EXPECT_THROW(desktops.unpin_window(hwnd), SystemError) << name;
        EXPECT_THROW(desktops.move_window_to_desktop(hwnd, some), SystemError) << name;
    }
    harness.close_window(hwnd);
}

// Objects of a shell that is gone, as a call on them reports it.
struct FakeSession {
    int generation = 0;
    explicit operator bool() const { return generation != 0; }
};

TEST(ShellConnection, ObjectsOfARestartedShellAreObtainedAgainOnce) {
    FakeSession session;
    int connects = 0;
    const auto connect = [&](FakeSession& s) { s.generation = ++connects; };
    // The first call connects; the objects are kept for the next.
    EXPECT_EQ(platform::win32::call_reconnecting(session, connect, [](FakeSession&) { return S_OK; }), S_OK);
    EXPECT_EQ(platform::win32::call_reconnecting(session, connect, [](FakeSession&) { return S_OK; }), S_OK);
    EXPECT_EQ(connects, 1);
    // Explorer restarted: the call on the old objects fails, and runs again on new ones.
    std::vector<int> seen;
    const HRESULT hr = platform::win32::call_reconnecting(session, connect, [&](FakeSession& s) {
        seen.push_back(s.generation);
        return s.generation == 1 ? RPC_E_DISCONNECTED : S_OK;
    });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    // Any other failure is the caller's, without a new connection.
    EXPECT_EQ(
        platform::win32::call_reconnecting(session, connect, [](FakeSession&) { return E_ACCESSDENIED; }),
        E_ACCESSDENIED);
    EXPECT_EQ(connects, 2);
}

}  // namespace
}  // namespace krv::win32test
