// The X11 backend's factory: the shared API connection, the window API, the desktop service and the tray
// host.
#include "platform/x11/x11_platform.h"

#include <optional>
#include <string>

#include "platform/x11/api_core.h"
#include "platform/x11/x11_api.h"
#include "platform/x11/x11_desktops.h"
#include "platform/x11/x11_tray.h"

namespace krv::platform::x11 {

namespace {

// Ties one ApiCore, shared by the window API and the desktop service, to a tray host that opens
// its own connections, and hands all three out as a Platform of references into this object.
class X11PlatformImpl final : public X11Platform {
  public:
    X11PlatformImpl(const char* display, const X11Options& options)
        : core_(display, options.manager_patience),
          api_(core_),
          desktops_(core_),
          tray_(display ? std::optional<std::string>(display) : std::nullopt) {}

    Platform platform() override { return Platform{api_, desktops_, tray_}; }
    void set_notify_icon_sink(NotifyIconSink* sink) override { tray_.set_sink(sink); }
    std::string icon_path(IconHandle icon) const override { return tray_.icon_path(icon); }
    std::uint64_t round_trips() const override { return core_.round_trips(); }

  private:
    // Must stay ahead of api_ and desktops_, which keep references to it: members are built in
    // this order and destroyed in reverse.
    ApiCore core_;
    X11Api api_;
    X11Desktops desktops_;
    X11Tray tray_;
};

}  // namespace

std::unique_ptr<X11Platform> make_x11_platform(const char* display, X11Options options) {
    return std::make_unique<X11PlatformImpl>(display, options);
}

}  // namespace krv::platform::x11
