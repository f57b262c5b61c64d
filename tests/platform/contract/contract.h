// The contract suite's fixtures and the macro that runs every case against one backend.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/contract/harness.h"

namespace krv::contract {

// The fixture every contract case runs in: one fresh harness per case, built by the backend's factory.
class PlatformContract : public ::testing::TestWithParam<HarnessFactory> {
  protected:
    void SetUp() override { harness_ = GetParam().make(); }

    void TearDown() override {
        // Windows a case left open would change what the next case enumerates on a shared desktop.
        for (Hwnd hwnd : opened_) {
            if (harness_->windows().is_window(hwnd)) harness_->close_window(hwnd);
        }
    }

    PlatformHarness& harness() { return *harness_; }
    platform::WindowApi& windows() { return harness_->windows(); }
    platform::VirtualDesktopService& desktops() { return harness_->desktops(); }
    platform::TrayHost& tray() { return harness_->tray(); }

    Hwnd open(const TestWindow& desc = {}) {
        const Hwnd hwnd = harness_->open_window(desc);
        opened_.push_back(hwnd);
        return hwnd;
    }

    Hwnd open(const std::string& title, Hwnd owner = platform::kNoWindow) {
        TestWindow desc;
        desc.title = title;
        desc.owner = owner;
        return open(desc);
    }

    // A handle that named a window once and names none now.
    Hwnd closed_window() {
        const Hwnd hwnd = open("closed soon");
        harness_->close_window(hwnd);
        return hwnd;
    }

    // Our windows in the backend's enumeration order; other programs' windows are left out.
    std::vector<Hwnd> enumerate_ours() {
        std::vector<Hwnd> ours;
        windows().enum_windows([&](Hwnd hwnd) {
            for (Hwnd mine : opened_) {
                if (mine == hwnd) ours.push_back(hwnd);
            }
            return true;
        });
        return ours;
    }

  private:
    std::unique_ptr<PlatformHarness> harness_;
    std::vector<Hwnd> opened_;
};

class WindowContract : public PlatformContract {};
class DesktopContract : public PlatformContract {
  protected:
    void SetUp() override {
        PlatformContract::SetUp();
        if (const std::optional<std::string> reason = harness().lacks(Capability::kVirtualDesktops)) {
            expect_clean_failures();
            GTEST_SKIP() << *reason;
        }
    }

    // Without the service the calls that need it throw SystemError and nothing else, on a live window
    // too. A backend may still answer the list: then with the one desktop such a system shows.
    void expect_clean_failures() {
        const Hwnd hwnd = open("no desktops here");
        platform::Desktop some{"{00000000-0000-0000-0000-000000000001}", 1, ""};
        try {
            const std::vector<platform::Desktop> list = desktops().list_desktops();
            EXPECT_EQ(list.size(), 1u);
            if (!list.empty()) some = list.front();
            EXPECT_EQ(desktops().current_desktop(), some);
        } catch (const platform::SystemError&) {
        }
        EXPECT_THROW(desktops().switch_to_desktop(some), platform::SystemError);
        EXPECT_THROW(desktops().window_desktop_id(hwnd), platform::SystemError);
        EXPECT_THROW(desktops().is_window_pinned(hwnd), platform::SystemError);
        EXPECT_THROW(desktops().pin_window(hwnd), platform::SystemError);
        EXPECT_THROW(desktops().unpin_window(hwnd), platform::SystemError);
        EXPECT_THROW(desktops().move_window_to_desktop(hwnd, some), platform::SystemError);
        EXPECT_TRUE(windows().is_window(hwnd)) << "the failed calls left the window alone";
    }

    std::vector<platform::Desktop> at_least_three_desktops() {
        harness().ensure_desktops(3);
        std::vector<platform::Desktop> list = desktops().list_desktops();
        EXPECT_GE(list.size(), 3u);
        list.resize(std::max<std::size_t>(list.size(), 3));
        return list;
    }
};
class TrayContract : public PlatformContract {};

// Names the backend in test names and messages instead of dumping the factory's bytes.
inline void PrintTo(const HarnessFactory& factory, std::ostream* out) {
    *out << factory.name;
}

inline std::string harness_name(const ::testing::TestParamInfo<HarnessFactory>& info) {
    return info.param.name;
}

}  // namespace krv::contract

// Runs every contract case against one backend. Use at file scope of the backend's test binary:
//   KRV_INSTANTIATE_PLATFORM_CONTRACT(X11, krv::contract::HarnessFactory{"x11", [] { return ...; }});
#define KRV_INSTANTIATE_PLATFORM_CONTRACT(prefix, ...)                                               \
    namespace krv::contract {                                                                        \
    INSTANTIATE_TEST_SUITE_P(prefix, WindowContract, ::testing::Values(__VA_ARGS__), harness_name);  \
    INSTANTIATE_TEST_SUITE_P(prefix, DesktopContract, ::testing::Values(__VA_ARGS__), harness_name); \
    INSTANTIATE_TEST_SUITE_P(prefix, TrayContract, ::testing::Values(__VA_ARGS__), harness_name);    \
    }                                                                                                \
    static_assert(true, "")
