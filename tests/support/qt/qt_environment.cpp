// One QApplication for every window test (recorder and player), on the offscreen platform
// unless the caller chose one. Linked into each window-test program.

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>

#include "core/platform/log.h"

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // Windows under test ask no update server unless a test names one.
        if (qEnvironmentVariableIsEmpty("ZVT_UPDATE_SERVER")) qputenv("ZVT_UPDATE_SERVER", "off");
        zvt::log::setStderrMinimum(zvt::log::Level::Error);
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char name_[24] = "zvt_window_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
