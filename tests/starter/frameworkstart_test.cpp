// The framework started as the launcher starts it (a child program running
// starter::FrameworkStartUp) has the real implementation of every service that
// the lower layers declare installed.
#include "starter/framework/frameworkstart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/child.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Runs the helper program from a copy inside folder and reads back what it printed. Each output
// line of the form name, tab, value becomes one map entry, split at the first tab, so a value may
// itself hold tabs. Lines without a tab are skipped, and a repeated name keeps its last value.
// exitCode is -2 when the spawn fails; otherwise it is what WaitForExit gives after at most 60 s.
std::map<std::string, std::string> RunServicesChild(const fs::path& folder, int& exitCode)
{
    fs::create_directories(folder);
    const fs::path program = folder / "kv_services_start";
    // overwrite_existing lets a run reuse a folder that already holds an earlier copy.
    fs::copy_file(fs::path(KV_HELPER_DIR) / "kv_services_start", program, fs::copy_options::overwrite_existing);
    // The log goes into the folder's parent rather than into the folder itself, next to it in the
    // test's temporary directory.
    const fs::path out = folder.parent_path() / "services.out";
    const pid_t pid = kvtest::SpawnLogged({program.string()}, folder.string(), out.string());
    // -2 keeps a failed spawn apart from WaitForExit's -1 for a child still running at the limit.
    exitCode = pid < 0 ? -2 : kvtest::WaitForExit(pid, std::chrono::seconds(60));
    std::map<std::string, std::string> table;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            table[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return table;
}

TEST(FrameworkStartUp, InstallsTheRealImplementationOfEveryService)
{
    kvtest::TempDir dir;
    int exitCode = -1;
    // The child runs from a subfolder "prog" of the temporary directory, and its log lands in the
    // temporary directory itself.
    const std::map<std::string, std::string> installed = RunServicesChild(dir.path() / "prog", exitCode);
    EXPECT_EQ(exitCode, 0);

    // Service of a lower layer -> what the launcher's start-up installs.
    const std::map<std::string, std::string> expected = {
        {"base::ServerServices", "serverclient::ChannelServices"},
        {"base::AppHooks", "starter::StarterAppHooks"},
        {"ui::ControlMessages", "base::ControlMessagesToShowMessage"},
        {"base::WaitDialogRedraw", "CWartenDlg"},
        {"base::OutputAbout", "CAboutOutputDlg"},
        {"base::FolderChooserOwner", "CMaskDialog::Current"},
        {"base::FolderChooserOwner(mask current)", "the mask dialog"},
        {"base::FolderChooserOwner(none current)", "the main window"},
        {"storage::StorageDialogServices", "dialogs::StorageWaitDialogs"},
        {"storage::StorageServerServices", "serverclient::StorageServices"},
        {"storage::CountAccess", "serverclient::SelectionCountAccess"},
        {"tables::ConversionServices", "dialogs::ConversionDialogs"},
        {"tables::SpecialWaitServices", "dialogs::SpecialWaitDialogs"},
        {"tables::StructureCheck", "tables::InstallStructureCheck"},
        {"serverclient::WaitDisplay", "ServerWarteDialog"},
        {"serverclient::tableOpen", "serverclient::TableInUse"},
        {"serverclient::outOfBand", "serverclient::OutOfBandHook"},
        {"dialogs::DatePickerDialog", "CDatePickerMaske::Run"},
        {"ui::DialogTemplate(134, 32174)", "starter::StarterDialogTemplates"},
    };
    // Each expected service must be listed with exactly its implementation. The size check after
    // the loop makes any extra listed entry fail as well. The probe lines in parentheses count as
    // entries just like the services.
    for (const auto& [service, implementation] : expected) {
        const auto it = installed.find(service);
        ASSERT_NE(it, installed.end()) << service << " not listed";
        EXPECT_EQ(it->second, implementation) << service;
    }
    EXPECT_EQ(installed.size(), expected.size());
}

}  // namespace
