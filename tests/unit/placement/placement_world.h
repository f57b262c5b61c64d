// A simulated desktop with two desktops and two applications, and an inventory to file records in.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inventory/window_manager.h"
#include "platform/sim/sim_world.h"
#include "shell/virtual_clock_scheduler.h"
#include "support/window_manager_access.h"

namespace krv::placement::testing {

using inventory::WindowData;
using inventory::WindowDataPtr;
using platform::Hwnd;
using platform::Rect;

// A remembered rectangle as a record holds it.
struct Box {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    Rect rect() const { return {left, top, left + width, top + height}; }
};

inline constexpr const char* kEditor = "editor.exe";
inline constexpr const char* kBrowser = "browser.exe";

// Two desktops (the first shown), two applications, and an inventory that knows the desktops but no
// windows yet: each test files the records it needs.
struct PlacementWorld {
    sim::SimWorld world;
    inventory::WindowManager wm{world, world};
    shell::VirtualClockScheduler ui;
    std::string d1 = world.current_desktop_id();
    std::string d2 = world.add_desktop("two");
    platform::ProcessId editor = world.add_process("C:\\Apps\\editor.exe");
    platform::ProcessId browser = world.add_process("C:\\Apps\\browser.exe");

    PlacementWorld() { wm.set_desktops(world.list_desktops()); }

    platform::ProcessId pid_of(const std::string& process) const {
        return process == kBrowser ? browser : editor;
    }

    Hwnd open(const std::string& process, const std::string& title, const std::string& desktop = "") {
        return world.add_window({.title = title, .pid = pid_of(process), .desktop_id = desktop});
    }

    // Files a record in the inventory list of `desktop`, as a refresh would.
    WindowDataPtr file(const std::string& desktop, WindowData record) {
        auto ptr = std::make_shared<WindowData>(std::move(record));
        test::desktop_windows_of(wm).insert(desktop).push_back(ptr);
        return ptr;
    }

    // A live window that nobody remembers, listed with its own rectangle.
    WindowDataPtr list_unremembered(Hwnd hwnd) {
        const auto state = world.window(hwnd).value();
        const std::string desktop = state.pinned ? d1 : state.desktop_id;
        return file(desktop, {.hwnd = hwnd,
                              .desktop_id = desktop,
                              .process = state.pid == browser ? kBrowser : kEditor,
                              .title = state.title,
                              .left = state.rect.left,
                              .top = state.rect.top,
                              .width = state.rect.width(),
                              .height = state.rect.height(),
                              .is_pinned = state.pinned,
                              .keep = false});
    }

    Rect rect_of(Hwnd hwnd) const { return world.window(hwnd).value().rect; }

    std::vector<std::string> calls_on(Hwnd hwnd) const {
        std::vector<std::string> out;
        for (const auto& call : world.calls()) {
            if (call.hwnd == hwnd)
                out.push_back(call.call + "(" + call.detail + ")" + (call.ok ? "" : " failed"));
        }
        return out;
    }
};

inline WindowData kept(const std::string& process, const std::string& title, Box box,
                       std::optional<std::string> desktop = std::nullopt, bool pinned = false,
                       Hwnd hwnd = 0) {
    return {.hwnd = hwnd,
            .desktop_id = std::move(desktop),
            .process = process,
            .title = title,
            .left = box.left,
            .top = box.top,
            .width = box.width,
            .height = box.height,
            .is_pinned = pinned,
            .keep = true};
}

}  // namespace krv::placement::testing
