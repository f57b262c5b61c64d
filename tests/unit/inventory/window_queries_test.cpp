// The window queries: which windows are candidates, and the process name of a window.
#include "inventory/window_queries.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/sim/sim_world.h"

namespace krv::inventory {
namespace {

using platform::Hwnd;
using sim::SimWorld;
using sim::WindowSpec;

// Only the title and the process are set here; the other fields keep WindowSpec's defaults. A case
// can therefore change one property and be sure that this property alone decides the answer.
WindowSpec titled(const std::string& title, platform::ProcessId pid) {
    WindowSpec desc;
    desc.title = title;
    desc.pid = pid;
    return desc;
}

// The answer of the snapshot form for this window; a window missing from the listing counts as
// rejected. Both forms must always agree: a listing uses one, a look at a single window the other.
bool snapshot_says(SimWorld& world, Hwnd hwnd) {
    for (const auto& window : world.snapshot_windows()) {
        if (window.hwnd == hwnd) return is_safe_window(window);
    }
    return false;
}

// Builds the window under test from an ordinary editor window.
using Make = std::function<Hwnd(SimWorld&, WindowSpec)>;

// The spec arrives by value and is changed before the window is added, so the window has the
// property from the moment it exists. The outer call passes only the change; the world and the
// base spec come in when the test runs.
Make shaped(std::function<void(WindowSpec&)> shape) {
    return [shape](SimWorld& w, WindowSpec s) {
        shape(s);
        return w.add_window(s);
    };
}

// Here the window is added in its ordinary form and changed through its handle afterwards. This
// shows that the queries answer from the window's current state and not from what it was created
// with.
Make then(std::function<void(SimWorld&, Hwnd)> change) {
    return [change](SimWorld& w, WindowSpec s) {
        const Hwnd h = w.add_window(s);
        change(w, h);
        return h;
    };
}

struct CandidateCase {
    std::string name;
    Make make;
    bool expected;
};

// GoogleTest finds this overload through the type's namespace, so it has to stay beside the
// struct. It makes a failure report show the case's name in place of the object's bytes.
void PrintTo(const CandidateCase& c, std::ostream* os) {
    *os << c.name;
}

class CandidateTest : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(CandidateTest, DecidesWhetherTheWindowCounts) {
    SimWorld world;
    // The maker runs once and its handle goes to both forms below, so a disagreement between them
    // can't come from two differently built windows.
    const Hwnd hwnd =
        GetParam().make(world, titled("Report.txt - Editor", world.add_process("C:\\Apps\\ed.exe")));
    EXPECT_EQ(is_safe_window(world, hwnd), GetParam().expected);
    EXPECT_EQ(snapshot_says(world, hwnd), GetParam().expected);
}

// The lambda at the end turns each case name into part of the test's name. GoogleTest accepts only
// letters, digits and underscores there and needs the names to be unique within the suite, which a
// new case has to respect.
INSTANTIATE_TEST_SUITE_P(
    Windows, CandidateTest,
    ::testing::Values(
        CandidateCase{"ordinary", shaped([](WindowSpec&) {}), true},
        CandidateCase{"title_with_blanks_around", shaped([](WindowSpec& s) { s.title = "  Notes  "; }), true},
        CandidateCase{"empty_title", shaped([](WindowSpec& s) { s.title = ""; }), false},
        CandidateCase{"blank_title", shaped([](WindowSpec& s) { s.title = " \t "; }), false},
        // U+3000 IDEOGRAPHIC SPACE: blank to the user, so blank to us.
        CandidateCase{"ideographic_space_title", shaped([](WindowSpec& s) { s.title = "\u3000"; }), false},
        CandidateCase{"minimised", shaped([](WindowSpec& s) { s.minimized = true; }), false},
        // A panel or desktop window of the shell, whatever its class is called.
        CandidateCase{"shell_panel", shaped([](WindowSpec& s) { s.shell = true; }), false},
        CandidateCase{"invisible", shaped([](WindowSpec& s) { s.visible = false; }), false},
        CandidateCase{"owned_popup",
                      [](SimWorld& w, WindowSpec s) {
                          // The same spec is added twice: first as the owner, then, with that
                          // handle in its owner field, as the window under test. The two differ
                          // only in ownership, so the rejection of the second can't come from its
                          // title or process.
                          s.owner = w.add_window(s);
                          return w.add_window(s);
                      },
                      false},
        CandidateCase{"closed", then([](SimWorld& w, Hwnd h) { w.close_window(h); }), false},
        CandidateCase{"minimised_later", then([](SimWorld& w, Hwnd h) { w.set_minimized(h, true); }), false},
        CandidateCase{"hidden_later", then([](SimWorld& w, Hwnd h) { w.set_visible(h, false); }), false},
        CandidateCase{"title_blanked_later", then([](SimWorld& w, Hwnd h) { w.set_title(h, "  "); }), false}),
    [](const auto& test_case) { return test_case.param.name; });

// The excluded classes are compared over the whole name and case-sensitively: near misses count.
struct ClassCase {
    std::string class_name;
    bool expected;
};

void PrintTo(const ClassCase& c, std::ostream* os) {
    *os << c.class_name;
}

class ClassTest : public ::testing::TestWithParam<ClassCase> {};

// The title and process are acceptable in every case, which leaves the class name as the only
// thing that can turn the answer to false.
TEST_P(ClassTest, ExcludesOnlyTheShellClassesExactly) {
    SimWorld world;
    WindowSpec desc = titled("Some title", world.add_process("/bin/x"));
    desc.class_name = GetParam().class_name;
    const Hwnd hwnd = world.add_window(desc);
    EXPECT_EQ(is_safe_window(world, hwnd), GetParam().expected);
    EXPECT_EQ(snapshot_says(world, hwnd), GetParam().expected);
}

// The near misses each break a different shortcut: "progman" a comparison that ignores case,
// "WorkerW2" a prefix match, "IME " a comparison that trims blanks. No name generator is given,
// because class names with dots or blanks aren't valid test names.
INSTANTIATE_TEST_SUITE_P(
    Classes, ClassTest,
    ::testing::Values(ClassCase{"Shell_TrayWnd", false}, ClassCase{"Progman", false},
                      ClassCase{"WorkerW", false}, ClassCase{"Windows.UI.Core.CoreWindow", false},
                      ClassCase{"ApplicationFrameWindow", false}, ClassCase{"Xaml_WindowedPopupClass", false},
                      ClassCase{"IME", false}, ClassCase{"IMEOverlayWnd", false}, ClassCase{"progman", true},
                      ClassCase{"WorkerW2", true}, ClassCase{"IME ", true}, ClassCase{"Notepad", true}));

TEST(CandidateFailure, AFailingQueryReachesTheCaller) {
    // Callers decide what a failure costs (one window, or the whole step), so it must not be
    // turned into an answer here.
    SimWorld world;
    // The window is otherwise an ordinary candidate. One with a blank title, say, might be
    // rejected without its class being queried, and the failure set up below would then not be
    // met.
    const Hwnd hwnd = world.add_window(titled("Doc", world.add_process("/bin/x")));
    world.fail_call("get_class_name", hwnd);
    EXPECT_THROW(is_safe_window(world, hwnd), platform::SystemError);
}

struct ProcessCase {
    std::string image_path;
    std::string expected;
};

void PrintTo(const ProcessCase& c, std::ostream* os) {
    *os << c.image_path;
}

class ProcessNameTest : public ::testing::TestWithParam<ProcessCase> {};

// The executable is given to the process, not to the window, so the lookup has to go from the
// window to its process and from there to the image path.
TEST_P(ProcessNameTest, IsTheLastPathComponent) {
    SimWorld world;
    const Hwnd hwnd = world.add_window(titled("Doc", world.add_process(GetParam().image_path)));
    EXPECT_EQ(get_process_name(world, hwnd), GetParam().expected);
}

// Both separators count, whichever comes last: in "D:\dir/sub\last.exe" a search for "/" alone
// would give "sub\last.exe". Letter case and extension are kept, and a path without a separator is
// returned whole.
INSTANTIATE_TEST_SUITE_P(Paths, ProcessNameTest,
                         ::testing::Values(ProcessCase{"C:\\Program Files\\Editor\\Editor.EXE", "Editor.EXE"},
                                           ProcessCase{"/usr/lib/firefox/firefox-bin", "firefox-bin"},
                                           ProcessCase{"C:/Tools\\bin/tool.exe", "tool.exe"},
                                           ProcessCase{"D:\\dir/sub\\last.exe", "last.exe"},
                                           ProcessCase{"plain.exe", "plain.exe"},
                                           ProcessCase{"C:\\アプリ\\メモ帳.exe", "メモ帳.exe"}));

// Each way the lookup can fail ends in the same name, never in an exception.
struct UnknownCase {
    std::string name;
    std::function<Hwnd(SimWorld&)> make;
};

void PrintTo(const UnknownCase& c, std::ostream* os) {
    *os << c.name;
}

class UnknownProcessTest : public ::testing::TestWithParam<UnknownCase> {};

// The cases break the lookup at different steps, yet all expect the same text, so a caller can't
// tell from the name which step failed.
TEST_P(UnknownProcessTest, IsUnknown) {
    SimWorld world;
    const Hwnd hwnd = GetParam().make(world);
    EXPECT_EQ(get_process_name(world, hwnd), "Unknown");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UnknownProcessTest,
    ::testing::Values(UnknownCase{"unreadable_process",
                                  [](SimWorld& w) {
                                      return w.add_window(titled("Admin", w.add_unreadable_process()));
                                  }},
                      UnknownCase{"closed_window",
                                  [](SimWorld& w) {
                                      // The process stays in the world and only the window goes
                                      // away. The stale handle is returned on purpose, as the
                                      // lookup starts from it.
                                      const Hwnd h = w.add_window(titled("Gone", w.add_process("/bin/a")));
                                      w.close_window(h);
                                      return h;
                                  }},
                      UnknownCase{"process_id_query_fails",
                                  [](SimWorld& w) {
                                      const Hwnd h = w.add_window(titled("A", w.add_process("/bin/a")));
                                      // This breaks the first step, from window to process, for
                                      // this window's handle; the process itself is readable.
                                      w.fail_call("get_window_process_id", h);
                                      return h;
                                  }},
                      UnknownCase{"image_path_query_fails",
                                  [](SimWorld& w) {
                                      const Hwnd h = w.add_window(titled("A", w.add_process("/bin/a")));
                                      // The first step works here and the second, from process to
                                      // path, fails. The call is named without a window handle,
                                      // since it is a query about a process.
                                      w.fail_call("get_process_image_path");
                                      return h;
                                  }}),
    [](const auto& test_case) { return test_case.param.name; });

}  // namespace
}  // namespace krv::inventory
