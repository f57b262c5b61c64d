// The tray host's contract: posted messages, hotkeys and their owners, icon files.
#include <string>
#include <thread>
#include <vector>

#include "platform/contract/contract.h"
#include "platform/contract/tray_thread.h"
#include "support/wait.h"

namespace krv::contract {
namespace {

using platform::SystemError;
namespace mod = platform::mod;

// Combinations no desktop binds by default, so the cases do not fight the window manager.
constexpr std::uint32_t kMods = mod::kControl | mod::kAlt | mod::kShift;
constexpr std::uint32_t kKeyJ = 0x4A;
constexpr std::uint32_t kKeyK = 0x4B;

// With Start::kLater the tray thread waits before pumping, so the first two messages must sit in
// the queue until start_loop(). The other two are posted while it pumps, which covers both ways a
// message can arrive.
TEST_P(TrayContract, PostedMessagesArriveOnTheTrayThreadInPostingOrder) {
    TrayThread tray_thread(tray(), TrayThread::Start::kLater);
    const Hwnd hwnd = tray_thread.hwnd();
    const std::uint32_t first = platform::msg::kUser + 20;
    const std::uint32_t second = platform::msg::kUser + 21;
    // Before the loop runs: these wait in the queue.
    tray().post_message(hwnd, first, 0, platform::msg::kLButtonUp);
    tray().post_message(hwnd, second, 1, -1);
    tray_thread.start_loop();
    // From another thread while the loop runs.
    std::thread([&] {
        // Joining the poster right away means that all four posts have been made before the wait
        // below begins. The last lParam does not fit in 32 bits, so a backend that narrows it
        // fails the comparison.
        tray().post_message(hwnd, first, 2, platform::msg::kRButtonUp);
        tray().post_message(hwnd, second, 3, -123456789012345);
    }).join();

    const std::thread::id t = tray_thread.id();
    const std::vector<Received> expected = {
        {first, 0, platform::msg::kLButtonUp, t},
        {second, 1, -1, t},
        {first, 2, platform::msg::kRButtonUp, t},
        {second, 3, -123456789012345, t},
    };
    // wait_for returns everything recorded so far, not just the requested count, so a stray or
    // repeated message that has arrived also breaks the equality.
    EXPECT_EQ(tray_thread.wait_for(expected.size()), expected);
}

TEST_P(TrayContract, HotkeyPressArrivesAsHotkeyMessageWithItsId) {
    TrayThread tray_thread(tray());
    tray_thread.register_hotkey(7, kMods, kKeyK);
    harness().press_hotkey(kMods, kKeyK);

    const std::vector<Received> got = tray_thread.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, platform::msg::kHotkey);
    EXPECT_EQ(got[0].wp, 7u);
    // WM_HOTKEY's lParam: the modifiers in the low word, the key in the high word.
    EXPECT_EQ(got[0].lp, static_cast<std::int64_t>((kKeyK << 16) | kMods));
    // The procedure records the thread it ran on, which must be the tray thread although the press
    // came from the test thread.
    EXPECT_EQ(got[0].thread, tray_thread.id());
}

TEST_P(TrayContract, HeldCombinationCannotBeRegisteredTwice) {
    TrayThread tray_thread(tray());
    harness().hold_hotkey_elsewhere(kMods, kKeyJ);
    // The exception is thrown on the tray thread and rethrown here by run(). The throw comes
    // before the id is remembered, so a refused id is not unregistered when the thread ends.
    EXPECT_THROW(tray_thread.register_hotkey(1, kMods, kKeyJ), SystemError) << "held by another program";

    tray_thread.register_hotkey(2, kMods, kKeyK);
    EXPECT_THROW(tray_thread.register_hotkey(3, kMods, kKeyK), SystemError) << "held by ourselves";

    tray_thread.unregister_hotkey(2);
    EXPECT_NO_THROW(tray_thread.register_hotkey(3, kMods, kKeyK)) << "free again after unregistering";
    harness().press_hotkey(kMods, kKeyK);
    const std::vector<Received> got = tray_thread.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    // Id 3 was refused once and accepted later. Getting 3 and not 2 shows that the press goes to
    // the registration now in force.
    EXPECT_EQ(got[0].wp, 3u);
}

TEST_P(TrayContract, OnlyTheCreatingThreadMayDestroyTheWindow) {
    TrayThread tray_thread(tray());
    // This call runs on the test thread, while the window belongs to the tray thread. The refusal
    // must also leave the window alive, as the next line checks.
    EXPECT_THROW(tray().destroy_window(tray_thread.hwnd()), SystemError);
    EXPECT_TRUE(windows().is_window(tray_thread.hwnd()));
}

TEST_P(TrayContract, IconLoadsFromARealFileOnly) {
    EXPECT_NE(tray().load_icon(KRV_ICON_PATH), platform::IconHandle{0});
    EXPECT_THROW(tray().load_icon(std::string(KRV_ICON_PATH) + ".missing"), SystemError);
}

}  // namespace
}  // namespace krv::contract
