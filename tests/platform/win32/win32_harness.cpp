// The contract's outside world on Windows.
#include "win32_harness.h"

#include <windows.h>

#include <sstream>
#include <stdexcept>

#include "platform/win32/win32_support.h"
#include "support/wait.h"
#include "win32/support/keys.h"

namespace krv::win32test {
namespace {

// Asks for a new size on the session's default display, which the null device name selects. A
// refused size ends in std::runtime_error, the type the destructor of Win32Harness catches when it
// sets the first size back.
void change_screen(platform::Size size) {
    // Zeroed first, so that the fields not named in dmFields, such as colour depth and refresh
    // rate, carry no stray values and stay out of the request.
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = static_cast<DWORD>(size.width);
    mode.dmPelsHeight = static_cast<DWORD>(size.height);
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    // Not stored in the registry: the next test starts at the session's own size.
    const LONG result = ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_FULLSCREEN, nullptr);
    // Anything but full success counts as failure, a mode that would need a restart included. An
    // unsupported size reads, for example, "ChangeDisplaySettingsExW 1000x10: -2", -2 being
    // DISP_CHANGE_BADMODE.
    if (result != DISP_CHANGE_SUCCESSFUL) {
        throw std::runtime_error("ChangeDisplaySettingsExW " + std::to_string(size.width) + "x" +
                                 std::to_string(size.height) + ": " + std::to_string(result));
    }
}

}  // namespace

// system_ is taken from platform_, so platform_ has to be initialised first. The order of the
// members in the class decides that, not the order written here.
Win32Harness::Win32Harness()
    : platform_(platform::win32::make_win32_platform()), system_(platform_->platform()) {}

// Undoes set_screen_size if it was called. The exception has to end here: a destructor is noexcept
// by default, and one leaving it would terminate the test program.
Win32Harness::~Win32Harness() {
    if (original_screen_) {
        try {
            change_screen(*original_screen_);
        } catch (const std::runtime_error&) {
            // The case has already failed or passed; the next one starts from whatever size is left.
        }
    }
}

// The window belongs to the client's process, which is why expected_pid and expected_image_path
// also ask client_ and not this process.
platform::Hwnd Win32Harness::open_window(const contract::TestWindow& desc) {
    return client_.open(desc.title, desc.class_name, desc.rect, desc.owner);
}

void Win32Harness::close_window(platform::Hwnd hwnd) {
    client_.close(hwnd);
}

void Win32Harness::minimize_window(platform::Hwnd hwnd) {
    client_.minimize(hwnd);
}

void Win32Harness::set_title(platform::Hwnd hwnd, const std::string& title) {
    client_.set_title(hwnd, title);
}

// Asks Windows directly instead of the platform under test, so the answer is an independent check.
// GetForegroundWindow can return null while activation passes from one window to another.
platform::Hwnd Win32Harness::active_window() {
    return platform::win32::from_hwnd(GetForegroundWindow());
}

platform::ProcessId Win32Harness::expected_pid() {
    return client_.pid();
}

std::string Win32Harness::expected_image_path() {
    return client_.image_path();
}

// The qualified name reaches the free function. Without it the call would find this member and
// recurse.
void Win32Harness::set_modifiers_held(std::uint32_t modifiers, bool down) {
    test::win32::set_modifiers_held(modifiers, down);
}

// Polls the client's log until it holds at least count presses or the wait gives up, then returns
// what the last reading held. The result can therefore be shorter or longer than count, and
// callers must check its size. Each reading is parsed from its start with no modifier down.
std::vector<contract::KeyPress> Win32Harness::key_presses(platform::Hwnd hwnd, std::size_t count) {
    // The client's log, "17d,49d,49u,17u": the modifiers by their keys' own messages.
    const auto parse = [](const std::string& log) {
        std::vector<contract::KeyPress> presses;
        // Modifiers held at this point of the log. In the log above, 17d sets kControl, 49d is
        // recorded as {49, kControl}, 49u adds nothing and 17u clears the flag again.
        std::uint32_t down = 0;
        std::istringstream in(log);
        for (std::string item; std::getline(in, item, ',');) {
            // An item needs a number and a letter. Anything shorter would hand std::stoul an empty
            // string, which throws.
            if (item.size() < 2) continue;
            const auto vk = static_cast<std::uint32_t>(std::stoul(item.substr(0, item.size() - 1)));
            const bool up = item.back() == 'u';
            std::uint32_t flag = 0;
            if (vk == VK_CONTROL) flag = platform::mod::kControl;
            if (vk == VK_MENU) flag = platform::mod::kAlt;
            if (vk == VK_SHIFT) flag = platform::mod::kShift;
            // The left and right Windows keys have codes of their own and share one flag; the
            // other three are matched by the code that stands for either side.
            if (vk == VK_LWIN || vk == VK_RWIN) flag = platform::mod::kWin;
            if (flag != 0) {
                down = up ? (down & ~flag) : (down | flag);
            } else if (!up) {
                // Recorded on the way down, with the modifiers held at that moment, so a modifier
                // released later does not alter an earlier press.
                presses.push_back({vk, down});
            }
        }
        return presses;
    };
    std::vector<contract::KeyPress> presses;
    test::wait_until([&] {
        presses = parse(client_.keys_received(hwnd));
        return presses.size() >= count;
    });
    return presses;
}

// The client takes the combination, so that it is held by a process other than the one under test.
void Win32Harness::hold_hotkey_elsewhere(std::uint32_t modifiers, std::uint32_t virtual_key) {
    client_.hold_hotkey(modifiers, virtual_key);
}

void Win32Harness::press_hotkey(std::uint32_t modifiers, std::uint32_t virtual_key) {
    test::win32::press_combination(modifiers, virtual_key);
}

// Checks a precondition and creates nothing. More desktops than asked for are accepted, so a case
// must not count on an exact number.
void Win32Harness::ensure_desktops(int count) {
    // Desktops are made in Explorer's task view; the tests use the ones there are.
    const auto have = static_cast<int>(desktops().list_desktops().size());
    if (have < count) {
        throw std::runtime_error("the contract needs " + std::to_string(count) +
                                 " virtual desktops; make them in " + "the task view first (there are " +
                                 std::to_string(have) + ")");
    }
}

void Win32Harness::set_screen_size(platform::Size size) {
    // Kept from the first call and read before the change. Recording it again on a second call
    // would make the destructor restore a size that a test had set.
    if (!original_screen_) original_screen_ = windows().virtual_screen_size();
    change_screen(size);
}

// An empty result means the capability is there; otherwise the text says why it is not. Virtual
// desktops are tried out, while the other capabilities listed below are taken as present.
std::optional<std::string> Win32Harness::lacks(contract::Capability what) {
    switch (what) {
        case contract::Capability::kVirtualDesktops: {
            // The documented interface answers for every window wherever the service exists.
            const platform::Hwnd probe = client_.open("probe", "KrvProbe", {0, 0, 100, 100});
            // Filled in by the handler and returned at the end, so that the probe window is closed
            // whether or not the service answered.
            std::optional<std::string> reason;
            try {
                // The id itself is of no interest: what counts is whether the call throws.
                desktops().window_desktop_id(probe);
            } catch (const platform::SystemError& e) {
                reason = std::string("no virtual-desktop service on this system (") + e.what() + ")";
            }
            client_.close(probe);
            return reason;
        }
        case contract::Capability::kRaiseWithoutActivation:
        case contract::Capability::kExactTitles:
        case contract::Capability::kHeldModifiers:
            break;
    }
    return std::nullopt;
}

}  // namespace krv::win32test
