// The virtual-desktop service on X11: EWMH desktops, with ids the backend makes for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/virtual_desktops.h"
#include "platform/x11/api_core.h"

namespace krv::platform::x11 {

// X11 has no desktop ids: a desktop is its index. The id is the index plus a generation that
// changes when the desktop count drops below the index, so an id never names a later desktop that
// took the place of a removed one. Pinned is desktop 0xFFFFFFFF. The generations are guarded by the
// API connection's lock.
class X11Desktops final : public VirtualDesktopService {
  public:
    explicit X11Desktops(ApiCore& core) : core_(core) {}

    std::vector<Desktop> list_desktops() override;
    Desktop current_desktop() override;
    void switch_to_desktop(const Desktop& desktop) override;
    std::string window_desktop_id(Hwnd hwnd) override;
    bool is_window_pinned(Hwnd hwnd) override;
    void pin_window(Hwnd hwnd) override;
    void unpin_window(Hwnd hwnd) override;
    void move_window_to_desktop(Hwnd hwnd, const Desktop& desktop) override;
    std::vector<std::optional<WindowDesktop>> window_desktops(const std::vector<Hwnd>& hwnds) override;

  private:
    xcb_get_property_cookie_t request_count_locked();
    // Takes the count from its reply and moves the generations of desktops that went away.
    std::uint32_t note_count_locked(const char* call, xcb_get_property_cookie_t count);
    std::uint32_t desktop_count_locked(const char* call);
    std::string desktop_id_locked(std::uint32_t index) const;
    std::uint32_t desktop_index_locked(const char* call, const Desktop& desktop);
    std::vector<Desktop> list_desktops_locked(const char* call);
    // Asks the manager to put the window on desktop `index` (kAllDesktops: pin) and waits for it.
    void put_on_desktop(ApiCore::Lock& lock, const char* call, xcb_window_t w, std::uint32_t index);

    ApiCore& core_;
    std::uint32_t desktop_count_ = 0;
    std::vector<std::uint64_t> desktop_generation_;
};

}  // namespace krv::platform::x11
