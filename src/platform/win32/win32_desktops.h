// The virtual-desktop service over the documented interface, Explorer's registry record and the shell's
// internal interfaces.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/virtual_desktops.h"
#include "platform/win32/desktop_registry.h"
#include "platform/win32/shell_interfaces.h"

namespace krv::platform::win32 {

// A window's desktop and pinned state come from the documented IVirtualDesktopManager; the list of
// desktops, their names and the current one from the registry; switching, pinning and moving another
// program's window from the shell's internal interfaces, whichever of the known ids the shell answers
// (shell_interfaces.h). Without the service (no Explorer, or Wine) or with a shell that answers none of
// them, the window and switching calls throw SystemError, while the list is the one desktop such a system
// shows, with the id {00000000-0000-0000-0000-000000000000} unless Explorer recorded another: the windows are
// then listed, restored and placed on it. Each thread gets its own COM objects, obtained on first use and
// again after Explorer restarts; calls are safe from any thread.
// Where the shell's service provider comes from: CoCreateInstance(ImmersiveShell) unless a test gives
// its own. Stores an IServiceProvider* with a reference for the caller, or returns a failed HRESULT.
using ShellProvider = std::function<long(void** provider)>;

// The build, which decides between two layouts of one interface id, and the shell to ask.
struct ShellAccess {
    WindowsBuild build;
    ShellProvider provider;
};

class Win32Desktops final : public VirtualDesktopService {
  public:
    // This system's build, registry and shell.
    Win32Desktops();
    // Tests: another registry key, a chosen build and a shell of their own.
    Win32Desktops(DesktopRegistryPlace place, WindowsBuild build, ShellProvider shell = {});
    ~Win32Desktops() override;

    std::vector<Desktop> list_desktops() override;
    Desktop current_desktop() override;
    void switch_to_desktop(const Desktop& desktop) override;
    std::string window_desktop_id(Hwnd hwnd) override;
    // Pinned windows (and windows of pinned applications) report a desktop id of their own.
    bool is_window_pinned(Hwnd hwnd) override;
    void pin_window(Hwnd hwnd) override;
    void unpin_window(Hwnd hwnd) override;
    void move_window_to_desktop(Hwnd hwnd, const Desktop& desktop) override;

  private:
    DesktopRegistry read_registry() const;
    std::string shell_current_desktop_id(const char* call);
    // The id of the one desktop there is before the registry lists any.
    std::string only_desktop_id(const DesktopRegistry& registry);
    void set_pinned(Hwnd hwnd, bool pinned, const char* call);

    std::uint64_t instance_;  // keys this object's COM objects in each thread
    DesktopRegistryPlace place_;
    ShellAccess shell_;
};

// The running system's build (RtlGetVersion and the update revision in the registry).
WindowsBuild running_windows_build();

}  // namespace krv::platform::win32
