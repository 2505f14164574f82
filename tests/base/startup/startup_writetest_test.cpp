// The write test of the program folder ("Init-8"): it leaves nothing behind,
// fails when the folder cannot be written or another process holds "Test.Tmp",
// and never writes or removes anything through a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "base/messages/readonly.h"
#include "base/startup/startup_fixture.h"
#include "platform/file_child.h"
#include "platform/files/file.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using kvtest::ExitCalled;
using kvtest::StartupTest;

using kvtest::kProg;

// Maps drive P to folder and sets the program folder to the root of P, so ProgramFolderWriteTest
// works in folder. The sibling outside holds the link targets, which must stay untouched.
class WriteTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        folder = dir.path() / "prog";
        outside = dir.path() / "outside";
        fs::create_directory(folder);
        fs::create_directory(outside);
        MapDrive('P', folder.string());
        base::SetFolderEntry(kProg, 'P', "\\");
    }

public:
    std::string TestFile() const { return (folder / "Test.Tmp").string(); }
    // Lists what is left in the program folder; an empty list proves the write test left nothing
    // behind.
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        return names;
    }

    kvtest::TempDir dir;
    fs::path folder;
    fs::path outside;
};

struct WriteCase {
    const char* name;
    std::function<void(WriteTest&)> prepare;
    // The result ProgramFolderWriteTest must give for this case.
    bool passes;
    // Checked afterwards: what must be left as it was.
    std::function<void(WriteTest&)> check;
};

TEST_F(WriteTest, Cases)
{
    // Every link in the cases points here, outside the program folder.
    const std::string target = (outside / "victim").string();
    const WriteCase cases[] = {
        {"empty folder", [](WriteTest&) {}, true, [](WriteTest& t) { EXPECT_TRUE(t.FolderNames().empty()); }},
        {"a file left behind is replaced", [](WriteTest& t) { kvtest::WriteFile(t.TestFile(), "old contents"); }, true,
         [](WriteTest& t) { EXPECT_TRUE(t.FolderNames().empty()); }},
        {"a read-only file left behind",
         [](WriteTest& t) {
             kvtest::WriteFile(t.TestFile(), "ro");
             ::chmod(t.TestFile().c_str(), 0444);
         },
         false,
         [](WriteTest& t) {
             // The read-only file keeps its contents. Its mode is put back to 0644 afterwards.
             EXPECT_EQ(kvtest::ReadFile(t.TestFile()), "ro");
             ::chmod(t.TestFile().c_str(), 0644);
         }},
        {"a link to a file outside",
         [&](WriteTest& t) {
             kvtest::WriteFile(target, "keep me");
             // Test.Tmp is a link to a file outside. The test must fail, the target must keep its
             // contents, and the link itself must stay.
             fs::create_symlink(target, t.TestFile());
         },
         false,
         [&](WriteTest& t) {
             EXPECT_EQ(kvtest::ReadFile(target), "keep me");
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(t.TestFile())));
         }},
        {"a dangling link to a name outside", [&](WriteTest& t) { fs::create_symlink(target + "-new", t.TestFile()); },
         false, [&](WriteTest&) { EXPECT_FALSE(fs::exists(fs::symlink_status(target + "-new"))); }},
        {"a folder of that name",
         [](WriteTest& t) {
             // A folder named Test.Tmp makes the test fail, and the file inside it survives.
             fs::create_directory(t.TestFile());
             kvtest::WriteFile(t.TestFile() + "/inner", "x");
         },
         false, [](WriteTest& t) { EXPECT_EQ(kvtest::ReadFile(t.TestFile() + "/inner"), "x"); }},
        {"the program folder is missing", [](WriteTest& t) { fs::remove_all(t.folder); }, false,
         [](WriteTest& t) { EXPECT_FALSE(fs::exists(t.folder)); }},
        // The name is made as written: another program's file whose name differs
        // only in case is neither emptied nor removed.
        {"a name of another case is left alone",
         [](WriteTest& t) { kvtest::WriteFile((t.folder / "TEST.TMP").string(), "foreign"); }, true,
         [](WriteTest& t) {
             // Only the other program's file is left, and its contents are unchanged.
             EXPECT_EQ(t.FolderNames(), std::vector<std::string>{"TEST.TMP"});
             EXPECT_EQ(kvtest::ReadFile((t.folder / "TEST.TMP").string()), "foreign");
         }},
    };
    // Both folders are made anew before each case, so no case sees what an earlier one left
    // behind.
    for (const WriteCase& c : cases) {
        fs::remove_all(folder);
        fs::create_directory(folder);
        fs::remove_all(outside);
        fs::create_directory(outside);
        c.prepare(*this);
        EXPECT_EQ(base::ProgramFolderWriteTest(), c.passes) << c.name;
        c.check(*this);
    }
}

TEST_F(WriteTest, FailureShowsTheTextAndEndsWithAnErrorCode)
{
    kvtest::WriteFile(TestFile(), "ro");
    ::chmod(TestFile().c_str(), 0444);
    ScriptedBoxes boxes;
    boxes.Expect(base::kProgramFolderNotWritableText, ui::IDOK);
    try {
        CheckProgramFolderWritable();
        ADD_FAILURE() << "the process did not end";
    } catch (const ExitCalled& e) {
        EXPECT_NE(e.code, 0u);
        // The failure ends the process in the normal way, with destructors run, after the box has
        // been confirmed.
        EXPECT_TRUE(e.runDestructors);
    }
    ::chmod(TestFile().c_str(), 0644);
}

TEST_F(WriteTest, SuccessShowsNothingAndReturns)
{
    ScriptedBoxes none;
    CheckProgramFolderWritable();
    EXPECT_TRUE(FolderNames().empty());
}

TEST_F(WriteTest, AFileHeldByAnotherProcessFailsAndStays)
{
    kvtest::WriteFile(TestFile(), "held");
    // The child keeps Test.Tmp open until Finish, so the write test runs while another process
    // holds the file.
    kvtest::FileChild holder({"hold-open", TestFile(), "0"});
    ASSERT_TRUE(holder.WaitReady());
    EXPECT_FALSE(base::ProgramFolderWriteTest());
    EXPECT_EQ(kvtest::ReadFile(TestFile()), "held");
    EXPECT_EQ(holder.Finish(), 0);
    // Released: the test passes again and cleans up.
    EXPECT_TRUE(base::ProgramFolderWriteTest());
    EXPECT_TRUE(FolderNames().empty());
}

}  // namespace
