// KWin's fake input against a compositor of the test's own, for what a live KWin cannot be made to do: a
// connection broken off in the middle of a batch.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <cstring>
#include <map>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake-input-server-protocol.h"
#include "platform/kwin/fake_input.h"
#include "platform/kwin/kwin_windows.h"
#include "platform/system_error.h"
#include "support/scratch_dir.h"

#include <linux/input-event-codes.h>

namespace krv::platform::kwin {

// How a failed comparison shows a stroke.
void PrintTo(const KeyStroke& s, std::ostream* out) {
    *out << s.code << (s.pressed ? " down" : " up");
}

}  // namespace krv::platform::kwin

namespace krv::kwintest {
namespace {

using platform::kwin::FakeInput;
using platform::kwin::KeyStroke;

// A compositor that offers org_kde_kwin_fake_input (version 4) and nothing else, keeps the keys of each
// connection, and can break a connection off at one of its keys with a protocol error, as KWin would.
class FakeCompositor {
  public:
    explicit FakeCompositor(const std::string& socket_path) : display_(wl_display_create()) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 8) != 0 || wl_display_add_socket_fd(display_, fd) != 0)
            throw std::runtime_error("FakeCompositor: cannot listen on " + socket_path);
        wl_global_create(display_, &org_kde_kwin_fake_input_interface, 4, this, &FakeCompositor::bind);
        thread_ = std::thread([this] { wl_display_run(display_); });
    }

    ~FakeCompositor() {
        wl_display_terminate(display_);
        thread_.join();
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
    }

    // The keys each connection sent, connections in the order they bound the protocol.
    std::vector<std::vector<KeyStroke>> connections() {
        std::lock_guard lock(mutex_);
        return keys_;
    }

    // The next connection that binds the protocol is broken off when its key number `n` (from 1) arrives.
    void break_next_connection_at_key(std::size_t n) {
        std::lock_guard lock(mutex_);
        break_at_ = n;
    }

  private:
    static void bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        auto* me = static_cast<FakeCompositor*>(data);
        wl_resource* resource =
            wl_resource_create(client, &org_kde_kwin_fake_input_interface, static_cast<int>(version), id);
        std::lock_guard lock(me->mutex_);
        me->connection_of_[resource] = me->keys_.size();
        me->keys_.emplace_back();
        me->break_of_[resource] = std::exchange(me->break_at_, 0);
        wl_resource_set_implementation(resource, &kImplementation, me, nullptr);
    }

    static void keyboard_key(wl_client*, wl_resource* resource, std::uint32_t code, std::uint32_t state) {
        auto* me = static_cast<FakeCompositor*>(wl_resource_get_user_data(resource));
        std::lock_guard lock(me->mutex_);
        std::vector<KeyStroke>& keys = me->keys_[me->connection_of_.at(resource)];
        keys.push_back({code, state != 0});
        if (keys.size() == me->break_of_.at(resource))
            wl_resource_post_error(resource, 0, "the test breaks the connection off here");
    }

    static void authenticate(wl_client*, wl_resource*, const char*, const char*) {}
    static void motion(wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t) {}
    static void button(wl_client*, wl_resource*, std::uint32_t, std::uint32_t) {}
    static void axis(wl_client*, wl_resource*, std::uint32_t, wl_fixed_t) {}
    static void touch(wl_client*, wl_resource*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
    static void touch_up(wl_client*, wl_resource*, std::uint32_t) {}
    static void touch_end(wl_client*, wl_resource*) {}

    static constexpr struct org_kde_kwin_fake_input_interface kImplementation = {
        authenticate, motion,    button,    axis,   touch,       touch,
        touch_up,     touch_end, touch_end, motion, keyboard_key};

    wl_display* display_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::vector<KeyStroke>> keys_;
    std::map<wl_resource*, std::size_t> connection_of_;
    std::map<wl_resource*, std::size_t> break_of_;  // 0: never
    std::size_t break_at_ = 0;
};

// KWin keeps a key of a fake-input connection down after the connection has gone: a batch broken off
// after its first keys went down has each key it pressed released again, on a new connection, and the
// next batch goes on that one.
TEST(FakeInput, TheKeysOfABatchWhoseConnectionBrokeAreReleasedOnANewConnection) {
    test::ScratchDir folder(test::ScratchDir::Enter::kNo, "krv-fake-compositor-");
    const std::string socket = (folder.path() / "wayland-test").string();
    FakeCompositor compositor(socket);
    FakeInput keys(socket);
    compositor.break_next_connection_at_key(3);
    const std::vector<KeyStroke> chord = {{KEY_LEFTCTRL, true}, {KEY_LEFTALT, true},  {KEY_1, true},
                                          {KEY_1, false},       {KEY_LEFTALT, false}, {KEY_LEFTCTRL, false}};
    EXPECT_THROW(keys.send("a broken chord", chord), platform::SystemError);
    keys.send("a key afterwards", {{KEY_A, true}, {KEY_A, false}});

    const std::vector<std::vector<KeyStroke>> got = compositor.connections();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::vector<KeyStroke>(chord.begin(), chord.begin() + 3)) << "the broken batch";
    EXPECT_EQ(
        got[1],
        (std::vector<KeyStroke>{
            {KEY_1, false}, {KEY_LEFTALT, false}, {KEY_LEFTCTRL, false}, {KEY_A, true}, {KEY_A, false}}));
}

// A chord's strokes: the modifiers down in the order Ctrl, Alt, Shift, Meta, the key down and up, the
// modifiers up in the reverse order.
TEST(FakeInput, AChordIsItsModifiersAroundItsKey) {
    namespace mod = platform::mod;
    const struct {
        std::uint32_t modifiers;
        std::uint32_t key;
        std::vector<KeyStroke> strokes;
    } cases[] = {
        {0, 'A', {{KEY_A, true}, {KEY_A, false}}},
        {mod::kControl,
         platform::vk::kTab,
         {{KEY_LEFTCTRL, true}, {KEY_TAB, true}, {KEY_TAB, false}, {KEY_LEFTCTRL, false}}},
        {mod::kWin | mod::kShift | mod::kAlt | mod::kControl,
         '9',
         {{KEY_LEFTCTRL, true},
          {KEY_LEFTALT, true},
          {KEY_LEFTSHIFT, true},
          {KEY_LEFTMETA, true},
          {KEY_9, true},
          {KEY_9, false},
          {KEY_LEFTMETA, false},
          {KEY_LEFTSHIFT, false},
          {KEY_LEFTALT, false},
          {KEY_LEFTCTRL, false}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::kwin::chord_strokes("send_key_chord", c.modifiers, c.key), c.strokes) << c.key;
    }
    EXPECT_THROW(platform::kwin::chord_strokes("send_key_chord", mod::kControl, platform::vk::kF1),
                 platform::SystemError);
}

}  // namespace
}  // namespace krv::kwintest
