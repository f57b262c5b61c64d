// Measures how long a hotkey takes to bring a window to the front on the running X server: opens N
// windows and one target below them all, then, trial after trial, makes another window active, sends
// the trigger and times until the target is active (and until a Ctrl+3 arrives in it). Triggers:
//   korrivan   Ctrl+F13 pressed through XTest; Korrivan (started by the caller with a hotkeys.json
//              binding Ctrl+F13 to this program's "Bench Target", current desktop, "Ctrl+3") does the rest
//   wmctrl     `wmctrl -a "Bench Target"`, as a key binding of a desktop would run it
//   xdotool    `xdotool search --name "^Bench Target$" windowactivate --sync key ctrl+3`
//   floor      a _NET_ACTIVE_WINDOW request sent from here: what the window manager itself needs
// Reads "run" on standard input once the caller has started Korrivan; prints "ready" when the
// windows are managed and one result line per trigger at the end.
// Usage: krv_bench_hotkeys N TRIALS

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/x11/xcb_reply.h"

extern char** environ;

namespace {

using krv::test::x11::take_reply;
using krv::test::x11::XcbReply;
using Clock = std::chrono::steady_clock;

constexpr const char* kTargetTitle = "Bench Target";
constexpr xcb_keysym_t kXkF13 = 0xFFCA;
constexpr xcb_keysym_t kXkControlL = 0xFFE3;
constexpr xcb_keysym_t kXk3 = 0x33;

struct Atoms {
    xcb_atom_t net_wm_name;
    xcb_atom_t utf8;
    xcb_atom_t net_wm_pid;
    xcb_atom_t active;
    xcb_atom_t stacking;
    xcb_atom_t frame_extents;
    xcb_atom_t restack;
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const auto reply = take_reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::vector<std::uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                     xcb_atom_t type) {
    const auto reply =
        take_reply(xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1 << 16), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {v, v + xcb_get_property_value_length(reply.get()) / 4};
}

class Bench {
  public:
    explicit Bench(int count) : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_) != 0) throw std::runtime_error("cannot connect to the X server");
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        atoms_ = {atom(c_, "_NET_WM_NAME"),
                  atom(c_, "UTF8_STRING"),
                  atom(c_, "_NET_WM_PID"),
                  atom(c_, "_NET_ACTIVE_WINDOW"),
                  atom(c_, "_NET_CLIENT_LIST_STACKING"),
                  atom(c_, "_NET_FRAME_EXTENTS"),
                  atom(c_, "_NET_RESTACK_WINDOW")};
        const std::uint32_t root_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &root_mask);
        // The target first, so that it starts at the bottom of the stacking order.
        target_ = open(kTargetTitle, 300, 300);
        for (int i = 0; i < count; ++i) {
            char title[32];
            std::snprintf(title, sizeof title, "Bench %04d", i + 1);
            open(title, 20 + (i % 40) * 8, 60 + (i / 40) * 8);
        }
        away_ = open("Bench Away", 900, 300);
        wait_managed();
        std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(xcb_key_symbols_alloc(c_),
                                                                                    &xcb_key_symbols_free);
        for (auto [keysym, code] : {std::pair{kXkF13, &f13_}, {kXkControlL, &control_}, {kXk3, &three_}}) {
            const XcbReply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols.get(), keysym));
            if (!codes || codes.get()[0] == 0)
                throw std::runtime_error("the keyboard lacks a key the benchmark needs");
            *code = codes.get()[0];
        }
    }

    // One trial: another window active and the target at the bottom; then `trigger` and the times
    // until the target is active and, when `want_key`, until Ctrl+3 arrived in it. -1 for a time that
    // did not come within the patience.
    std::pair<double, double> trial(const std::function<void()>& trigger, bool want_key,
                                    std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        // The program under test may still be raising the target after the last trial made it active:
        // lower it again until it stays at the bottom.
        bool ready = false;
        for (int attempt = 0; attempt < 10 && !ready; ++attempt) {
            const std::uint32_t below = XCB_STACK_MODE_BELOW;
            xcb_configure_window(c_, target_, XCB_CONFIG_WINDOW_STACK_MODE, &below);
            request_active(away_);
            ready = wait([&] { return active() == away_ && stacking_bottom() == target_; },
                         std::chrono::seconds(2));
        }
        if (!ready) {
            throw std::runtime_error("the window manager did not make the other window active (active " +
                                     std::to_string(active()) + ", lowest " +
                                     std::to_string(stacking_bottom()) + ", target " +
                                     std::to_string(target_) + ")");
        }
        key_seen_ = false;
        const Clock::time_point start = Clock::now();
        trigger();
        double active_ms = -1;
        double key_ms = -1;
        const Clock::time_point deadline = start + patience;
        if (wait([&] { return active() == target_; }, deadline - Clock::now())) {
            active_ms = ms_since(start);
        }
        if (want_key && wait([&] { return key_seen_; }, deadline - Clock::now())) {
            key_ms = std::chrono::duration<double, std::milli>(key_time_ - start).count();
        }
        return {active_ms, key_ms};
    }

    void press_hotkey() {
        for (auto [type, code] : {std::pair{XCB_KEY_PRESS, control_},
                                  {XCB_KEY_PRESS, f13_},
                                  {XCB_KEY_RELEASE, f13_},
                                  {XCB_KEY_RELEASE, control_}}) {
            xcb_test_fake_input(c_, static_cast<std::uint8_t>(type), code, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                                0);
        }
        xcb_flush(c_);
    }

    void request_target() { request_active(target_); }

    void request_active(xcb_window_t window) {
        // Source 2, a pager: the window manager does not second-guess the request.
        send_to_window_manager(window, atoms_.active, {2, XCB_CURRENT_TIME, 0});
    }

  private:
    void send_to_window_manager(xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 3> data) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = type;
        std::copy(data.begin(), data.end(), e.data.data32);
        xcb_send_event(c_, 0, screen_->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
    }

    xcb_window_t open(const char* title, int x, int y) {
        const xcb_window_t w = xcb_generate_id(c_);
        const std::uint32_t values[] = {screen_->white_pixel,
                                        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const auto len = static_cast<std::uint32_t>(std::strlen(title));
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, len, title);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_.net_wm_name, atoms_.utf8, 8, len, title);
        const char wm_class[] = "krvbench\0KrvBench";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof wm_class, wm_class);
        const auto pid = static_cast<std::uint32_t>(getpid());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_.net_wm_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(c_, w);
        windows_.push_back(w);
        return w;
    }

    // Managed once the window manager lists every window in its stacking order.
    void wait_managed() {
        xcb_flush(c_);
        const auto all_listed = [&] {
            std::vector<std::uint32_t> listed =
                cardinals(c_, screen_->root, atoms_.stacking, XCB_ATOM_WINDOW);
            std::sort(listed.begin(), listed.end());
            return std::all_of(windows_.begin(), windows_.end(), [&](xcb_window_t w) {
                return std::binary_search(listed.begin(), listed.end(), w);
            });
        };
        if (!wait(all_listed, std::chrono::seconds(300)))
            throw std::runtime_error("the windows were not managed");
    }

    xcb_window_t active() {
        if (!active_known_) {
            const auto v = cardinals(c_, screen_->root, atoms_.active, XCB_ATOM_WINDOW);
            active_ = v.empty() ? 0 : v.front();
            active_known_ = true;
        }
        return active_;
    }

    // The lowest of this program's windows in the stacking order (others, a panel or the tray, may be
    // lower still).
    xcb_window_t stacking_bottom() {
        for (const std::uint32_t w : cardinals(c_, screen_->root, atoms_.stacking, XCB_ATOM_WINDOW)) {
            if (std::find(windows_.begin(), windows_.end(), w) != windows_.end()) return w;
        }
        return 0;
    }

    // Handles events until `done` holds (checked first, then after every batch of events).
    bool wait(const std::function<bool()>& done, Clock::duration patience) {
        const Clock::time_point deadline = Clock::now() + patience;
        for (;;) {
            if (done()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) < 0) return false;
            while (const XcbReply<xcb_generic_event_t> e{xcb_poll_for_event(c_)}) {
                handle(*e);
            }
            if (xcb_connection_has_error(c_) != 0) return false;
        }
    }

    void handle(const xcb_generic_event_t& e) {
        switch (e.response_type & 0x7F) {
            case XCB_PROPERTY_NOTIFY: {
                const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
                if (p.window == screen_->root && p.atom == atoms_.active) active_known_ = false;
                break;
            }
            case XCB_KEY_PRESS: {
                const auto& k = reinterpret_cast<const xcb_key_press_event_t&>(e);
                if (k.event == target_ && k.detail == three_ && (k.state & XCB_MOD_MASK_CONTROL) != 0 &&
                    !key_seen_) {
                    key_seen_ = true;
                    key_time_ = Clock::now();
                }
                break;
            }
            default:
                break;
        }
    }

    static double ms_since(Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    xcb_connection_t* c_;
    const xcb_screen_t* screen_ = nullptr;
    Atoms atoms_{};
    std::vector<xcb_window_t> windows_;
    xcb_window_t target_ = 0;
    xcb_window_t away_ = 0;
    xcb_keycode_t f13_ = 0;
    xcb_keycode_t control_ = 0;
    xcb_keycode_t three_ = 0;
    xcb_window_t active_ = 0;
    bool active_known_ = false;
    bool key_seen_ = false;
    Clock::time_point key_time_{};
};

// Starts a command and returns at once; the child is reaped by finish().
pid_t spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    return pid;
}

void finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

std::string loadavg() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    std::string five;
    in >> one >> five;
    return one + " " + five;
}

void report(const char* name, const std::vector<std::pair<double, double>>& results, bool with_key,
            const std::string& load_before) {
    std::vector<double> active;
    std::vector<double> key;
    int failed = 0;
    for (const auto& [a, k] : results) {
        if (a < 0 || (with_key && k < 0)) {
            ++failed;
            continue;
        }
        active.push_back(a);
        if (with_key) key.push_back(k);
    }
    std::printf("%-9s active: median %7.1f ms, p90 %7.1f ms", name, percentile(active, 0.5),
                percentile(active, 0.9));
    if (with_key)
        std::printf(" | key: median %7.1f ms, p90 %7.1f ms", percentile(key, 0.5), percentile(key, 0.9));
    std::printf(" | %zu trials, %d failed | load %s -> %s\n", results.size(), failed, load_before.c_str(),
                loadavg().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s N TRIALS\n", argv[0]);
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const int trials = std::atoi(argv[2]);
    try {
        Bench bench(count);
        std::printf("ready\n");
        std::fflush(stdout);
        std::string line;
        if (!std::getline(std::cin, line) || line != "run") return 1;

        // Korrivan grabs its keys shortly after its icon docks; nothing tells when. Until the first
        // press works, presses are repeated.
        bool warm = false;
        for (int i = 0; i < 30 && !warm; ++i) {
            warm = bench.trial([&] { bench.press_hotkey(); }, false, std::chrono::seconds(2)).first >= 0;
        }
        if (!warm) throw std::runtime_error("Ctrl+F13 never activated the target: is Korrivan running?");

        struct Mode {
            const char* name;
            std::function<void()> trigger;
            bool with_key;
        };
        pid_t child = -1;
        const std::vector<Mode> modes = {
            {"korrivan", [&] { bench.press_hotkey(); }, true},
            {"wmctrl",
             [&] {
                 child = spawn({"wmctrl", "-a", kTargetTitle});
             },
             false},
            {"xdotool",
             [&] {
                 child = spawn({"xdotool", "search", "--name", std::string("^") + kTargetTitle + "$",
                                "windowactivate", "--sync", "key", "ctrl+3"});
             },
             true},
            {"floor", [&] { bench.request_target(); }, false},
        };
        for (const Mode& mode : modes) {
            const std::string load_before = loadavg();
            std::vector<std::pair<double, double>> results;
            for (int t = 0; t < trials; ++t) {
                child = -1;
                results.push_back(bench.trial(mode.trigger, mode.with_key));
                if (child > 0) finish(child);
            }
            report(mode.name, results, mode.with_key, load_before);
        }
    } catch (const std::exception& e) {
        // The benchmark's own entry: whatever went wrong ends the run with one line, not an abort.
        std::fprintf(stderr, "krv_bench_hotkeys: %s\n", e.what());
        return 1;
    }
    return 0;
}
