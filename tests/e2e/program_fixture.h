// What both e2e suites stand on: the real program started from a scratch folder on a private desktop.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/scratch_dir.h"
#include "support/x11/desktop_programs.h"
#include "support/x11/x11_session.h"

namespace krv::e2e {

inline constexpr const char* kMainWindowTitle = "Korrivan";

class ProgramOnPrivateDesktop : public ::testing::Test {
  protected:
    // `folder_prefix` names the scratch folder the program starts in, so a folder left by a crash
    // tells which suite left it.
    explicit ProgramOnPrivateDesktop(const std::string& folder_prefix)
        : workdir_(test::ScratchDir::Enter::kNo, folder_prefix) {}

    // Skips the case when the program is not built; a suite that needs more of the session sets it up
    // after this, unless the case was skipped.
    void SetUp() override {
        if (!std::filesystem::exists(KRV_KORRIVAN_BINARY)) {
            GTEST_SKIP() << "the korrivan target is not built (" << KRV_KORRIVAN_BINARY << ")";
        }
        session_ = std::make_unique<test::x11::X11Session>();
    }

    void start_korrivan() {
        program_ = std::make_unique<test::x11::TrayProgram>(
            *session_, KRV_KORRIVAN_BINARY,
            test::x11::StartOptions{.workdir = workdir_.path().string(),
                                    .output = test::x11::Output::kOurStderr});
    }

    bool main_window_shows() { return session_->find_window(kMainWindowTitle).has_value(); }

    // The folder the program starts in, which holds its state files; declared before the session, so
    // that the program has ended before the folder goes.
    test::ScratchDir workdir_;
    std::unique_ptr<test::x11::X11Session> session_;
    std::unique_ptr<test::x11::TrayProgram> program_;
};

}  // namespace krv::e2e
