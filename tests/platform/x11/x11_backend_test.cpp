// What only a real X server and window manager show: frame extents, windows that close under a
// call, grabs of other clients and lock modifiers, RandR mode changes, XTest input, listing in a
// constant number of round trips, a manager that rounds sizes or keeps a request waiting, and
// executables replaced under a running process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "inventory/window_manager.h"
#include "placement/restore.h"
#include "platform/contract/tray_thread.h"
#include "support/scratch_dir.h"
#include "support/wait.h"
#include "support/window_manager_access.h"
#include "support/x11/xcb_reply.h"
#include "x11_harness.h"

namespace krv::x11test {
namespace {

using platform::Hwnd;
using platform::Rect;
using platform::ShowCommand;
using platform::SystemError;
using test::wait_until;
using test::x11::ClientWindow;
using test::x11::take_reply;
using test::x11::XcbReply;
namespace swp = platform::swp;

// GoogleTest builds a new fixture object for every test, so no case shares a harness with another.
// Cases act through api() and desktops(), the backend under test, and check through h and its
// session, which look at the same server from outside.
class X11Backend : public ::testing::Test {
  protected:
    X11Harness h;
    platform::WindowApi& api() { return h.windows(); }
    platform::VirtualDesktopService& desktops() { return h.desktops(); }
    Hwnd open(const std::string& title) { return h.open_window({.title = title}); }
};

// Position and size go in as an outer frame and are read back in three ways: by the harness, by
// the backend and from the client window's own geometry. A backend that confused frame and client
// alike in setting and reading would agree with itself but not with the other two.
TEST_F(X11Backend, RectanglesAreOuterFramesAsTheServerSeesThem) {
    const Hwnd hwnd = open("framed");
    // The window manager publishes four widths in the order left, right, top, bottom, so
    // extents[2] is the height of the title bar.
    const std::vector<std::uint32_t> extents =
        h.session().cardinals(static_cast<xcb_window_t>(hwnd), "_NET_FRAME_EXTENTS");
    ASSERT_EQ(extents.size(), 4u);
    // Without decorations the frame and the client would have the same rectangle, and the checks
    // below would pass without proving anything.
    ASSERT_GT(extents[2], 0u) << "openbox draws a title bar: the case needs non-zero extents";

    api().set_window_pos(hwnd, 500, 300, 642, 505, swp::kNoZOrder);
    // Rect holds edges, not sizes: 500 + 642 = 1142 on the right and 300 + 505 = 805 at the
    // bottom.
    EXPECT_EQ(h.frame_of(hwnd), (Rect{500, 300, 1142, 805}));
    EXPECT_EQ(api().get_window_rect(hwnd), (Rect{500, 300, 1142, 805}));

    // The client itself gets the outer size less the decorations.
    xcb_connection_t* c = h.session().connection();
    const XcbReply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_window_t>(hwnd)), nullptr));
    ASSERT_TRUE(g);
    // With extents of 1, 1, 20 and 5, for example, the client would be 642 - 1 - 1 = 640 wide and
    // 505 - 20 - 5 = 480 high.
    EXPECT_EQ(g->width, 642 - extents[0] - extents[1]);
    EXPECT_EQ(g->height, 505 - extents[2] - extents[3]);
}

// A window may vanish between any two calls. The case closes one in the middle of an enumeration
// and expects an error for that handle alone, with the other window unaffected.
TEST_F(X11Backend, WindowClosingBetweenCallsFailsThoseCallsOnly) {
    const Hwnd going = open("going");
    const Hwnd staying = open("staying");
    EXPECT_EQ(api().get_window_text(going), "going");

    // Closed while the enumeration visits it: the queries fail, the next window still answers.
    std::vector<std::string> seen;
    api().enum_windows([&](Hwnd hwnd) {
        // The window opened last is visited first. Closing the other one at this point means its
        // handle is still to be visited when the window is already gone.
        if (hwnd == staying) h.close_window(going);
        try {
            // The exception is caught inside the visitor, so it does not cut the enumeration short
            // and the failure takes its place in the list.
            seen.push_back(api().get_window_text(hwnd));
        } catch (const SystemError& e) {
            seen.push_back(std::string("failed: ") + e.call());
        }
        return true;
    });
    EXPECT_THAT(seen, ::testing::ElementsAre("staying", "failed: get_window_text"));
    EXPECT_THROW(api().set_window_pos(going, 0, 0, 100, 100, 0), SystemError);
    EXPECT_THROW(desktops().pin_window(going), SystemError);

    std::vector<Hwnd> listed;
    // A snapshot begun after the close leaves the dead window out altogether, where the
    // enumeration already under way still handed over its handle.
    for (const platform::WindowSnapshot& s : api().snapshot_windows())
        listed.push_back(s.hwnd);
    EXPECT_THAT(listed, ::testing::ElementsAre(staying));
    EXPECT_EQ(api().get_window_text(staying), "staying");
}

// Covers what a client may leave out or fill in differently: a title in the old property alone, no
// pid, a pid that belongs to another machine and a pid without a process.
TEST_F(X11Backend, ProcessAndTitleFallbacks) {
    const Hwnd legacy = h.open_client_window({.title = "Café crème", .legacy_name = true});
    EXPECT_EQ(api().get_window_text(legacy), "Café crème") << "WM_NAME in ISO 8859-1 reads as UTF-8";

    const Hwnd no_pid = h.open_client_window({.title = "no pid", .pid = "none"});
    EXPECT_THROW(api().get_window_process_id(no_pid), SystemError);

    // A client of another host (ssh -X) carries that host's pid: here it would name an unrelated
    // process, so it names none. This host's own name, short or as given, keeps the pid.
    char host[256] = {};
    // The last byte stays out of the call's reach. The array starts zeroed, so the name ends in a
    // zero even if it was cut to fit.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const struct {
        std::string machine;
        bool local;
    } machines[] = {
        {"elsewhere.example.org", false}, {host, true}, {std::string(host) + ".example.org", true}};
    // Each machine name is checked on both paths, because they report a missing pid differently:
    // the single call throws, the snapshot leaves the field empty.
    for (const auto& m : machines) {
        const Hwnd hwnd = h.open_client_window({.title = "from " + m.machine, .machine = m.machine});
        const std::vector<platform::WindowSnapshot> all = api().snapshot_windows();
        const auto listed =
            std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.hwnd == hwnd; });
        // An assertion that ends the test, since listed is dereferenced below.
        ASSERT_NE(listed, all.end());
        if (m.local) {
            EXPECT_EQ(api().get_window_process_id(hwnd), h.expected_pid()) << m.machine;
            EXPECT_EQ(listed->pid, h.expected_pid()) << m.machine;
        } else {
            EXPECT_THROW(api().get_window_process_id(hwnd), SystemError) << m.machine;
            EXPECT_FALSE(listed->pid) << m.machine;
        }
    }

    // A pid whose process has ended: the path cannot be read.
    EXPECT_THROW(api().get_process_image_path(0x7FFFFFF0), SystemError);
    // The link /proc/self/exe gives the test's own path without going through the backend.
    EXPECT_EQ(api().get_process_image_path(api().current_process_id()),
              std::filesystem::read_symlink("/proc/self/exe"));
}

// The snapshot and the batched desktop query are shortcuts for many single calls. The first half
// compares them field by field with those calls, over windows chosen to differ in owner, state,
// name, pid and desktop; the last part compares their cost for few and many windows.
TEST_F(X11Backend, SnapshotAgreesWithTheSingleCallsAndCostsTheSameRoundTripsForAnyCount) {
    const Hwnd plain = open("plain");
    const Hwnd owned = h.open_window({.title = "owned", .owner = plain});
    const Hwnd minimised = open("minimised");
    h.minimize_window(minimised);
    const Hwnd legacy = h.open_client_window({.title = "légacy", .class_name = "Old", .legacy_name = true});
    const Hwnd no_pid = h.open_client_window({.title = "no pid", .pid = "none"});
    // Must come before list_desktops()[1] is used below, which needs a second desktop to exist.
    h.ensure_desktops(2);
    const Hwnd elsewhere = open("elsewhere");
    desktops().move_window_to_desktop(elsewhere, desktops().list_desktops()[1]);
    const Hwnd pinned = open("pinned");
    desktops().pin_window(pinned);

    const std::vector<platform::WindowSnapshot> snapshot = api().snapshot_windows();
    // The handles in the order of the enumeration. The snapshot has to list the same windows in
    // the same order, which is what lets the loop compare them by index.
    std::vector<Hwnd> order;
    api().enum_windows([&](Hwnd hwnd) {
        order.push_back(hwnd);
        return true;
    });
    // Ends the test on a mismatch, as the loop uses one index for both lists.
    ASSERT_EQ(snapshot.size(), order.size());
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
        const platform::WindowSnapshot& s = snapshot[i];
        const Hwnd w = order[i];
        ASSERT_EQ(s.hwnd, w);
        EXPECT_EQ(s.visible, api().is_window_visible(w)) << w;
        EXPECT_EQ(s.iconic, api().is_iconic(w)) << w;
        EXPECT_EQ(s.parent, api().get_parent(w)) << w;
        EXPECT_EQ(s.title, api().get_window_text(w)) << w;
        EXPECT_EQ(s.class_name, api().get_class_name(w)) << w;
        EXPECT_EQ(s.rect, api().get_window_rect(w)) << w;
        // The single call throws for this window, so there is nothing to compare with. An empty
        // pid is the expected answer.
        if (w == no_pid) {
            EXPECT_FALSE(s.pid);
        } else if (s.pid) {
            EXPECT_EQ(*s.pid, api().get_window_process_id(w));
            EXPECT_EQ(s.image_path, api().get_process_image_path(*s.pid));
        }
    }
    // Returns a copy of the entry. It may be asked for windows in the snapshot alone, since the
    // result of the search is dereferenced as it is.
    auto find = [&](Hwnd w) {
        return *std::find_if(snapshot.begin(), snapshot.end(), [&](auto& s) { return s.hwnd == w; });
    };
    EXPECT_TRUE(find(minimised).iconic);
    EXPECT_FALSE(find(elsewhere).iconic) << "a window of another desktop is not minimised";
    EXPECT_TRUE(find(elsewhere).visible);
    EXPECT_EQ(find(owned).parent, plain);
    EXPECT_EQ(find(legacy).title, "légacy");
    EXPECT_EQ(find(legacy).class_name, "Old");

    // The handle that names no window comes last, so the loop below can stop one short and leave
    // it to a check of its own. One bad handle must not spoil the answers for the others.
    const std::vector<Hwnd> asked = {plain, elsewhere, pinned, 0};
    const std::vector<std::optional<platform::WindowDesktop>> where = desktops().window_desktops(asked);
    ASSERT_EQ(where.size(), asked.size());
    for (std::size_t i = 0; i + 1 < asked.size(); ++i) {
        ASSERT_TRUE(where[i]) << i;
        EXPECT_EQ(where[i]->id, desktops().window_desktop_id(asked[i]));
        EXPECT_EQ(where[i]->pinned, desktops().is_window_pinned(asked[i]));
    }
    EXPECT_FALSE(where.back()) << "handle 0";

    // The batch pipelines its requests: more windows, the same number of waits for the server.
    auto round_trips_of_a_listing = [&] {
        // The counter keeps running for the backend's whole life, so the cost of one listing is
        // the difference between two readings.
        const std::uint64_t before = h.backend().round_trips();
        const std::vector<platform::WindowSnapshot> all = api().snapshot_windows();
        std::vector<Hwnd> handles;
        for (const auto& s : all)
            handles.push_back(s.hwnd);
        // The answers were checked above; here the call is made for its cost.
        desktops().window_desktops(handles);
        return h.backend().round_trips() - before;
    };
    // Measured with the seven windows opened above, then again with twelve more. The comparison is
    // for equality, so even a single extra wait among the 19 windows would show.
    const std::uint64_t few = round_trips_of_a_listing();
    for (int i = 0; i < 12; ++i)
        open("more " + std::to_string(i));
    EXPECT_EQ(round_trips_of_a_listing(), few);
}

TEST_F(X11Backend, BatchedMovesAndARestoreWaitAsOftenForManyWindowsAsForFew) {
    // What a restore of the windows costs in waits for the server and the manager: the same for 12 windows
    // as for 3, and every window where its record says.
    const std::string process = std::filesystem::path(h.expected_image_path()).filename().string();
    // Opens count windows, records a target rectangle for each, restores them and returns the
    // number of waits. offset keeps the titles of the two runs apart: the first uses "restored 0"
    // to "restored 2", the second "restored 3" to "restored 14". The first three windows are still
    // open in the second run, so a repeated title would fit two windows.
    auto waits_of_a_restore = [&](int count, int offset) {
        inventory::WindowManager wm(api(), desktops());
        std::vector<std::pair<Hwnd, Rect>> expected;
        for (int i = 0; i < count; ++i) {
            const std::string title = "restored " + std::to_string(offset + i);
            const Hwnd hwnd = open(title);
            // Every window gets a position and a size of its own, so an answer applied to the
            // wrong window shows. For i = 2 the rectangle is {160, 120, 562, 422}, which the
            // record stores as 402 by 302 at (160, 120).
            const Rect rect{100 + 30 * i, 80 + 20 * i, 100 + 30 * i + 400 + i, 80 + 20 * i + 300 + i};
            auto record = std::make_shared<inventory::WindowData>();
            record->process = process;
            record->title = title;
            record->left = rect.left;
            record->top = rect.top;
            record->width = rect.right - rect.left;
            record->height = rect.bottom - rect.top;
            test::saved_settings_of(wm).push_back(record);
            expected.emplace_back(hwnd, rect);
        }
        // Reads the windows in before the count starts, so that the listing is not charged to the
        // restore.
        wm.refresh();
        const std::uint64_t before = h.backend().round_trips();
        placement::restore_windows(api(), desktops(), wm, true);
        // Taken before the frames are checked, so nothing the checks do can enter the count.
        const std::uint64_t waits = h.backend().round_trips() - before;
        for (const auto& [hwnd, rect] : expected) {
            EXPECT_EQ(h.frame_of(hwnd), rect) << hwnd;
        }
        return waits;
    };
    const std::uint64_t few = waits_of_a_restore(3, 0);
    EXPECT_EQ(waits_of_a_restore(12, 3), few);

    // The batch alone: one wait for the frames and one for the manager, however many windows.
    std::vector<platform::WindowPos> moves;
    // The windows are opened while the list is built, ahead of the counter's first reading. The
    // zero width and height are ignored because of kNoSize.
    for (int i = 0; i < 5; ++i)
        moves.push_back({open("batch " + std::to_string(i)), 40 * i, 60, 0, 0,
                         swp::kNoSize | swp::kNoZOrder | swp::kNoActivate});
    const std::uint64_t before = h.backend().round_trips();
    // The result holds one flag for each move, in the order of the list.
    EXPECT_EQ(api().set_window_positions(moves), std::vector<bool>(moves.size(), true));
    EXPECT_EQ(h.backend().round_trips() - before, 2u);
}

// Not a case of the fixture, because it needs a harness started with a tray. The panel is looked
// up by its class name, then both ways of asking, the snapshot's field and the single call, have
// to agree about it.
TEST(X11Shell, ThePanelIsAShellWindowAndApplicationsAreNot) {
    X11Harness h({.tray = true});
    const Hwnd app = h.open_window({.title = "application"});
    std::optional<platform::WindowSnapshot> panel;
    for (const auto& s : h.windows().snapshot_windows()) {
        if (s.class_name == "trayer") panel = s;
    }
    ASSERT_TRUE(panel) << "trayer's panel is managed";
    EXPECT_TRUE(panel->shell);
    EXPECT_TRUE(h.windows().is_shell_window(panel->hwnd));
    EXPECT_FALSE(h.windows().is_shell_window(app));
    // A handle that names no window is an error, not a plain "no".
    EXPECT_THROW(h.windows().is_shell_window(0), SystemError);
}

// The sizes are read straight after the change with no polling, so a backend that answered from a
// size it had kept would fail. With one output, the virtual and the primary screen have the same
// size.
TEST_F(X11Backend, ScreenSizesFollowAModeChangeAtOnce) {
    EXPECT_EQ(api().virtual_screen_size(), (platform::Size{2560, 1440}));
    EXPECT_EQ(api().primary_screen_size(), (platform::Size{2560, 1440}));
    h.set_screen_size({1280, 720});
    EXPECT_EQ(api().virtual_screen_size(), (platform::Size{1280, 720}));
    EXPECT_EQ(api().primary_screen_size(), (platform::Size{1280, 720}));
}

// The target sits on a desktop that is not shown, so activating it has to switch the desktop as
// well. The key press is sent once the client itself has reported the focus, because keys go to
// whichever window holds it at that moment.
TEST_F(X11Backend, ForegroundShowsTheWindowsDesktopAndKeysReachIt) {
    h.ensure_desktops(3);
    const Hwnd hwnd = open("typing target");
    const platform::Desktop third = desktops().list_desktops()[2];
    desktops().move_window_to_desktop(hwnd, third);
    // Opened after the target was moved away, so another window stands between the target and the
    // focus.
    open("in the way");

    api().set_foreground_window(hwnd);
    EXPECT_EQ(desktops().current_desktop().id, third.id);
    EXPECT_EQ(h.session().cardinal(h.session().root(), "_NET_ACTIVE_WINDOW"), hwnd);

    test::x11::TestClient& client = h.session().client();
    std::optional<std::string> e;
    // Skips the lines left from opening the windows and stops at the target's focus line. An empty
    // result means no further line came in time, which the assertion below reports.
    while ((e = client.next_event()) && *e != "focus " + std::to_string(hwnd)) {
    }
    ASSERT_TRUE(e) << "the window never got the focus";

    // Ctrl+1 as the activation sends it: the window sees "1" pressed with Control held.
    xcb_connection_t* c = h.session().connection();
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> syms(xcb_key_symbols_alloc(c),
                                                                             &xcb_key_symbols_free);
    // The result is a list of keycodes ended by a zero, as a symbol may sit on several keys. The
    // first one is used.
    const XcbReply<xcb_keycode_t> one(xcb_key_symbols_get_keycode(syms.get(), '1'));
    ASSERT_TRUE(one);
    api().send_key_chord(platform::mod::kControl, platform::vk::k0 + 1);
    // The beginning of the line the client prints for the press. The closing space keeps keycode 1
    // from matching 10, and what follows it is the modifier state: "key 77 press 10 4" leaves "4",
    // the Control bit.
    const std::string expected =
        "key " + std::to_string(hwnd) + " press " + std::to_string(one.get()[0]) + " ";
    std::vector<std::string> keys;
    // Every line is kept, so a failure can print what arrived in place of the expected press.
    while ((e = client.next_event(std::chrono::seconds(5)))) {
        keys.push_back(*e);
        if (e->rfind(expected, 0) == 0) break;
    }
    ASSERT_TRUE(e) << ::testing::PrintToString(keys);
    const unsigned state = static_cast<unsigned>(std::stoul(e->substr(expected.size())));
    // Tests the one bit and not the whole state, so a lock modifier that happens to be on does no
    // harm.
    EXPECT_TRUE(state & XCB_MOD_MASK_CONTROL) << *e;

    EXPECT_THROW(api().send_key_chord(platform::mod::kControl, 0xE5 /* VK_PROCESSKEY: no key symbol */),
                 SystemError);
    EXPECT_EQ(api().held_modifiers(), 0U) << "a refused chord leaves no key down";
}

// The two ways of bringing a window back differ in focus alone: kShowNoActivate must leave the
// active window as it was, kRestore must make the restored window the active one.
TEST_F(X11Backend, ShowWithoutActivationLeavesTheFocusAlone) {
    const Hwnd minimised = open("minimised");
    const Hwnd focused = open("focused");
    h.minimize_window(minimised);
    api().set_foreground_window(focused);
    api().show_window(minimised, ShowCommand::kShowNoActivate);
    // Read at once: show_window may return only when the window is no longer minimised.
    EXPECT_FALSE(api().is_iconic(minimised));
    EXPECT_EQ(h.session().cardinal(h.session().root(), "_NET_ACTIVE_WINDOW"), focused);

    h.minimize_window(minimised);
    api().show_window(minimised, ShowCommand::kRestore);
    EXPECT_FALSE(api().is_iconic(minimised));
    // The change of active window is polled for, unlike the state above, since the manager may
    // announce it a little later.
    EXPECT_TRUE(wait_until(
        [&] { return h.session().cardinal(h.session().root(), "_NET_ACTIVE_WINDOW") == minimised; }));
}

// The server knows desktops by position, so after a shrink and a growth the third place is filled
// again. The backend's ids must tell the two apart, or something saved for the old desktop would
// be applied to the new one.
TEST_F(X11Backend, DesktopIdsOfRemovedDesktopsNeverComeBack) {
    h.ensure_desktops(4);
    const std::vector<platform::Desktop> four = desktops().list_desktops();
    ASSERT_EQ(four.size(), 4u);
    h.session().set_desktop_count(2);
    const std::vector<platform::Desktop> two = desktops().list_desktops();
    ASSERT_EQ(two.size(), 2u);
    // Desktops that survive the change keep their ids.
    EXPECT_EQ(two[0].id, four[0].id);
    EXPECT_EQ(two[1].id, four[1].id);
    // A Desktop value obtained earlier outlives the desktop itself. Using it has to fail and not
    // lead to some other desktop.
    EXPECT_THROW(desktops().switch_to_desktop(four[3]), SystemError);

    h.session().set_desktop_count(4);
    const std::vector<platform::Desktop> again = desktops().list_desktops();
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[1].id, four[1].id);
    EXPECT_NE(again[2].id, four[2].id) << "a new third desktop is not the old one";
    EXPECT_NE(again[3].id, four[3].id);
    EXPECT_EQ(again[2].name, four[2].name) << "openbox names desktops by position";
}

// The lock modifiers the server holds now (NumLock is Mod2 on Xvfb's map).
std::uint16_t lock_state(test::x11::X11Session& session) {
    xcb_connection_t* c = session.connection();
    const XcbReply<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, session.root()), nullptr));
    // Other modifiers are masked out. The value for a failed query cannot equal any expected mask,
    // the largest of which is 16 + 2 = 18, so a failure is not taken for "no locks".
    return r ? static_cast<std::uint16_t>(r->mask & (XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK)) : 0xFFFF;
}

// The mask lock_state should report for these keys: an empty list gives 0, Num_Lock alone 16, both
// keys 18. Any name other than "Num_Lock" is counted as Caps Lock.
std::uint16_t expected_locks(const std::vector<std::string>& keys) {
    std::uint16_t mask = 0;
    for (const std::string& key : keys)
        mask |= key == "Num_Lock" ? XCB_MOD_MASK_2 : XCB_MOD_MASK_LOCK;
    return mask;
}

// First come keys that cannot be registered, which must be refused without grabbing anything in
// their place. Then two registrations of the same key with different modifiers must be told apart.
TEST_F(X11Backend, HotkeysNeedAKeyOfTheKeyboardMapAndTakeTheWindowsKeyAsSuper) {
    constexpr std::uint32_t kF13 = platform::vk::kF1 + 12;
    constexpr std::uint32_t kF14 = platform::vk::kF1 + 13;  // Xvfb's keyboard has none
    constexpr std::uint32_t kMods = platform::mod::kControl | platform::mod::kShift;
    contract::TrayThread tray(h.tray());
    const struct {
        const char* name;
        std::uint32_t virtual_key;
    } missing[] = {{"a key the keyboard map lacks", kF14}, {"a virtual key with no key symbol", 0xE5}};
    for (const auto& m : missing) {
        // Both passes use id 1, which works because a refused registration leaves the id free.
        EXPECT_THROW(tray.register_hotkey(1, kMods, m.virtual_key), SystemError) << m.name;
        // Nothing else was grabbed in its place: another client can still take any key with these
        // modifiers (a grab of AnyKey fails where any single key is held).
        xcb_connection_t* c = h.session().connection();
        // An empty result means that the server accepted the grab.
        const XcbReply<xcb_generic_error_t> error(xcb_request_check(
            c, xcb_grab_key_checked(c, 1, h.session().root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT,
                                    XCB_GRAB_ANY, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        EXPECT_FALSE(error) << m.name;
        // Releases the trial grab, which would otherwise block the registrations that follow.
        xcb_ungrab_key(c, XCB_GRAB_ANY, h.session().root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
        // A request with a reply, made for its side effect: once the answer is here, the server
        // has dealt with the ungrab before it.
        take_reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    // MOD_WIN is Super, a modifier of its own: Win+F13 and Ctrl+F13 are two combinations, and the
    // presses of Super+F13 and Ctrl+F13 fire one each.
    tray.register_hotkey(2, platform::mod::kWin, kF13);
    // Both registrations use F13, so the modifier is all that separates them.
    tray.register_hotkey(3, platform::mod::kControl, kF13);
    h.press_hotkey(platform::mod::kWin, kF13);
    h.press_hotkey(platform::mod::kControl, kF13);
    const std::vector<contract::Received> got = tray.wait_for(2);
    ASSERT_EQ(got.size(), 2u);
    // wp carries the id given at registration, and lp packs the modifiers and the key. The
    // messages have to arrive in the order of the presses.
    EXPECT_EQ(got[0].wp, 2u);
    EXPECT_EQ(platform::msg::hotkey_modifiers(got[0].lp), platform::mod::kWin);
    EXPECT_EQ(platform::msg::hotkey_virtual_key(got[0].lp), kF13);
    EXPECT_EQ(got[1].wp, 3u);
}

// A held key reaches the client as a stream of releases and presses. The hotkey must count the
// whole stream as one press, yet answer again after a real release.
TEST_F(X11Backend, AHeldHotkeyAnswersOnceUntilItIsLetGo) {
    constexpr std::uint32_t kF12 = platform::vk::kF1 + 11;
    constexpr std::uint32_t kF13 = platform::vk::kF1 + 12;
    // The server repeats a held key after 50 ms, fifty times a second, each repeat a release and a press
    // of its own to a client that has not asked otherwise.
    ASSERT_EQ(h.session().run({"xset", "r", "rate", "50", "50"}).exit_code, 0);
    contract::TrayThread tray(h.tray());
    tray.register_hotkey(1, platform::mod::kControl, kF13);
    tray.register_hotkey(2, platform::mod::kControl, kF12);

    xcb_connection_t* c = h.session().connection();
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> syms(xcb_key_symbols_alloc(c),
                                                                             &xcb_key_symbols_free);
    // Gives the first keycode for a symbol, or 0 where the map lacks it. X keycodes start at 8, so
    // 0 cannot be a real key and the assertion below catches it.
    const auto keycode = [&](xcb_keysym_t keysym) {
        std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
            xcb_key_symbols_get_keycode(syms.get(), keysym), &std::free);
        return codes ? codes.get()[0] : xcb_keycode_t{0};
    };
    const xcb_keycode_t ctrl = keycode(0xFFE3);  // Control_L
    const xcb_keycode_t f12 = keycode(key_name(kF12).keysym);
    const xcb_keycode_t f13 = keycode(key_name(kF13).keysym);
    ASSERT_TRUE(ctrl && f12 && f13);
    // Ctrl+F13 held for 400 ms of the server's own time (XTest's delay holds the release back), then
    // Ctrl+F12 once. The server takes them in order, so every repeat of F13 comes before F12's press.
    const auto fake = [&](std::uint8_t type, xcb_keycode_t code, std::uint32_t delay_ms = 0) {
        xcb_test_fake_input(c, type, code, delay_ms, XCB_NONE, 0, 0, 0);
    };
    fake(XCB_KEY_PRESS, ctrl);
    fake(XCB_KEY_PRESS, f13);
    // At the rate set above, the key starts repeating after 50 ms and then every 20 ms, so about
    // (400 - 50) / 20 = 17 repeats fall into the hold. Counting them would give some 18 messages
    // instead of one.
    fake(XCB_KEY_RELEASE, f13, 400);
    fake(XCB_KEY_PRESS, f12);
    fake(XCB_KEY_RELEASE, f12);
    fake(XCB_KEY_RELEASE, ctrl);
    // Requests wait in the connection's buffer until it is flushed. Without this the test would
    // wait for key presses the server had not been sent.
    xcb_flush(c);
    const auto count = [](const std::vector<contract::Received>& got, std::uint64_t id) {
        return std::count_if(got.begin(), got.end(), [&](const contract::Received& m) { return m.wp == id; });
    };
    std::vector<contract::Received> got;
    // The message for F12 serves as an end mark. Once it is there, anything F13's repeats could
    // have caused has been received too, so the count of F13 can be judged without waiting for a
    // silence.
    ASSERT_TRUE(wait_until([&] {
        got = tray.wait_for(0);
        return count(got, 2) == 1;
    }));
    EXPECT_EQ(count(got, 1), 1) << "a held combination answered again for its repeats";

    // Let go and pressed anew, it answers again.
    h.press_hotkey(platform::mod::kControl, kF13);
    // The messages add up over the test: one for the long hold and one for this press make two.
    EXPECT_TRUE(wait_until([&] { return count(tray.wait_for(0), 1) == 2; }));
}

// X grabs match the exact modifier state, so a lock that is on makes a different combination. The
// registration has to cover all four lock states, report none of them in the message and release
// them all again.
TEST_F(X11Backend, HotkeysFireWithNumLockAndCapsLockAndFreeTheKeyForOthers) {
    // Takes the name of the free function, hence the qualified call: the plain name would mean the
    // lambda itself.
    auto lock_state = [&] { return x11test::lock_state(h.session()); };
    constexpr std::uint32_t kMods = platform::mod::kControl | platform::mod::kAlt;
    constexpr std::uint32_t kF13 = platform::vk::kF1 + 12;
    contract::TrayThread tray(h.tray());
    tray.register_hotkey(4, kMods, kF13);
    const std::vector<std::vector<std::string>> locks = {
        {}, {"Num_Lock"}, {"Caps_Lock"}, {"Num_Lock", "Caps_Lock"}};
    // Counts the presses so far, because wait_for returns all messages received since the start
    // and not the latest alone.
    std::size_t pressed = 0;
    for (const auto& lock : locks) {
        // Toggle the locks on, press, toggle them off again.
        for (const std::string& key : lock)
            ASSERT_EQ(h.session().run({"xdotool", "key", key}).exit_code, 0);
        // If a toggle had not worked, the press would quietly repeat the case without locks.
        ASSERT_EQ(lock_state(), expected_locks(lock)) << "the lock keys must really be on for the press";
        h.press_hotkey(kMods, kF13);
        for (const std::string& key : lock)
            ASSERT_EQ(h.session().run({"xdotool", "key", key}).exit_code, 0);
        const std::vector<contract::Received> got = tray.wait_for(++pressed);
        ASSERT_EQ(got.size(), pressed) << ::testing::PrintToString(lock);
        EXPECT_EQ(got.back().wp, 4u);
        // The modifiers as registered, without the lock bits, in the low half and the virtual key
        // in the high half.
        EXPECT_EQ(got.back().lp, static_cast<std::int64_t>((kF13 << 16) | kMods));
    }
    tray.unregister_hotkey(4);
    EXPECT_NO_THROW(h.hold_hotkey_elsewhere(kMods, kF13)) << "unregistering releases every lock variant";
    // The reverse direction: with the combination now in another client's hands, registering it
    // has to fail.
    EXPECT_THROW(tray.register_hotkey(5, kMods, kF13), SystemError);
}

// Registers every key before pressing any. Two virtual keys led to the same keycode would then
// clash at registration, and a wrong mapping would answer with another key's id.
TEST_F(X11Backend, EveryKeyOfTheHotkeyTableFiresAsItself) {
    // Xvfb's keyboard stops at F12 and the session adds F13: give F14..F24 keys too, as a real
    // keyboard map would have them.
    for (int f = 14; f <= 24; ++f) {
        // F14 goes to keycode 192 and F24 to 202, within the protocol's limit of 255.
        const std::string line = "keycode " + std::to_string(178 + f) + " = F" + std::to_string(f);
        ASSERT_EQ(h.session().run({"xmodmap", "-e", line}).exit_code, 0) << line;
    }
    // 24 function keys, 10 digits, 26 letters and 8 others: 68 keys, registered under the ids 1 to
    // 68.
    std::vector<std::uint32_t> keys;
    for (std::uint32_t vk = platform::vk::kF1; vk <= platform::vk::kF24; ++vk)
        keys.push_back(vk);
    for (std::uint32_t vk = '0'; vk <= '9'; ++vk)
        keys.push_back(vk);
    for (std::uint32_t vk = 'A'; vk <= 'Z'; ++vk)
        keys.push_back(vk);
    // Tab, Space, Enter and Escape, then the arrows left, up, right and down.
    for (std::uint32_t vk : {0x09, 0x20, 0x0D, 0x1B, 0x25, 0x26, 0x27, 0x28})
        keys.push_back(vk);

    constexpr std::uint32_t kMods = platform::mod::kControl | platform::mod::kAlt | platform::mod::kShift;
    contract::TrayThread tray(h.tray());
    for (std::size_t i = 0; i < keys.size(); ++i)
        tray.register_hotkey(static_cast<int>(i) + 1, kMods, keys[i]);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        h.press_hotkey(kMods, keys[i]);
        // Waits for one more message than the round before, so a key that does not fire is
        // reported at its own press and not at the end.
        const std::vector<contract::Received> got = tray.wait_for(i + 1);
        ASSERT_EQ(got.size(), i + 1) << "virtual key " << keys[i];
        EXPECT_EQ(got.back().wp, i + 1) << "virtual key " << keys[i] << " fired another registration";
    }
}

// Stands in for the notification area: it shows nothing and keeps the arguments of both calls, to
// be compared after the backend has passed them on.
class RecordingSink : public platform::NotifyIconSink {
  public:
    // The third argument has no name and is not recorded, so the cases check nothing about it.
    void add(Hwnd owner, std::uint32_t id, std::uint32_t, platform::IconHandle icon,
             const std::string& tip) override {
        added.push_back({owner, id, icon, tip});
    }
    // A removal has no icon or tip. Zero and an empty text fill those fields, so both lists can
    // hold the same type.
    void remove(Hwnd owner, std::uint32_t id) override { removed.push_back({owner, id, 0, ""}); }
    struct Call {
        Hwnd owner;
        std::uint32_t id;
        platform::IconHandle icon;
        std::string tip;
        // Lets whole lists of calls be compared in a single EXPECT_EQ.
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> added, removed;
};

TEST_F(X11Backend, TrayWindowIsHiddenAndTheIconGoesThroughTheSink) {
    contract::TrayThread tray(h.tray());
    const Hwnd hwnd = tray.hwnd();
    EXPECT_TRUE(api().is_window(hwnd));
    EXPECT_FALSE(api().is_window_visible(hwnd));
    bool listed = false;
    // Notes whether the window turned up and returns the opposite, which ends the enumeration at a
    // match.
    api().enum_windows([&](Hwnd w) { return !(listed = w == hwnd); });
    EXPECT_FALSE(listed);

    const platform::IconHandle icon = h.tray().load_icon(KRV_ICON_PATH);
    EXPECT_EQ(h.backend().icon_path(icon), KRV_ICON_PATH);
    EXPECT_THROW(h.tray().add_notify_icon(hwnd, 0, platform::msg::kUser + 20, icon, "Korrivan"), SystemError)
        << "no sink, no notification area";
    // Lives on the test's stack while the backend belongs to the fixture and lasts longer. It is
    // therefore detached below before the test ends.
    RecordingSink sink;
    h.backend().set_notify_icon_sink(&sink);
    h.tray().add_notify_icon(hwnd, 0, platform::msg::kUser + 20, icon, "Korrivan");
    h.tray().delete_notify_icon(hwnd, 0);
    EXPECT_EQ(sink.added, (std::vector<RecordingSink::Call>{{hwnd, 0, icon, "Korrivan"}}));
    EXPECT_EQ(sink.removed, (std::vector<RecordingSink::Call>{{hwnd, 0, 0, ""}}));
    h.backend().set_notify_icon_sink(nullptr);

    // Only an icon file passes: this source file is readable but is no icon.
    EXPECT_THROW(h.tray().load_icon(__FILE__), SystemError);
}

// Two threads query the same windows while the test's own thread closes them. A query may fail
// with SystemError; anything else leaves the thread function and terminates the program.
TEST_F(X11Backend, CallsFromSeveralThreadsWhileWindowsCloseOnlyEverFail) {
    std::vector<Hwnd> windows;
    for (int i = 0; i < 6; ++i)
        windows.push_back(open("busy " + std::to_string(i)));
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    // Captures by reference, so both threads read the same stop flag and the same list of handles,
    // which no longer changes once they run.
    auto query = [&] {
        while (!stop) {
            for (Hwnd w : windows) {
                try {
                    api().get_window_text(w);
                    api().get_window_rect(w);
                    desktops().window_desktop_id(w);
                    ++answers;
                } catch (const SystemError&) {
                }
            }
            // Outside the try block on purpose of the check: a snapshot has to cope with windows
            // that vanish while it is taken, and not throw.
            api().snapshot_windows();
        }
    };
    std::thread a(query), b(query);
    for (Hwnd w : windows)
        h.close_window(w);
    // Set before the joins, as the loops end on nothing else.
    stop = true;
    a.join();
    b.join();
    EXPECT_FALSE(api().is_window(windows.front()));
    EXPECT_TRUE(api().snapshot_windows().empty() || !api().is_window(windows.back()));
}

// ---- the window manager's answers ----

// A backend that would wait a minute for a manager that does not answer: a call that ends within the
// tests' patience has ended on the manager's answer.
const platform::x11::X11Options kPatientBackend{.manager_patience = std::chrono::minutes(1)};
// Leaves stacking and focus alone. Callers add kNoSize or kNoMove to reduce a request to its other
// half.
constexpr unsigned kQuiet = swp::kNoZOrder | swp::kNoActivate;

// std::launch::async asks for a thread of its own; a deferred call would not start until someone
// asked for its result. The future's destructor waits for the call to end, so the objects the call
// refers to must be declared before the future.
template <class F>
std::future<void> in_background(F call) {
    return std::async(std::launch::async, std::move(call));
}

// Whether the call has ended, not whether it succeeded. An exception stays in the future until
// get(), which is why callers call get() afterwards.
bool returns(std::future<void>& call) {
    return call.wait_for(test::kPatience) == std::future_status::ready;
}

// The manager is free to give a terminal another size than the one asked for. A call that waited
// for the exact size would sit out the whole minute, so it has to accept the manager's answer and
// then report the true rectangle.
TEST(X11Manager, AManagerThatRoundsTheSizeEndsTheCallAndTheWindowReportsWhereItWent) {
    X11Harness h({.tray = false}, kPatientBackend);
    // Resize steps of a terminal's character cell; the window opens at a whole number of steps.
    constexpr int kStepW = 7;
    constexpr int kStepH = 13;
    // 80 * 7 = 560 by 24 * 13 = 312 pixels.
    const Hwnd term = h.open_client_window({.title = "terminal",
                                            .x = 300,
                                            .y = 200,
                                            .width = 80 * kStepW,
                                            .height = 24 * kStepH,
                                            .step_width = kStepW,
                                            .step_height = kStepH});
    std::vector<std::uint32_t> e =
        h.session().cardinals(static_cast<xcb_window_t>(term), "_NET_FRAME_EXTENTS");
    // Without the property the list is empty. Four zeros then stand for a window with no
    // decorations, and the indexing below stays in range.
    e.resize(4, 0);
    // In the first case the client is asked to be 560 + 17 = 577 wide, between 82 steps (574) and
    // 83 (581), and 312 + 18 = 330 high, between 25 steps (325) and 26 (338). In the second, 3 and
    // 5 are less than one step of 7 and 13.
    const struct {
        const char* name;
        int extra_w, extra_h;
    } cases[] = {
        // Rounded to another whole number of steps: the manager resizes the window.
        {"a size between two steps", 2 * kStepW + 3, kStepH + 5},
        // Rounded back to the size it has: the manager changes nothing at all.
        {"a few pixels more than the present size", 3, 5},
    };
    for (const auto& c : cases) {
        // Read anew for each case, since the first one leaves the window with another size.
        const Rect before = h.frame_of(term);
        const Rect asked{120, 90, 120 + before.width() + c.extra_w, 90 + before.height() + c.extra_h};
        // As a restore does it: the move, then the size.
        auto restore = in_background([&] {
            h.windows().set_window_pos(term, asked.left, asked.top, 0, 0, swp::kNoSize | kQuiet);
            h.windows().set_window_pos(term, 0, 0, asked.width(), asked.height(), swp::kNoMove | kQuiet);
        });
        // Checked before get(), which would block for as long as the call does.
        ASSERT_TRUE(returns(restore)) << c.name << ": the call waited for a size the manager never gives";
        restore.get();
        const Rect got = h.windows().get_window_rect(term);
        EXPECT_EQ(got, h.frame_of(term)) << c.name << ": where the manager put it, at once";
        EXPECT_EQ(got.left, asked.left) << c.name;
        EXPECT_EQ(got.top, asked.top) << c.name;
        // Makes sure the manager did round. Had it granted the size, the case would have tested
        // nothing.
        EXPECT_NE(got, asked) << c.name;
        // The frame's width less the left and right borders is the client's width, which must be a
        // whole number of steps.
        EXPECT_EQ((got.width() - static_cast<int>(e[0] + e[1])) % kStepW, 0) << c.name;
        EXPECT_EQ((got.height() - static_cast<int>(e[2] + e[3])) % kStepH, 0) << c.name;
    }
}

// A window manager of the test's own: client messages and configure requests for the root come to
// it, and it carries a configure request out only when told to.
class HeldBackManager {
  public:
    // Opens a connection of its own, since the role of manager belongs to a connection, and takes
    // that role on the root window.
    explicit HeldBackManager(test::x11::X11Session& session)
        : c_(xcb_connect(session.display().c_str(), nullptr)) {
        // xcb_connect returns an object even when it fails, so the error has to be asked for.
        if (xcb_connection_has_error(c_)) throw std::runtime_error("HeldBackManager: cannot connect");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        // The redirect turns other clients' configure requests into events for this connection.
        // The server grants it to one client at a time, so an error here means a manager is
        // already running.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        const XcbReply<xcb_generic_error_t> error(
            xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask)));
        if (error) throw std::runtime_error("HeldBackManager: another manager runs");
    }
    // Closing the connection also destroys the windows opened on it and gives up the manager's
    // role.
    ~HeldBackManager() { xcb_disconnect(c_); }

    // A window of its own, titled: its requests are not redirected, so it maps at once.
    xcb_window_t open_window(const std::string& title) {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(title.size()), title.data());
        xcb_map_window(c_, w);
        // Waits until the server has handled the requests above. The harness looks at the window
        // over another connection and could otherwise ask about it too early.
        take_reply(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return w;
    }

    // Plays the manager's part of announcing desktop properties on the root. The atom comes from
    // the session's connection, which is fine because atoms are the same for all clients of a
    // server. The final round trip makes the value visible before the call returns.
    void set_root_cardinal(test::x11::X11Session& session, const std::string& name, std::uint32_t value) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, session.atom(name), XCB_ATOM_CARDINAL, 32, 1,
                            &value);
        take_reply(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    // The next configure request that reaches it, or nothing within the tests' patience.
    std::optional<xcb_configure_request_event_t> next_configure_request() {
        // Fixed once, before the loop, so events of other kinds cannot stretch the wait.
        const auto until = test::deadline();
        for (;;) {
            // Empties the queue before looking at the clock. Events already read from the socket
            // would not wake the poll below.
            while (const XcbReply<xcb_generic_event_t> e{xcb_poll_for_event(c_)}) {
                // The top bit marks events sent by another client and is not part of the type. The
                // event is returned as a copy, since its memory goes with e.
                if ((e->response_type & 0x7F) == XCB_CONFIGURE_REQUEST)
                    return *reinterpret_cast<const xcb_configure_request_event_t*>(e.get());
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd pfd{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&pfd, 1, static_cast<int>(left.count()));
        }
    }

    // Carries the request out, as a manager does for a window it does not manage.
    void grant(const xcb_configure_request_event_t& request) {
        // The protocol expects the values in the order of the mask's bits, with none for a bit
        // that is not set. A full move to 40, 30 at 300 by 200 sends those four numbers in that
        // order.
        std::vector<std::uint32_t> values;
        if (request.value_mask & XCB_CONFIG_WINDOW_X) values.push_back(static_cast<std::uint32_t>(request.x));
        if (request.value_mask & XCB_CONFIG_WINDOW_Y) values.push_back(static_cast<std::uint32_t>(request.y));
        if (request.value_mask & XCB_CONFIG_WINDOW_WIDTH) values.push_back(request.width);
        if (request.value_mask & XCB_CONFIG_WINDOW_HEIGHT) values.push_back(request.height);
        // Keeps the four bits handled above. A stacking or border bit left in would announce a
        // value that the list does not hold.
        const auto mask = static_cast<std::uint16_t>(
            request.value_mask &
            (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT));
        xcb_configure_window(c_, request.window, mask, values.data());
        xcb_flush(c_);
    }

  private:
    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
};

// The manager keeps one call waiting for as long as the test likes. If the backend held a lock
// through that wait, the second thread's calls would hang with it.
TEST(X11Manager, OtherThreadsCallsGoThroughWhileOneWaitsForTheManager) {
    // Started without a window manager, because HeldBackManager needs the role for itself.
    X11Harness h({.window_manager = false, .tray = false}, kPatientBackend);
    HeldBackManager manager(h.session());
    const Hwnd w = manager.open_window("kept waiting");

    auto moving = in_background([&] { h.windows().set_window_pos(w, 40, 30, 300, 200, kQuiet); });
    const std::optional<xcb_configure_request_event_t> request = manager.next_configure_request();
    // The request in hand proves that the move is under way, and the manager does not answer it
    // until grant.
    ASSERT_TRUE(request) << "the call asked the manager nothing";
    // While the manager holds the request back, another thread's calls are answered.
    auto reading = in_background([&] {
        EXPECT_EQ(h.windows().get_window_text(w), "kept waiting");
        h.windows().snapshot_windows();
    });
    EXPECT_TRUE(returns(reading));
    // A wait of zero merely looks at the state: the move must still be pending after the other
    // thread's calls were answered.
    EXPECT_EQ(moving.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the move returned before the manager answered";

    manager.grant(*request);
    EXPECT_TRUE(returns(moving)) << "the manager's answer did not end the wait";
    moving.get();
}

// A call that sent its request and then just waited would leave such a manager asleep until the
// patience ran out. The waiting call therefore has to send something more.
TEST(X11Manager, AManagerAsleepOnARequestItHasReadIsWokenByTheWaitingCall) {
    // Openbox just after its start leaves a request it has read unhandled until its connection brings
    // something new. This manager does the same: it handles what came before a configure request
    // only once the next configure request arrives.
    const struct {
        const char* name;
        std::function<void(X11Harness&, Hwnd)> call;
    } cases[] = {
        {"a move, which waits for the manager's answer",
         [](X11Harness& h, Hwnd w) { h.windows().set_window_pos(w, 40, 30, 300, 200, kQuiet); }},
        {"a desktop switch, which waits for the desktop to change",
         [](X11Harness& h, Hwnd) { h.desktops().switch_to_desktop(h.desktops().list_desktops()[1]); }},
    };
    for (const auto& c : cases) {
        // A new session for each case, so no property or window is left over from the one before.
        X11Harness h({.window_manager = false, .tray = false}, kPatientBackend);
        HeldBackManager manager(h.session());
        // Two desktops, the first one current, have to be announced before the call starts, since
        // it looks up list_desktops()[1].
        manager.set_root_cardinal(h.session(), "_NET_NUMBER_OF_DESKTOPS", 2);
        manager.set_root_cardinal(h.session(), "_NET_CURRENT_DESKTOP", 0);
        const Hwnd w = manager.open_window("asleep");
        auto call = in_background([&] { c.call(h, w); });
        const std::optional<xcb_configure_request_event_t> first = manager.next_configure_request();
        ASSERT_TRUE(first) << c.name;
        // Nothing has been answered so far, so a second request can come from the waiting call
        // alone. It is what would rouse the sleeping manager.
        const std::optional<xcb_configure_request_event_t> next = manager.next_configure_request();
        ASSERT_TRUE(next) << c.name << ": the call waited without a word to the manager";
        // Both answers are given whichever case runs: the granted request ends the move, the
        // changed desktop property ends the switch.
        manager.grant(*first);
        manager.set_root_cardinal(h.session(), "_NET_CURRENT_DESKTOP", 1);
        EXPECT_TRUE(returns(call)) << c.name;
        call.get();
    }
}

// Without any answer each call has to end by itself after its 200 ms. The two differ in outcome:
// the move returns normally, the switch throws.
TEST(X11Manager, AManagerThatNeverAnswersCostsThePatienceOnce) {
    X11Harness h({.window_manager = false, .tray = false},
                 {.manager_patience = std::chrono::milliseconds(200)});
    HeldBackManager manager(h.session());
    manager.set_root_cardinal(h.session(), "_NET_NUMBER_OF_DESKTOPS", 2);
    manager.set_root_cardinal(h.session(), "_NET_CURRENT_DESKTOP", 0);
    const Hwnd w = manager.open_window("never answered");

    // A move leaves the window where the manager keeps it; a desktop switch that never happens fails.
    auto calls = in_background([&] {
        EXPECT_NO_THROW(h.windows().set_window_pos(w, 40, 30, 300, 200, kQuiet));
        EXPECT_THROW(h.desktops().switch_to_desktop(h.desktops().list_desktops()[1]), SystemError);
    });
    EXPECT_TRUE(returns(calls));
    calls.get();
    // The property counts from 0 and Desktop::number from 1, so an unchanged 0 reads as the first
    // desktop.
    EXPECT_EQ(h.desktops().current_desktop().number, 1);
}

// ---- executables replaced under a running process ----

TEST(X11Process, AReplacedOrRemovedExecutableKeepsItsPath) {
    X11Harness h;
    test::ScratchDir dir(test::ScratchDir::Enter::kNo);
    namespace fs = std::filesystem;
    // Each case runs a copy of the client, so the file can be removed or replaced without touching
    // the real one.
    auto copy_client = [&](const std::string& name) {
        const fs::path path = dir.path() / name;
        fs::copy_file(test::x11::test_client_path(), path);
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    };
    // The third case changes nothing. It catches a backend that strips the ending without checking
    // whether a file of that name exists.
    const struct {
        const char* name;
        std::string file;
        std::function<void(const std::string&)> change;  // done to the file while the program runs
    } cases[] = {
        {"removed", "krv-removed-client", [](const std::string& f) { fs::remove(f); }},
        {"replaced, as a package upgrade does", "krv-upgraded-client",
         [&](const std::string& f) {
             // The new file is complete before the rename puts it in place in one step. The
             // running program keeps the old file, which no longer has a name. Writing into the
             // file itself would be refused while it is being executed.
             const std::string next = copy_client("krv-upgraded-client.new");
             fs::rename(next, f);
         }},
        {"whose own name ends so", "krv-client (deleted)", [](const std::string&) {}},
    };
    for (const auto& c : cases) {
        const std::string file = copy_client(c.file);
        test::x11::Child& program = h.session().start({file});
        // The client says "ready <pid>", then answers each command with "ok ...".
        std::string out;
        // Returns the next line without its newline. A read may bring several lines or part of
        // one, so the remainder stays in out for the next call. Silence for ten seconds, the end
        // of the stream or an error gives an empty string.
        auto line = [&] {
            for (;;) {
                if (const std::size_t nl = out.find('\n'); nl != std::string::npos) {
                    std::string l = out.substr(0, nl);
                    out.erase(0, nl + 1);
                    return l;
                }
                pollfd pfd{program.stdout_fd(), POLLIN, 0};
                if (::poll(&pfd, 1, 10000) <= 0) return std::string();
                char buf[256];
                const ssize_t n = ::read(program.stdout_fd(), buf, sizeof buf);
                if (n <= 0) return std::string();
                out.append(buf, static_cast<std::size_t>(n));
            }
        };
        const std::string ready = line();
        ASSERT_EQ(ready.rfind("ready ", 0), 0u) << c.name << ": " << ready;
        const auto pid = static_cast<platform::ProcessId>(std::stoul(ready.substr(6)));
        // One command: fields separated by tabs, ended by the newline the client waits for.
        const std::string open = std::string("open\t") + c.name + "\tKrvCopy\t100\t100\t300\t200\t0\tself\n";
        ASSERT_EQ(::write(program.stdin_fd(), open.data(), open.size()), static_cast<ssize_t>(open.size()));
        std::string opened;
        // An empty line, meaning that nothing came, also ends the loop and then fails the
        // assertion.
        do {
            opened = line();  // focus and key lines of the client's windows may come first
        } while (opened.rfind("focus ", 0) == 0 || opened.rfind("key ", 0) == 0);
        ASSERT_EQ(opened.rfind("ok ", 0), 0u) << c.name << ": " << opened;
        const Hwnd hwnd = std::stoul(opened.substr(3));

        // The file changes once the program runs and has its window, so the backend's first
        // question about this pid comes after the change.
        c.change(file);
        EXPECT_EQ(h.windows().get_process_image_path(pid), file) << c.name;
        std::optional<std::string> listed;
        // Polls because the window may not be listed at once. The path is compared afterwards, so
        // a wrong one is reported as such and not as a timeout.
        EXPECT_TRUE(wait_until([&] {
            for (const platform::WindowSnapshot& s : h.windows().snapshot_windows()) {
                if (s.hwnd == hwnd) listed = s.image_path;
            }
            return listed.has_value();
        })) << c.name;
        EXPECT_EQ(listed, file) << c.name;
        // Ends this case's program before the next one starts.
        program.stop();
    }
}

}  // namespace
}  // namespace krv::x11test
