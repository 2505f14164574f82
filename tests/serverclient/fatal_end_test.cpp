// The ends of a client after a damaged answer: each buffer freed once, by the
// manager that placed it, and only the failure's own box shown.
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "login_fixture.h"
#include "support/child.h"
#include "support/tempdir.h"
#include "ui/boxes/message_box.h"

using namespace logintest;
using wirepeer::TestServer;

namespace {

// A login whose answer arrives damaged leaves no block behind: the buffers go
// back to the manager that placed them before the login returns, so nothing is
// left for the client's state to free when the process ends.
TEST_F(LoginTest, ALoginEndedByADamagedAnswerGivesItsBuffersBack)
{
    TestServer server({"--bad-sum=1"});
    PointAt(server.port());
    ScriptedBoxes boxes;
    boxes.ExpectContaining("ungültiger Prüfsumme (SUM)", ui::IDOK);
    {
        base::ScopedMemManager mm{base::MemLimits()};
        EXPECT_FALSE(LogIn());
        const ClientState& st = ServerClient();
        EXPECT_EQ(st.PufferAngelegt, 0);
        for (const PtrRec* r : {&st.sendBuffers[0], &st.sendBuffers[1], &st.compressionBuffer}) {
            EXPECT_EQ(r->data, nullptr) << r->name;
            EXPECT_FALSE(r->IsFlushed()) << r->name;
        }
        EXPECT_EQ(st.sendData[0], nullptr);
        EXPECT_EQ(st.compressionData, nullptr);
    }
    EXPECT_EQ(ServerClient().channels[0].Angemeldet, 0);
}

// A client program whose memory manager ends with its main (as a program's own
// manager does) meets a damaged answer in the login, in a table access, or in
// the logoff of a fatal end: its output lists the failure's box and no other
// (no "CMem Free" of a buffer freed at the process's end, no second fatal box
// from the logoff that follows the first).
TEST(FatalEndOfAClient, ShowsOnlyItsOwnBox)
{
    struct Case {
        const char* knob;
        bool tables;  // the server has a folder of tables (else it refuses the open)
        int exitCode;
        const char* box;
        const char* reason;
        // The create's storing was sent and not yet answered: the box says
        // that the change may not be stored.
        bool changeAtRisk = false;
    } cases[] = {
        {"--bad-sum=1", true, 3, "ungültiger Prüfsumme (SUM) empfangen", "the login's answer"},
        {"--bad-sum=2", true, 1, "ungültiger Prüfsumme (SUM) empfangen", "the answer of the table's open"},
        {"--bad-sum=5", true, 1, "ungültiger Prüfsumme (SUM) empfangen", "the answer of the logoff at the end", true},
        // The server refuses the open (239): the fatal end's logoff then meets
        // the damaged answer.
        {"--bad-sum=4", false, 1, "Fehlercode: 239", "the logoff of a fatal end meets a damaged answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        kvtest::TempDir tables, drive;
        std::vector<std::string> knobs = {c.knob};
        if (c.tables)
            knobs.push_back("--tables=" + tables.str());
        TestServer server(knobs);
        const std::string out = drive.str() + "/out.txt";
        const pid_t pid =
            kvtest::SpawnLogged({std::string(KV_HELPER_DIR) + "/kv_served_table", std::to_string(server.port()), "PC1",
                                 drive.str(), "create", "Meier", "Ulm"},
                                "", out);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(kvtest::WaitForExit(pid, std::chrono::seconds(60)), c.exitCode);
        const std::string text = kvtest::ReadWholeFile(out);
        std::vector<std::string> boxLines;
        for (size_t at = text.find("box: "); at != std::string::npos; at = text.find("box: ", at + 1))
            boxLines.push_back(text.substr(at, text.find('\n', at) - at));
        ASSERT_EQ(boxLines.size(), 1u) << text;
        EXPECT_NE(boxLines[0].find(c.box), std::string::npos) << text;
        EXPECT_EQ(text.find("Die letzte Änderung wurde möglicherweise nicht") != std::string::npos, c.changeAtRisk)
            << text;
        EXPECT_EQ(text.find("CMem"), std::string::npos) << text;
    }
}

}  // namespace
