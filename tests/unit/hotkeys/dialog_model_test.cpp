// The dialog's Qt-free half: the cells of its list, the entry its fields describe, and the process
// and title values it offers.
#include "hotkeys/dialog_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hotkeys/hotkey_file.h"
#include "platform/sim/sim_world.h"
#include "printers.h"

namespace krv::hotkeys {
namespace {

using Cells = std::array<std::string, 6>;

TEST(DialogModel, ListCellsShowNamesDefaultsAndQuestionMarks) {
    const std::vector<HotkeyEntry> entries = parse_hotkeys(
        "[[2,124,\"firefox\",\"Inbox\",3,\"Ctrl+Tab\"],"  // six fields
        "[0,124,\"\",\"\"],"                              // four fields: current desktop, no send key
        "[11,200,\"p\",\"t\",0,\"None\"],"                // flags and code without a name
        "[2,124],"                                        // too short: what is missing shows as "?"
        "[2,\"F13\",\"p\",7,\"2\",\"Ctrl+1\",\"x\"],"     // wrong types and a seventh field
        "{\"mods\":2}]");                                 // not even an array
    const std::vector<Cells> expected = {
        {"Ctrl", "F13", "3", "firefox", "Inbox", "Ctrl+Tab"},
        {"None", "F13", "Current", "", "", "None"},
        {"?", "?", "Current", "p", "t", "None"},
        {"Ctrl", "F13", "Current", "?", "?", "None"},
        {"Ctrl", "?", "?", "p", "?", "Ctrl+1"},
        {"?", "?", "?", "?", "?", "?"},
    };
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(list_cells(entries[i]), expected[i]) << testing::PrintToString(entries[i]);
    }
}

TEST(DialogModel, FieldsGiveASixFieldEntryOrNothing) {
    struct Case {
        std::array<const char*, 6> fields;  // mod, key, desk, proc, title, send
        std::optional<HotkeyTarget> entry;
    };
    const std::vector<Case> cases = {
        {{"None", "F13", "Current", "", "", "None"}, HotkeyTarget{0, 124, "", "", 0, "None", 6}},
        {{"Win+Shift", "Down", "10", " Fire fox ", "ＴＩＴＬＥ", "Ctrl+9"},
         HotkeyTarget{12, 40, " Fire fox ", "ＴＩＴＬＥ", 10, "Ctrl+9", 6}},
        {{"Ctrl+Alt+Shift", "Esc", "1", "a", "b", "Ctrl+Tab"},
         HotkeyTarget{7, 27, "a", "b", 1, "Ctrl+Tab", 6}},
        {{"Super", "F13", "Current", "", "", "None"}, std::nullopt},
        {{"None", "F25", "Current", "", "", "None"}, std::nullopt},
        {{"None", "F13", "current", "", "", "None"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto& f = c.fields;
        EXPECT_EQ(target_from_fields(f[0], f[1], f[2], f[3], f[4], f[5]), c.entry)
            << f[0] << " " << f[1] << " " << f[2];
    }
    EXPECT_EQ(DESK_VALUES.front(), "Current");
    EXPECT_EQ(DESK_VALUES.back(), "10");
    EXPECT_EQ(SEND_VALUES[1], "Ctrl+Tab");
    EXPECT_EQ(SEND_VALUES.back(), "Ctrl+9");
}

// Candidate windows of several processes, with windows that are not candidates among them.
struct Windows {
    sim::SimWorld world;
    Windows() {
        const auto firefox = world.add_process("C:\\Program Files\\Mozilla Firefox\\firefox.exe");
        const auto upper = world.add_process("C:\\Tools\\Zed.exe");
        const auto japanese = world.add_process("/opt/メモ/メモ帳");
        const auto hidden = world.add_process("/usr/bin/hidden");
        const auto elevated = world.add_unreadable_process();
        open("Inbox", firefox);
        open("Calendar", firefox);
        open("Inbox", firefox);  // the same title twice
        open("Minimised", firefox, true);
        open("Editor", upper);
        open("ノート", japanese);
        open("Admin", elevated);
        open("Invisible", hidden, false, false);
        open("Korrivan", world.own_process_id());
    }
    void open(const std::string& title, platform::ProcessId pid, bool minimized = false,
              bool visible = true) {
        sim::WindowSpec spec;
        spec.title = title;
        spec.pid = pid;
        spec.minimized = minimized;
        spec.visible = visible;
        world.add_window(spec);
    }
};

TEST(DialogModel, ProcessValuesAreTheCandidatesNamesOnceEachInCodePointOrder) {
    Windows w;
    EXPECT_EQ(process_values(w.world),
              (std::vector<std::string>{"Korrivan.exe", "Unknown", "Zed.exe", "firefox.exe", "メモ帳"}));
    w.world.fail_call("enum_windows");
    EXPECT_EQ(process_values(w.world), std::nullopt);
}

TEST(DialogModel, TitleValuesNeedTheWholeProcessNameInAnyCase) {
    Windows w;
    struct Case {
        const char* proc;
        std::vector<std::string> titles;  // topmost first
    };
    const std::vector<Case> cases = {
        {"FIREFOX.EXE", {"Inbox", "Calendar"}},
        {"firefox", {}},  // a part of a name offers nothing here
        {"", {}},
        {"メモ帳", {"ノート"}},
        {"unknown", {"Admin"}},
        {"hidden", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title_values(w.world, c.proc), c.titles) << c.proc;
    }
    w.world.fail_call("enum_windows");
    EXPECT_EQ(title_values(w.world, "firefox.exe"), std::nullopt);
}

}  // namespace
}  // namespace krv::hotkeys
