// The ends of a client after a damaged answer or a failed reconnect: each
// buffer freed once, by the manager that placed it, and only the failure's own
// box shown.
#include <algorithm>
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

// The first lines of the boxes a child program listed in its output.
std::vector<std::string> BoxLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = text.find("box: "); at != std::string::npos; at = text.find("box: ", at + 1))
        lines.push_back(text.substr(at, text.find('\n', at) - at));
    return lines;
}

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
        const std::vector<std::string> boxLines = BoxLines(text);
        ASSERT_EQ(boxLines.size(), 1u) << text;
        EXPECT_NE(boxLines[0].find(c.box), std::string::npos) << text;
        EXPECT_EQ(text.find("Die letzte Änderung wurde möglicherweise nicht") != std::string::npos, c.changeAtRisk)
            << text;
        EXPECT_EQ(text.find("CMem"), std::string::npos) << text;
    }
}

// A client program creates records through the cutting proxy: its connection
// is cut on its way to it 1,008 bytes after the login answer (66,588 bytes),
// the server refuses every reconnect with status 1, and the answer of the
// first reconnect is cut at its byte 980, the client's side closed with a
// reset or in order. The reconnect's failure to receive its answer is the
// fatal end: its box is the only one, the logoff that follows gives the
// broken connection up instead of reconnecting once more (the server was
// asked once, the proxy carried two connections), and the process ends with
// a non-zero code.
TEST(FatalEndOfAClient, AReconnectWhoseAnswerIsCutIsTheLastAndShowsItsBoxAlone)
{
    const std::string firstCut = std::to_string(66'588 + 1'008 + 1);
    struct Case {
        const char* close;
        int variant;  // the proxy's choice of the close of the second connection
    } cases[] = {{"reset", 1}, {"orderly close", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.close);
        kvtest::TempDir tables, drive;
        TestServer server({"--tables=" + tables.str(), "--refuse-reconnect=1"});
        const std::string proxyLog = drive.str() + "/proxy.log", proxyOut = drive.str() + "/proxy.out";
        kvtest::ChildProcess proxy(
            {std::string(KV_HELPER_DIR) + "/kv_cutproxy", "--target=" + std::to_string(server.port()),
             "--log=" + proxyLog, "--idle=60000", "--variant=" + std::to_string(c.variant),
             "--fault=1:sc:cut:" + firstCut, "--fault=2:sc:cut:980"},
            drive.str(), proxyOut);
        ASSERT_TRUE(proxy.ok());
        const std::string port = kvtest::WaitForLine(proxyOut, "PORT ");
        ASSERT_FALSE(port.empty());
        const std::string out = drive.str() + "/out.txt";
        const pid_t pid = kvtest::SpawnLogged(
            {std::string(KV_HELPER_DIR) + "/kv_served_table", port, "PC1", drive.str(), "createmany", "A", "40"}, "",
            out);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(kvtest::WaitForExit(pid, std::chrono::seconds(60)), 1);
        const std::string text = kvtest::ReadWholeFile(out);
        EXPECT_EQ(BoxLines(text).size(), 1u) << text;
        EXPECT_NE(text.find("box: Der Empfang eines Datenpaketes"), std::string::npos) << text;
        EXPECT_NE(text.find("Die Verbindung wurde wieder aufgenommen, dabei trat beim Empfang"), std::string::npos)
            << text;
        const std::string log = kvtest::ReadWholeFile(proxyLog);
        EXPECT_NE(log.find("CONN 1 CUT sc at=" + firstCut), std::string::npos) << log;
        EXPECT_NE(log.find("CONN 2 CUT sc at=980"), std::string::npos) << log;
        EXPECT_EQ(log.find("CONN 3 "), std::string::npos) << log;
        const std::vector<std::string> lines = server.Lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("RECONNECT ", 0) == 0; }),
                  1)
            << text;
    }
}

}  // namespace
