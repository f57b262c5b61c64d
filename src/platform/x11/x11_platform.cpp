#include "platform/x11/x11_platform.h"

#include <optional>
#include <string>

#include "platform/x11/x11_api.h"
#include "platform/x11/x11_tray.h"

namespace krv::platform::x11 {

namespace {

class X11PlatformImpl final : public X11Platform {
  public:
    explicit X11PlatformImpl(const char* display)
        : api_(display), tray_(display ? std::optional<std::string>(display) : std::nullopt) {}

    Platform platform() override { return Platform{api_, api_, tray_}; }
    void set_notify_icon_sink(NotifyIconSink* sink) override { tray_.set_sink(sink); }
    std::string icon_path(IconHandle icon) const override { return tray_.icon_path(icon); }
    std::uint64_t round_trips() const override { return api_.round_trips(); }

  private:
    X11Api api_;
    X11Tray tray_;
};

}  // namespace

std::unique_ptr<X11Platform> make_x11_platform(const char* display) {
    return std::make_unique<X11PlatformImpl>(display);
}

}  // namespace krv::platform::x11
