// Target activation over the simulated world: which window is found, what the desktop step does with
// two desktops, and the key chord sent from its own thread after the pause.
#include "hotkeys/activation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/sim_world.h"
#include "report/trace.h"

namespace krv::hotkeys {
namespace {

using platform::Hwnd;
using platform::ProcessId;
using std::chrono::milliseconds;

// The simulated world with one more behaviour: a window manager that minimises a window it moves to
// another desktop.
class World : public sim::SimWorld {
  public:
    bool minimise_on_move = false;

    void move_window_to_desktop(Hwnd hwnd, const platform::Desktop& desktop) override {
        SimWorld::move_window_to_desktop(hwnd, desktop);
        if (minimise_on_move) set_minimized(hwnd, true);
    }
};

// Two desktops, the first one shown; a few processes; activation whose pauses only take note of
// themselves, and whose key-sender thread waits until the test runs it.
struct Activation {
    World world;
    std::string d1 = world.current_desktop_id();
    std::string d2 = world.add_desktop("second");
    std::vector<platform::Desktop> desktops = world.list_desktops();
    ProcessId firefox = world.add_process("C:\\Program Files\\Mozilla Firefox\\firefox.exe");
    ProcessId notepad = world.add_process("C:\\Windows\\notepad.exe");
    ProcessId xterm = world.add_process("/usr/bin/XTerm");
    ProcessId elevated = world.add_unreadable_process();

    std::mutex mutex;
    // A pause, and how far the world had got when it began.
    struct Pause {
        std::int64_t ms;
        std::size_t calls;
        std::size_t keys;
        friend bool operator==(const Pause&, const Pause&) = default;
    };
    std::vector<Pause> pauses;
    std::vector<std::function<void()>> threads;
    // What the user does while a pause lasts (the n-th pause, counted from 0), as the clock runs.
    std::function<void(std::size_t)> during_pause = [](std::size_t) {};
    ActivationHooks hooks{
        [this](std::function<void()> body) {
            std::lock_guard guard(mutex);
            threads.push_back(std::move(body));
        },
        [this](milliseconds d) {
            std::lock_guard guard(mutex);
            pauses.push_back({d.count(), world.calls().size(), world.key_events().size()});
            during_pause(pauses.size() - 1);
        },
    };

    Hwnd open(const std::string& title, ProcessId pid, const std::string& desktop = "",
              bool minimized = false, Hwnd owner = platform::kNoWindow) {
        sim::WindowSpec spec;
        spec.title = title;
        spec.pid = pid;
        spec.desktop_id = desktop;
        spec.minimized = minimized;
        spec.owner = owner;
        return world.add_window(spec);
    }

    Hwnd activate(const std::string& proc, const std::string& title, std::int64_t d_num = 0,
                  const std::string& send_key = "None") {
        world.clear_calls();
        return activate_target_app(world.platform(), desktops, proc, title, d_num, send_key, hooks);
    }

    // Runs the started key-sender threads, each on a thread of its own, and waits for them.
    void run_threads() {
        std::vector<std::thread> running;
        for (auto& body : threads)
            running.emplace_back(body);
        for (auto& t : running)
            t.join();
        threads.clear();
    }

    // The changing calls with desktop ids as D1 and D2, and the UI thread's pauses where they fell.
    std::vector<std::string> log() {
        const std::map<std::string, std::string> names = {{d1, "D1"}, {d2, "D2"}};
        std::vector<std::string> out;
        const auto calls = world.calls();
        for (std::size_t i = 0; i <= calls.size(); ++i) {
            for (const Pause& p : pauses) {
                if (p.calls == i) out.push_back("pause " + std::to_string(p.ms));
            }
            if (i == calls.size()) break;
            const auto name = names.find(calls[i].detail);
            std::string line = calls[i].call;
            if (!calls[i].detail.empty())
                line += " " + (name != names.end() ? name->second : calls[i].detail);
            if (!calls[i].ok) line += " failed";
            out.push_back(line);
        }
        return out;
    }

    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const sim::KeyEvent& e : world.key_events()) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%02x%s", e.virtual_key, e.key_up ? "^" : "v");
            out.emplace_back(buf);
        }
        return out;
    }
};

const std::vector<std::string> kBroughtToFront = {"set_foreground_window", "bring_window_to_top"};

TEST(Activation, FindsTheTopmostCandidateWhoseProcessAndTitleContainTheTextsInAnyCase) {
    Activation a;
    const Hwnd elevated = a.open("Administrator: Console", a.elevated);
    const Hwnd own = a.open("Korrivan", a.world.own_process_id());
    const Hwnd xterm = a.open("Été à Paris", a.xterm);
    const Hwnd notepad = a.open("Untitled - Notepad", a.notepad);
    const Hwnd firefox = a.open("Inbox - Mozilla Firefox", a.firefox);
    // Above them all, windows that are never candidates.
    a.open("Inbox - minimised", a.firefox, "", true);
    a.open("Inbox - owned dialog", a.firefox, "", false, firefox);
    a.open("   ", a.firefox);

    struct Case {
        const char* proc;
        const char* title;
        Hwnd expected;
    };
    const std::vector<Case> cases = {
        {"", "", firefox},     // any window: the topmost candidate
        {"EXE", "", firefox},  // a substring of two names: the higher one
        {"note", "", notepad},
        {"firefox", "INBOX", firefox},
        {"firefox", "Calendar", platform::kNoWindow},
        {"", "notepad", notepad},
        {"xterm", "ÉTÉ", xterm},    // Unicode lower case on both sides
        {"unknown", "", elevated},  // a process that cannot be read is "Unknown"
        {"korrivan", "", own},      // this program's own windows count
        {"chrome", "", platform::kNoWindow},
    };
    for (const auto& c : cases) {
        const Hwnd found = a.activate(c.proc, c.title);
        EXPECT_EQ(found, c.expected) << c.proc << " / " << c.title;
        if (c.expected != platform::kNoWindow) {
            EXPECT_EQ(a.world.foreground(), c.expected) << c.proc << " / " << c.title;
        } else {
            EXPECT_TRUE(a.world.calls().empty()) << c.proc << " / " << c.title;
        }
    }
}

TEST(Activation, WindowsThatAreOnlyMinimisedAreNotFoundAndNothingHappens) {
    Activation a;
    a.open("Inbox", a.firefox, "", true);
    const Hwnd other = a.open("Notes", a.notepad);
    EXPECT_EQ(a.activate("firefox", "", 2, "Ctrl+1"), platform::kNoWindow);
    EXPECT_TRUE(a.world.calls().empty());
    EXPECT_TRUE(a.threads.empty());
    EXPECT_EQ(a.world.foreground(), other);
}

struct DesktopCase {
    const char* name;
    std::string window_on;  // "D1" or "D2"
    std::string shown;
    std::int64_t d_num;
    std::function<void(World&, Hwnd)> fault;
    std::vector<std::string> log;  // before bringing to the front
    std::string shown_after;
};

TEST(Activation, DesktopStepWithTwoDesktops) {
    const auto none = [](World&, Hwnd) {};
    const std::vector<DesktopCase> cases = {
        {"current desktop: moved to the one shown, no switch",
         "D2",
         "D1",
         0,
         none,
         {"move_window_to_desktop D1"},
         "D1"},
        {"below zero counts as current", "D2", "D1", -1, none, {"move_window_to_desktop D1"}, "D1"},
        {"desktop 2 from desktop 1: moved, shown, then a pause",
         "D1",
         "D1",
         2,
         none,
         {"move_window_to_desktop D2", "switch_to_desktop D2", "pause 100"},
         "D2"},
        {"desktop 2 while it is already shown: moved, no switch",
         "D1",
         "D2",
         2,
         none,
         {"move_window_to_desktop D2"},
         "D2"},
        {"already on desktop 2 while desktop 1 is shown: nothing", "D2", "D1", 2, none, {}, "D1"},
        {"already on the current desktop: nothing", "D1", "D1", 0, none, {}, "D1"},
        {"desktop 3 of two: nothing", "D1", "D1", 3, none, {}, "D1"},
        {"service unavailable",
         "D1",
         "D1",
         2,
         [](World& w, Hwnd) { w.set_desktop_service_available(false); },
         {},
         "D1"},
        {"the window has no desktop",
         "D1",
         "D1",
         2,
         [](World& w, Hwnd h) { w.fail_call("window_desktop_id", h); },
         {},
         "D1"},
        {"current desktop unknown",
         "D2",
         "D1",
         0,
         [](World& w, Hwnd) { w.fail_call("current_desktop"); },
         {},
         "D1"},
        {"the move fails: no switch",
         "D1",
         "D1",
         2,
         [](World& w, Hwnd h) { w.fail_call("move_window_to_desktop", h); },
         {"move_window_to_desktop D2 failed"},
         "D1"},
        {"the switch fails: no pause",
         "D1",
         "D1",
         2,
         [](World& w, Hwnd) { w.fail_call("switch_to_desktop"); },
         {"move_window_to_desktop D2", "switch_to_desktop D2 failed"},
         "D1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Activation a;
        const auto id = [&](const std::string& name) { return name == "D1" ? a.d1 : a.d2; };
        const Hwnd target = a.open("Inbox", a.firefox, id(c.window_on));
        a.world.set_current_desktop(id(c.shown));
        c.fault(a.world, target);

        EXPECT_EQ(a.activate("firefox", "", c.d_num), target);
        std::vector<std::string> expected = c.log;
        expected.insert(expected.end(), kBroughtToFront.begin(), kBroughtToFront.end());
        EXPECT_EQ(a.log(), expected);
        EXPECT_EQ(a.world.current_desktop_id(), id(c.shown_after));
        EXPECT_EQ(a.world.foreground(), target);
    }
}

TEST(Activation, WindowMinimisedOnTheWayIsRestoredBeforeItIsBroughtToTheFront) {
    Activation a;
    const Hwnd target = a.open("Inbox", a.firefox);
    a.world.minimise_on_move = true;
    a.activate("firefox", "", 2);
    EXPECT_EQ(a.log(), (std::vector<std::string>{"move_window_to_desktop D2", "switch_to_desktop D2",
                                                 "pause 100", "show_window restore", "set_foreground_window",
                                                 "bring_window_to_top"}));
    EXPECT_FALSE(a.world.window(target)->minimized);
}

TEST(Activation, RefusedForegroundSendsNoKeyToTheWindowInFront) {
    Activation a;
    const Hwnd target = a.open("Inbox", a.firefox);
    const Hwnd notes = a.open("Notes", a.notepad);
    a.world.fail_call("set_foreground_window", target);
    EXPECT_EQ(a.activate("firefox", "", 0, "Ctrl+1"), target);
    EXPECT_EQ(a.log(), (std::vector<std::string>{"set_foreground_window failed"}));
    // Ctrl+1 would have gone to Notes: no key-sender is started.
    EXPECT_EQ(a.world.foreground(), notes);
    EXPECT_TRUE(a.threads.empty());
    EXPECT_TRUE(a.world.key_events().empty());
}

TEST(Activation, SendKeyIsSentFromItsOwnThreadAfterAPause) {
    struct Case {
        std::string send_key;
        bool thread;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        {"Ctrl+1", true, {"11v", "31v", "31^", "11^"}},
        {"Ctrl+9", true, {"11v", "39v", "39^", "11^"}},
        {"Ctrl+0", true, {"11v", "30v", "30^", "11^"}},
        {"Ctrl+Tab", true, {"11v", "09v", "09^", "11^"}},
        {"Ctrl+３", true, {"11v", "33v", "33^", "11^"}},  // six characters, the sixth a decimal digit
        {"Ctrl+10", true, {}},
        {"Ctrl+", true, {}},
        {"Ctrl+x", true, {}},
        {"ctrl+1", true, {}},
        {"Ctrl+Tab ", true, {}},
        {"Alt+1", true, {}},
        {"None", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.send_key);
        Activation a;
        const Hwnd target = a.open("Inbox", a.firefox);
        a.open("Notes", a.notepad);
        a.activate("firefox", "", 0, c.send_key);
        // Activation returns before anything is sent.
        EXPECT_TRUE(a.world.key_events().empty());
        ASSERT_EQ(a.threads.size(), c.thread ? 1U : 0U);
        a.run_threads();
        EXPECT_EQ(a.keys(), c.keys);
        if (c.thread) {
            // The thread paused before anything else, while the target had the focus.
            EXPECT_EQ(a.pauses, (std::vector<Activation::Pause>{{100, 2, 0}}));
        }
        for (const sim::KeyEvent& e : a.world.key_events())
            EXPECT_EQ(e.focus, target);
    }
}

TEST(Activation, TheChordWaitsForTheUserToLetGoOfTheModifiersAndTheTargetToStayInFront) {
    constexpr std::uint32_t kCtrl = platform::mod::kControl;
    constexpr std::uint32_t kShift = platform::mod::kShift;
    constexpr std::size_t kPolls = kModifierPatience / kModifierPoll;
    const std::vector<std::string> chord = {"11v", "31v", "31^", "11^"};
    struct Case {
        const char* name;
        std::uint32_t held;  // by the user as the key-sender starts
        // At which pause (0: the first, kSendKeyDelay) the user lets go of what, or turns to Notes.
        std::size_t release_shift_at, release_ctrl_at, turn_away_at;
        std::function<void(World&)> fault;
        SendKeyResult result;
        std::size_t pauses;
        std::vector<std::string> keys;
    };
    const auto none = [](World&) {};
    constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
    const std::vector<Case> cases = {
        {"nothing held", 0, kNever, kNever, kNever, none, SendKeyResult::kSent, 1, chord},
        // The hotkey was Ctrl+Shift+F13: Shift comes up 30 ms after the pause, Ctrl 20 ms later.
        {"hotkey's modifiers let go", kCtrl | kShift, 3, 5, kNever, none, SendKeyResult::kSent, 6, chord},
        {"a modifier held past the patience",
         kCtrl,
         kNever,
         kNever,
         kNever,
         none,
         SendKeyResult::kModifiersHeld,
         1 + kPolls,
         {}},
        {"another window took the keyboard during the pause",
         0,
         kNever,
         kNever,
         0,
         none,
         SendKeyResult::kNotInFront,
         1,
         {}},
        {"another window took it while the user still held Ctrl",
         kCtrl,
         kNever,
         2,
         1,
         none,
         SendKeyResult::kNotInFront,
         3,
         {}},
        // As when the window in front is elevated and the system keeps our input from it.
        {"the system refuses the chord",
         0,
         kNever,
         kNever,
         kNever,
         [](World& w) { w.fail_call("send_key_chord"); },
         SendKeyResult::kFailed,
         1,
         {}},
        {"the keyboard cannot be read",
         0,
         kNever,
         kNever,
         kNever,
         [](World& w) { w.fail_call("held_modifiers"); },
         SendKeyResult::kFailed,
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Activation a;
        const Hwnd target = a.open("Inbox", a.firefox);
        const Hwnd notes = a.open("Notes", a.notepad);
        a.during_pause = [&](std::size_t n) {
            if (n == c.release_shift_at) a.world.release_modifiers(kShift);
            if (n == c.release_ctrl_at) a.world.release_modifiers(kCtrl);
            if (n == c.turn_away_at) a.world.take_foreground(notes);
        };
        a.world.hold_modifiers(c.held);
        c.fault(a.world);
        a.world.set_foreground_window(target);

        const SendKeyOutcome outcome = send_input_delayed(a.world, target, "Ctrl+1", a.hooks.pause);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.reason.empty(), c.result != SendKeyResult::kFailed) << outcome.reason;
        EXPECT_EQ(a.keys(), c.keys);
        ASSERT_EQ(a.pauses.size(), c.pauses);
        EXPECT_EQ(a.pauses.front().ms, kSendKeyDelay.count());
        for (std::size_t i = 1; i < a.pauses.size(); ++i)
            EXPECT_EQ(a.pauses[i].ms, kModifierPoll.count()) << i;
        for (const sim::KeyEvent& e : a.world.key_events()) {
            EXPECT_EQ(e.focus, target);
            EXPECT_EQ(e.held, 0U) << "the user still held a modifier";
        }
    }
}

TEST(Activation, TheKeySendersOutcomeGoesToTheTrace) {
    std::vector<std::string> lines;
    std::mutex lines_mutex;
    report::set_trace_sink([&](const std::string& line) {
        std::lock_guard guard(lines_mutex);
        lines.push_back(line);
    });
    Activation a;
    a.open("Inbox", a.firefox);
    a.world.fail_call("send_key_chord");
    a.activate("firefox", "", 0, "Ctrl+Tab");
    a.run_threads();
    report::set_trace_sink(nullptr);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find(" send-key failed: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("injected failure"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace krv::hotkeys
