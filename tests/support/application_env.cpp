/*
 * Builds one ui::Application at global test setup and destroys it at teardown, passing a one-entry
 * argument vector that holds the program name.
 */
#include "support/application_env.h"

#include <memory>
#include <string>

#include "ui/app/application.h"

namespace kvtest {
namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    explicit ApplicationEnvironment(const char* programName) : name_(programName) {}
    void SetUp() override
    {
        // argv_[0] points into name_, so name_ must outlive app_; argv_[1] stays null as the
        // vector's end.
        argv_[0] = name_.data();
        app_ = std::make_unique<ui::Application>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<ui::Application> app_;
};

}  // namespace

::testing::Environment* AddApplicationEnvironment(const char* programName)
{
    // Google Test takes ownership of the environment and deletes it.
    return ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment(programName));
}

}  // namespace kvtest
