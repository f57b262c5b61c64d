// The contract suite against the simulated platform.
#include <algorithm>
#include <iterator>
#include <memory>

#include "platform/contract/contract.h"
#include "platform/sim/sim_world.h"

namespace krv::contract {
namespace {

// The contract's outside world over a SimWorld: every change is visible at once, so nothing waits.
class SimHarness : public PlatformHarness {
  public:
    // world_ is declared before app_pid_ and so is constructed first; with the two members
    // swapped, add_process would run on a world that does not exist yet.
    SimHarness() : app_pid_(world_.add_process(kImagePath)) {}

    // One SimWorld object is all three services at once, so whatever the harness changes in world_
    // is what the code under test reads back.
    platform::WindowApi& windows() override { return world_; }
    platform::VirtualDesktopService& desktops() override { return world_; }
    platform::TrayHost& tray() override { return world_; }

    // The window is put in the one process registered by the constructor, which is why
    // expected_pid and expected_image_path need no window argument.
    Hwnd open_window(const TestWindow& desc) override {
        sim::WindowSpec window;
        window.title = desc.title;
        window.class_name = desc.class_name;
        window.pid = app_pid_;
        window.rect = desc.rect;
        window.owner = desc.owner;
        return world_.add_window(window);
    }
    void close_window(Hwnd hwnd) override { world_.close_window(hwnd); }
    void minimize_window(Hwnd hwnd) override { world_.set_minimized(hwnd, true); }
    void set_title(Hwnd hwnd, const std::string& title) override { world_.set_title(hwnd, title); }
    // With no window in the foreground the result is kNoWindow, not a failure.
    Hwnd active_window() override { return world_.foreground().value_or(platform::kNoWindow); }
    platform::ProcessId expected_pid() override { return app_pid_; }
    std::string expected_image_path() override { return kImagePath; }

    void set_modifiers_held(std::uint32_t modifiers, bool down) override {
        if (down) {
            world_.hold_modifiers(modifiers);
        } else {
            world_.release_modifiers(modifiers);
        }
    }
    // The count is ignored: the event log is already complete, so it is replayed from its start on
    // each call. Control down, L down, L up, Control up gives one press, L with the control flag.
    std::vector<KeyPress> key_presses(Hwnd hwnd, std::size_t) override {
        // The chords' own modifiers, as a window would see them go down and up.
        std::vector<KeyPress> presses;
        std::uint32_t down = 0;
        for (const sim::KeyEvent& e : world_.key_events()) {
            const auto* modifier =
                std::find_if(std::begin(platform::kModifierKeys), std::end(platform::kModifierKeys),
                             [&](const platform::ModifierKey& m) { return m.virtual_key == e.virtual_key; });
            if (modifier != std::end(platform::kModifierKeys)) {
                // Modifier events update the mask whichever window had the focus, and are not
                // presses themselves. A modifier that went down before the focus moved therefore
                // still counts.
                down = e.key_up ? (down & ~modifier->flag) : (down | modifier->flag);
            } else if (!e.key_up && e.focus == hwnd) {
                // The mask in the event is merged in, so a modifier held without a key event in
                // the log is reported too.
                presses.push_back({e.virtual_key, down | e.held});
            }
        }
        return presses;
    }

    void hold_hotkey_elsewhere(std::uint32_t modifiers, std::uint32_t virtual_key) override {
        world_.hold_hotkey_elsewhere(modifiers, virtual_key);
    }
    void press_hotkey(std::uint32_t modifiers, std::uint32_t virtual_key) override {
        world_.press_hotkey(modifiers, virtual_key);
    }

    void ensure_desktops(int count) override {
        // Desktops are only added; a world that already has more than count keeps them.
        while (static_cast<int>(world_.list_desktops().size()) < count)
            world_.add_desktop();
    }
    void set_screen_size(platform::Size size) override {
        // Both sizes change together, so the primary screen spans the whole virtual screen.
        world_.set_virtual_screen_size(size);
        world_.set_primary_screen_size(size);
    }

  private:
    static constexpr const char* kImagePath = "C:\\Apps\\Contract\\contract-app.exe";
    sim::SimWorld world_;
    platform::ProcessId app_pid_;
};

}  // namespace
}  // namespace krv::contract

KRV_INSTANTIATE_PLATFORM_CONTRACT(Sim, krv::contract::HarnessFactory{
                                           "sim", [] {
                                               // Each call builds a new harness with its own
                                               // SimWorld, so no windows, hotkeys or key events
                                               // carry over from one harness to the next.
                                               return std::unique_ptr<krv::contract::PlatformHarness>(
                                                   new krv::contract::SimHarness);
                                           }});
