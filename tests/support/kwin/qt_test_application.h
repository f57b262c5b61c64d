// The Qt application object a test binary that uses Qt D-Bus (the KWin backend) needs, for the whole run.
#pragma once

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace krv::test::kwin {

// Register once per binary: ::testing::AddGlobalTestEnvironment(new QtTestApplication).
class QtTestApplication : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "krv_kwin_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QCoreApplication> app_;
};

}  // namespace krv::test::kwin
