// Keys typed into KWin through its fake-input protocol (org_kde_kwin_fake_input), over a Wayland
// connection of our own.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_registry_listener;
struct org_kde_kwin_fake_input;

namespace krv::platform::kwin {

// One key going down or up, by its Linux input code (KEY_* of linux/input-event-codes.h).
struct KeyStroke {
    std::uint32_t code = 0;
    bool pressed = false;
    friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// KWin offers the protocol only to a program whose desktop entry asks for it: the application entry
// whose Exec is the running executable lists org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces. To such
// a program it grants the authentication the protocol asks for (5.27). Keys typed this way go through
// KWin's own input handling: global shortcuts see them, then the window with the keyboard focus.
//
// Safe from any thread, one sender at a time. The connection opens at the first send and is opened again
// when KWin has closed it (a restart); one that KWin refused is not kept, so a later send asks again.
class FakeInput {
  public:
    // `display`: a Wayland display name or socket path; empty: the environment's (WAYLAND_DISPLAY).
    explicit FakeInput(std::string display = {});
    ~FakeInput();
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    // Sends the strokes in this order as one batch and returns once KWin has handled all of them. Throws
    // SystemError naming `call` when KWin does not offer the protocol to this program (the reason says
    // what would make it) or the connection fails; a key the batch pressed is then released again.
    void send(const char* call, const std::vector<KeyStroke>& strokes);

  private:
    static const wl_registry_listener registry_listener_;
    static void on_global(void* self, wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version);
    static void on_global_remove(void* self, wl_registry* registry, std::uint32_t name);
    void connect_locked(const char* call);
    void disconnect_locked();
    void release_locked(const std::vector<KeyStroke>& strokes) noexcept;

    std::mutex mutex_;
    std::string display_name_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    org_kde_kwin_fake_input* fake_input_ = nullptr;
    std::uint32_t offered_version_ = 0;  // 0: not offered
};

}  // namespace krv::platform::kwin
