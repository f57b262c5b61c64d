// The Win32 backend as one object.
#include "platform/win32/win32_platform.h"

#include "platform/win32/win32_desktops.h"
#include "platform/win32/win32_tray.h"
#include "platform/win32/win32_window_api.h"

namespace krv::platform::win32 {
namespace {

// Keeps the three Win32 services as members, so they live and die together.
class Win32PlatformImpl final : public Win32Platform {
  public:
    // The tray host holds a mutex and cannot be copied, so the result refers to it and must not
    // outlive this object.
    Platform platform() override { return Platform{windows_, desktops_, tray_}; }

  private:
    Win32WindowApi windows_;
    Win32Desktops desktops_;
    Win32TrayHost tray_;
};

}  // namespace

std::unique_ptr<Win32Platform> make_win32_platform() {
    return std::make_unique<Win32PlatformImpl>();
}

}  // namespace krv::platform::win32
