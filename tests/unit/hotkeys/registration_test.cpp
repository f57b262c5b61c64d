// The registration pass over the simulated tray host: what it unregisters and registers, in which
// order, and which identifier each entry answers to afterwards.
#include "hotkeys/registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hotkeys/hotkey_file.h"
#include "platform/sim/sim_world.h"
#include "printers.h"

namespace krv::hotkeys {
namespace {

using platform::Hwnd;

HotkeyTarget target(std::int64_t mods, std::int64_t vk, std::string proc) {
    return HotkeyTarget{mods, vk, std::move(proc), "", 0, "None", 6};
}

// A tray window of this thread, as the tray thread has it.
struct Tray {
    sim::SimWorld world;
    std::vector<std::uint64_t> pressed;  // identifiers of the hotkey messages the window received
    Hwnd hwnd = world.create_window("KRV_Tray_1", "KRVTray",
                                    [this](Hwnd h, std::uint32_t msg, std::uint64_t wp, std::int64_t) {
                                        if (msg == platform::msg::kHotkey) pressed.push_back(wp);
                                        world.quit_message_loop(h);
                                    });
    HotkeyTable table;
    HotkeyRegistrar registrar;

    void pass() {
        world.clear_calls();
        registrar.update_hotkeys(world, hwnd, table);
    }
    std::vector<std::string> log() const {
        std::vector<std::string> out;
        for (const sim::CallRecord& c : world.calls())
            out.push_back(c.call + " " + c.detail);
        return out;
    }
    // Identifier to combination, as the system holds them now.
    std::vector<std::string> registered() const {
        std::vector<std::string> out;
        for (const sim::Hotkey& h : world.registered_hotkeys()) {
            EXPECT_EQ(h.hwnd, hwnd);
            out.push_back(std::to_string(h.id) + ":" + std::to_string(h.modifiers) + "+" +
                          std::to_string(h.virtual_key));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::vector<std::string> unregistrations(int from, int to) {
    std::vector<std::string> out;
    for (int id = from; id <= to; ++id)
        out.push_back("unregister_hotkey id=" + std::to_string(id));
    return out;
}

TEST(Registration, UnregistersThenRegistersInTableOrderIgnoringFailuresAndSkippingOtherShapes) {
    Tray t;
    t.world.hold_hotkey_elsewhere(2, 0x71);
    t.table.assign(
        parse_hotkeys("[[2,112,\"a\",\"\"],[2,113,\"held elsewhere\",\"\"],[2,114],[0,124,\"four "
                      "fields\",\"\"],[8,65,\"e\",\"\",1]]"));
    t.pass();

    std::vector<std::string> expected = unregistrations(1, 100);
    expected.insert(expected.end(),
                    {"register_hotkey id=1,mods=0x2,vk=0x70", "register_hotkey id=2,mods=0x2,vk=0x71",
                     "register_hotkey id=4,mods=0x0,vk=0x7c", "register_hotkey id=5,mods=0x8,vk=0x41"});
    EXPECT_EQ(t.log(), expected);
    EXPECT_EQ(t.registered(), (std::vector<std::string>{"1:2+112", "4:0+124", "5:8+65"}));

    // A second pass over the same table ends with the same registrations, not with failures.
    t.pass();
    EXPECT_EQ(t.registered(), (std::vector<std::string>{"1:2+112", "4:0+124", "5:8+65"}));
}

TEST(Registration, EmptyTableUnregistersOneToAHundredAndRegistersNothing) {
    Tray t;
    t.pass();
    EXPECT_EQ(t.log(), unregistrations(1, 100));
    EXPECT_TRUE(t.registered().empty());
}

TEST(Registration, WithoutATrayWindowNothingIsCalled) {
    Tray t;
    t.table.assign({target(2, 112, "a")});
    t.world.clear_calls();
    t.registrar.update_hotkeys(t.world, platform::kNoWindow, t.table);
    EXPECT_TRUE(t.world.calls().empty());
}

TEST(Registration, AfterDeletingTheFirstOfThreeTheOthersAnswerToOneAndTwo) {
    Tray t;
    t.table.assign({target(2, 112, "first"), target(2, 113, "second"), target(2, 114, "third")});
    t.pass();
    t.table.remove(0);
    t.pass();
    EXPECT_EQ(t.registered(), (std::vector<std::string>{"1:2+113", "2:2+114"}));

    // A press reaches the tray window with the new identifier, which names the former second entry.
    ASSERT_TRUE(t.world.press_hotkey(2, 113));
    t.world.run_message_loop();
    ASSERT_EQ(t.pressed, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(t.table.lookup(t.pressed[0])->proc, "second");
}

TEST(Registration, MoreThanAHundredEntriesAreAllRegisteredAndNoneOutlivesTheNextPass) {
    Tray t;
    std::vector<HotkeyEntry> many;
    for (int i = 0; i < 150; ++i)
        many.emplace_back(target(i % 12, 0x30 + i / 12, "p" + std::to_string(i)));
    struct Step {
        std::size_t entries;  // the first this many of `many`
        std::size_t unregistered;
    };
    const std::vector<Step> steps = {
        {150, 100},            // nothing above 100 was registered before
        {3, 150},              // identifiers 101 to 150 go too
        {150, 100}, {0, 150},  // also when nothing is registered afterwards
        {0, 100},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.entries);
        t.table.assign({many.begin(), many.begin() + static_cast<std::ptrdiff_t>(step.entries)});
        t.pass();
        EXPECT_EQ(t.world.calls("unregister_hotkey").size(), step.unregistered);
        const auto registered = t.world.registered_hotkeys();
        ASSERT_EQ(registered.size(), step.entries);
        for (const sim::Hotkey& h : registered) {
            const auto& entry = std::get<HotkeyTarget>(many[static_cast<std::size_t>(h.id) - 1]);
            EXPECT_EQ(h.modifiers, entry.mods);
            EXPECT_EQ(h.virtual_key, entry.vk);
        }
    }
}

}  // namespace
}  // namespace krv::hotkeys
