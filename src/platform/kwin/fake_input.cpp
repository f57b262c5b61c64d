// KWin's fake-input protocol over a Wayland connection of our own.
#include "platform/kwin/fake_input.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "fake-input-client-protocol.h"
#include "platform/system_error.h"

namespace krv::platform::kwin {

namespace {

// keyboard_key came with version 4 (KWin 5.27 offers 4).
constexpr std::uint32_t kKeyboardVersion = 4;

std::string own_executable() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("this program") : exe.string();
}

}  // namespace

const wl_registry_listener FakeInput::registry_listener_ = {&FakeInput::on_global,
                                                            &FakeInput::on_global_remove};

FakeInput::FakeInput(std::string display) : display_name_(std::move(display)) {}

FakeInput::~FakeInput() {
    std::lock_guard lock(mutex_);
    disconnect_locked();
}

void FakeInput::on_global(void* self, wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version) {
    auto* me = static_cast<FakeInput*>(self);
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) != 0) return;
    me->offered_version_ = version;
    if (version < kKeyboardVersion || me->fake_input_) return;
    me->fake_input_ = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, kKeyboardVersion));
}

void FakeInput::on_global_remove(void*, wl_registry*, std::uint32_t) {}

void FakeInput::connect_locked(const char* call) {
    display_ = wl_display_connect(display_name_.empty() ? nullptr : display_name_.c_str());
    if (!display_) {
        const int error = errno;
        throw SystemError(
            call, "cannot connect to the Wayland display " +
                      (display_name_.empty() ? std::string("of WAYLAND_DISPLAY") : display_name_) + ": " +
                      std::strerror(error));
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registry_listener_, this);
    if (wl_display_roundtrip(display_) < 0) {
        disconnect_locked();
        throw SystemError(call, "the Wayland display broke the connection");
    }
    if (!fake_input_) {
        const std::uint32_t offered = offered_version_;
        disconnect_locked();
        if (offered != 0) {
            throw SystemError(call, "KWin offers org_kde_kwin_fake_input version " + std::to_string(offered) +
                                        ", which cannot type keys (that came with version 4)");
        }
        throw SystemError(call, "KWin does not offer org_kde_kwin_fake_input to " + own_executable() +
                                    ": it offers it only to a program whose desktop entry (the one whose "
                                    "Exec is that executable) lists it in X-KDE-Wayland-Interfaces");
    }
    org_kde_kwin_fake_input_authenticate(fake_input_, "Korrivan",
                                         "types the key a hotkey sends to its window");
}

void FakeInput::disconnect_locked() {
    if (fake_input_) org_kde_kwin_fake_input_destroy(fake_input_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
    fake_input_ = nullptr;
    registry_ = nullptr;
    display_ = nullptr;
    offered_version_ = 0;
}

void FakeInput::send(const char* call, const std::vector<KeyStroke>& strokes) {
    std::lock_guard lock(mutex_);
    // A connection KWin has closed since (it restarted) is opened again; a live one answers at once.
    if (display_ && wl_display_roundtrip(display_) < 0) disconnect_locked();
    if (!display_) connect_locked(call);
    for (const KeyStroke& s : strokes) {
        org_kde_kwin_fake_input_keyboard_key(fake_input_, s.code, s.pressed ? 1 : 0);
    }
    // The round trip returns once KWin has read and handled everything sent before it.
    if (wl_display_roundtrip(display_) < 0) {
        const int error = wl_display_get_error(display_);
        disconnect_locked();
        release_locked(strokes);
        throw SystemError(call, std::string("KWin broke the fake-input connection: ") + std::strerror(error));
    }
}

void FakeInput::release_locked(const std::vector<KeyStroke>& strokes) noexcept {
    // KWin (5.27) keeps a key of a fake-input connection down after the connection has gone, for every
    // program; which strokes of a broken batch it handled is unknown, so each key pressed is let go again
    // on a new connection. A key that is up already is not pressed by its release.
    std::vector<std::uint32_t> pressed;
    for (auto it = strokes.rbegin(); it != strokes.rend(); ++it) {
        if (it->pressed && std::find(pressed.begin(), pressed.end(), it->code) == pressed.end())
            pressed.push_back(it->code);
    }
    if (pressed.empty()) return;
    try {
        connect_locked("release the keys of a broken batch");
    } catch (const SystemError&) {
        return;  // KWin has gone, and its keys with it
    }
    for (const std::uint32_t code : pressed)
        org_kde_kwin_fake_input_keyboard_key(fake_input_, code, 0);
    if (wl_display_roundtrip(display_) < 0) disconnect_locked();
}

}  // namespace krv::platform::kwin
