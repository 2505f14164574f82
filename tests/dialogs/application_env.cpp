// The window tests run with one application object for the whole program
// (offscreen platform, set by the test runner).
#include <gtest/gtest.h>

#include <memory>

#include "ui/application.h"

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<ui::Application>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[24] = "test_dialogs";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<ui::Application> app_;
};

[[maybe_unused]] ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace
