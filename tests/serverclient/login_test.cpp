// The login against the test server: every answer code, the forced resend, the
// server-mode flag, the workstation name, the file list and its faults.
#include <sys/stat.h>

#include <cstdio>

#include "login_fixture.h"
#include "support/exit_trap.h"
#include "ui/boxes/message_box.h"

using namespace logintest;
using wirepeer::TestServer;

namespace {

// A login the server accepts turns server mode on, marks channel 0 as logged in and stores the
// server's identifier and login value on it. The caller's buffer gets the answer: byte 22 must
// hold the 42 that the test server puts there.
TEST_F(LoginTest, AcceptedLoginSwitchesServerModeOnAndNamesTheWorkstation)
{
    TestServer server({});
    PointAt(server.port());
    // The buffer is filled with 0xEE so that a byte the login failed to copy from the answer would
    // still show that filler.
    Bytes antwort(LoginAnswer::kSize, 0xEE);
    ASSERT_TRUE(LogIn(antwort.data()));
    const ClientState& st = ServerClient();
    EXPECT_EQ(st.ServerModus, 1);
    EXPECT_EQ(st.channels[0].Angemeldet, 1);
    EXPECT_EQ(st.channels[0].ServerKennung, 0x4B56000000000001ull);
    EXPECT_EQ(st.channels[0].LoginWert, 1);
    EXPECT_EQ(st.RechnerNr, 1);  // the server's number for a request with 0
    EXPECT_EQ(antwort[22], 42);
    EXPECT_STREQ(Login().text40, "Korvandi Testserver");
    // The override replaces the computer name, blanks become '_'.
    EXPECT_STREQ(StationSectionName.GetText(), "Rechner-PC_7");
    // The request line carries the computer name as SetUp wrote it, blank included; only the
    // section name above replaced the blank with '_'.
    EXPECT_NE(server.WaitForLine("LOGIN rechner=PC 7 "), "");
}

// The access data are marked valid and carry the customer number, company and password that the
// server's knobs demand. The company goes out in lower case against the server's "Camping Nord",
// and the login still succeeds.
TEST_F(LoginTest, CloudLoginStoresTheServerGivenIdentifier)
{
    TestServer server({"--customer=4711", "--password=geheim", "--company=Camping Nord"});
    PointAt(server.port());
    zd.SetGueltig(1);
    zd.SetServerLIZ(4711);
    zd.SetFirma("camping nord");
    zd.SetServerPW1("geheim");
    ASSERT_TRUE(LogIn());
    // The identifier the server hands out is written back into the access data, not only onto the
    // channel.
    EXPECT_EQ(zd.ServerKennung(), 0x4B56000000000001ull);
    // The password never reaches the server's log of the request.
    for (const std::string& l : server.Lines())
        EXPECT_EQ(l.find("geheim"), std::string::npos) << l;
}

TEST_F(LoginTest, WrongPasswordIsRefused)
{
    // --refuse-code=4 makes the server refuse with code 4; the client shows the maintenance box
    // and leaves server mode off.
    TestServer server({"--customer=4711", "--password=geheim", "--refuse-code=4"});
    PointAt(server.port());
    zd.SetGueltig(1);
    zd.SetServerLIZ(4711);
    zd.SetServerPW1("falsch");
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Software-Wartung", ui::IDOK);
    EXPECT_FALSE(LogIn());
    EXPECT_EQ(ServerClient().ServerModus, 0);
}

// One row per answer code of the server. The knob is passed to --login-code as it stands. The
// first box must appear and is answered with the given button, the optional second box is answered
// with OK, and the row gives the value LogIn must return.
struct CodeCase {
    const char* knob;    // --login-code value
    const char* box;     // part of the first box
    int answer;          // answer to that box
    const char* second;  // part of a second box, or null
    bool result;
};

class LoginCodeTest : public LoginTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(LoginCodeTest, AnswerCodeIsHandled)
{
    const CodeCase& c = GetParam();
    TestServer server({std::string("--login-code=") + c.knob});
    PointAt(server.port());
    // A slow answer or an earlier login may have left server mode on.
    ServerClient().ServerModus = 1;
    ScriptedBoxes boxes;
    boxes.ExpectContaining(c.box, c.answer);
    if (c.second)
        boxes.ExpectContaining(c.second, ui::IDOK);
    EXPECT_EQ(LogIn(), c.result);
    // Server mode was set to 1 just before, so a refused login must actively turn it back to 0,
    // not merely leave it alone.
    EXPECT_EQ(ServerClient().ServerModus, c.result ? 1 : 0);
    EXPECT_EQ(ServerClient().channels[0].Angemeldet, c.result ? 1 : 0);
}

// Rows "5" and "5:1" differ in the button pressed at the open-connection question: IDNO ends the
// login with false, while IDYES with the "5:1" server gives true. The forced-resend test below
// checks the flag that this resend carries.
INSTANTIATE_TEST_SUITE_P(
    Codes, LoginCodeTest,
    ::testing::Values(CodeCase{"1", "hat eine falsche Version", ui::IDOK, nullptr, false},
                      CodeCase{"2",
                               "Rechnernummer 1 (Session 1) beim Korvandi-Datenbankserver-Programm angemeldet.\n\n"
                               "Rechnername: KASSE-2\nWindows-Benutzername: kasse\nSession: 1\nThread: 7\n"
                               "Korvandi-Benutzer: Rezeption",
                               ui::IDOK, nullptr, false},
                      CodeCase{"4", "Software-Wartung", ui::IDOK, nullptr, false},
                      CodeCase{"5", "bereits eine offene Verbindung", ui::IDNO, nullptr, false},
                      CodeCase{"5:1", "bereits eine offene Verbindung", ui::IDYES, nullptr, true},
                      CodeCase{"7",
                               "Bereits angemeldete Version: 2.99-005\nVersion dieses Clients: 3.0-003\n\n"
                               "Bisher angemeldete Rechner:\n\n3 BUERO-1             , Session=1, Prozeß=1\n"
                               "4 BUERO-2             , Session=2, Prozeß=1\n",
                               ui::IDOK, nullptr, false},
                      CodeCase{"8", "Datensicherungs-Einspielung", ui::IDOK, nullptr, false},
                      CodeCase{"9", "neu.", ui::IDOK, nullptr, false},
                      CodeCase{"10", "UDP-PortNr: ", ui::IDOK, nullptr, false},
                      CodeCase{"11", "keine Rechnernummer angegeben", ui::IDOK, nullptr, false},
                      CodeCase{"13", "Server-ShutDown", ui::IDOK, nullptr, false},
                      CodeCase{"14", "TSE/RKSV-Server", ui::IDOK, nullptr, false},
                      CodeCase{"99", "fehlgeschlagen. Code = 99, Erg = 66588\n\nInhalt:\n", ui::IDOK, nullptr, false}));

TEST_F(LoginTest, Code12CountsAsAccepted)
{
    // (The table's case has an empty expected box: here none may appear.)
    TestServer server({"--login-code=12"});
    PointAt(server.port());
    ScriptedBoxes boxes;
    EXPECT_TRUE(LogIn());
}

TEST_F(LoginTest, ForcedResendCarriesTheFlag)
{
    // The server answers code 5 first. The IDYES answer makes the client send the login again, and
    // some logged request must carry forced=1.
    TestServer server({"--login-code=5:1"});
    PointAt(server.port());
    ScriptedBoxes boxes;
    boxes.ExpectContaining("bereits eine offene Verbindung", ui::IDYES);
    ASSERT_TRUE(LogIn());
    // Waiting for a login line first keeps the scan of Lines() from running ahead of the server's
    // log.
    EXPECT_NE(server.WaitForLine("LOGIN rechner=PC 7 user="), "");
    bool forced = false;
    for (const std::string& l : server.Lines())
        forced = forced || l.find("forced=1") != std::string::npos;
    EXPECT_TRUE(forced);
}

TEST_F(LoginTest, ComputerNumberPromptGivesANumberAndTheLoginIsRepeated)
{
    TestServer server({"--login-code=11:1"});
    PointAt(server.port());
    // The server offers 1 as the first free number, so this prompt returns 1234. The number is
    // sent modulo 1000, which puts " nr=234 " on the repeated request.
    Login().computerNumberPrompt = [](const char*, const char*, uint16_t ersteFreie) -> uint16_t {
        return uint16_t(ersteFreie + 1233);  // 1234: sent as 234
    };
    ScriptedBoxes boxes;
    boxes.ExpectContaining("keine Rechnernummer angegeben", ui::IDOK);
    ASSERT_TRUE(LogIn());
    EXPECT_NE(server.WaitForLine("LOGIN rechner=PC 7 user="), "");
    bool sent = false;
    for (const std::string& l : server.Lines())
        sent = sent || l.find(" nr=234 ") != std::string::npos;
    EXPECT_TRUE(sent);
}

// A server that asks for the computer number while the request carries none: the
// number given goes out with the repeated request; without one the login fails
// after the server's question and nothing more is sent.
TEST_F(LoginTest, ServerAskingForTheNumberGetsTheOneGivenOrNoFurtherRequest)
{
    // The prompt lambda captures nothing, so it reads the case's number and records its call and
    // the first free number it was shown through these statics.
    static uint16_t given;
    static int asked;
    static uint16_t firstFreeShown;
    const struct {
        uint16_t given;
        bool loggedIn;
        const char* second;  // the second request's line part; nullptr: none
    } cases[] = {{17, true, " nr=17 "}, {1234, true, " nr=234 "}, {0, false, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // Each case begins with a freshly reset client and the computer name written again,
        // because the previous case's login changed the client's state.
        tabletest::ResetClientForLogin();
        std::strcpy(Login().computerName, "PC 7");
        // --ask-number makes the server ask for a number when a request carries none, and
        // --computer-number=12 is the first free number the prompt must be shown.
        TestServer server({"--ask-number", "--computer-number=12"});
        PointAt(server.port());
        given = c.given;
        asked = 0;
        Login().computerNumberPrompt = [](const char*, const char*, uint16_t ersteFreie) -> uint16_t {
            ++asked;
            firstFreeShown = ersteFreie;
            return given;
        };
        ScriptedBoxes boxes;
        boxes.ExpectContaining("keine Rechnernummer angegeben", ui::IDOK);
        EXPECT_EQ(LogIn(), c.loggedIn);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(firstFreeShown, 12);
        // The server logs each request before its answer goes out.
        server.WaitForLine("LOGIN ");
        std::vector<std::string> logins;
        for (const std::string& l : server.Lines())
            if (l.rfind("LOGIN ", 0) == 0)
                logins.push_back(l);
        // A given number yields exactly two login lines and 0 yields one. For example, 17 sends "
        // nr=17 ", 1234 sends " nr=234 ", and afterwards RechnerNr is the given number modulo
        // 1000.
        ASSERT_EQ(logins.size(), c.second ? 2u : 1u);
        EXPECT_NE(logins[0].find(" nr=0 "), std::string::npos) << logins[0];
        EXPECT_NE(logins[0].find(" code=11"), std::string::npos) << logins[0];
        if (c.second) {
            EXPECT_NE(logins[1].find(c.second), std::string::npos) << logins[1];
            EXPECT_NE(logins[1].find(" code=0"), std::string::npos) << logins[1];
            // The server's answer names the number as it was sent.
            EXPECT_EQ(ServerClient().RechnerNr, c.given % 1000);
        } else {
            EXPECT_EQ(ServerClient().ServerModus, 0);
        }
    }
}

// The unknown code 99 dumps the raw answer to Dump.DAT on drive C. A symbolic link planted there
// must not redirect the write. Once the link is removed, the client creates the file itself with
// owner-only permissions and the full answer size.
TEST_F(LoginTest, UnknownCodeWritesAPrivateDumpWithoutFollowingALink)
{
    TestServer server({"--login-code=99"});
    PointAt(server.port());
    // A link planted at the dump's place is not followed.
    const std::string opfer = driveC / "opfer.txt";
    WriteAll(opfer, Bytes{'x'});
    // If the link could not be made, the later check that the target stayed 'x' would prove
    // nothing, so the test stops here.
    ASSERT_EQ(::symlink(opfer.c_str(), (driveC / "Dump.DAT").c_str()), 0);
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Code = 99", ui::IDOK);
    EXPECT_FALSE(LogIn());
    EXPECT_EQ(ReadAll(opfer), Bytes{'x'});

    ::unlink((driveC / "Dump.DAT").c_str());
    boxes.ExpectContaining("Code = 99", ui::IDOK);
    EXPECT_FALSE(LogIn());
    // lstat examines the entry itself, so a link left at that place would show up as a link and
    // not as its target's mode.
    struct stat sb {};
    ASSERT_EQ(::lstat((driveC / "Dump.DAT").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    const Bytes dump = ReadAll(driveC / "Dump.DAT");
    ASSERT_EQ(dump.size(), LoginAnswer::kSize);
    // Byte 23 of the dumped answer holds the code that the knob set.
    EXPECT_EQ(dump[23], 99);
}

// "D.M.YYYY" as the box writes it: day and month with two digits.
std::string DayMonthYear(const char* dmy)
{
    // Fields that sscanf cannot read stay 0. For example, "12.1.2026" gives d=12, m=1, y=2026 and
    // comes out as "12.01.2026".
    int d = 0, m = 0, y = 0;
    std::sscanf(dmy, "%d.%d.%d", &d, &m, &y);
    char out[16];
    std::snprintf(out, sizeof out, "%02d.%02d.%04d", d, m, y);
    return out;
}

TEST_F(LoginTest, ServerDateOtherThanTodayIsShownAndDumpedAndTheLoginGoesOn)
{
    platform::SystemHooks hooks = kvtest::TrapExit();
    // The local clock is pinned to one instant, so "today" is 12.12.2026 in every case.
    hooks.wallClock = [] { return platform::WallClock{1797076800, 0}; };  // 2026-12-12 12:00 UTC
    platform::SetSystemHooks(hooks);
    const struct {
        const char* knob;  // nullptr: the answer carries no date
        bool warned;
    } cases[] = {{nullptr, false},
                 {"--server-date=12.12.2026", false},
                 {"--server-date=11.12.2026", true},
                 {"--server-date=12.1.2026", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knob ? c.knob : "no date");
        ::unlink((driveC / "Dump.DAT").c_str());
        TestServer server(c.knob ? std::vector<std::string>{c.knob} : std::vector<std::string>{});
        PointAt(server.port());
        ScriptedBoxes boxes;
        if (c.warned)
            boxes.ExpectContaining("Achtung - Das Server-Systemdatum weicht vom lokalen Systemdatum ab.", ui::IDOK);
        ASSERT_TRUE(LogIn());
        EXPECT_EQ(ServerClient().ServerModus, 1);
        struct stat sb {};
        EXPECT_EQ(::lstat((driveC / "Dump.DAT").c_str(), &sb) == 0, c.warned);
        if (c.warned) {
            ASSERT_FALSE(boxes.backend().Boxes().empty());
            const std::string shown = boxes.backend().Boxes().back().text;
            // c.knob + 14 skips the 14 characters of "--server-date=" and leaves the bare date,
            // which is then put into the box's two-digit form.
            EXPECT_NE(shown.find("Server-Datum: " + DayMonthYear(c.knob + 14) + "\nLokales Datum: 12.12.2026"),
                      std::string::npos)
                << shown;
            EXPECT_EQ(sb.st_mode & 0777, 0600u);
            EXPECT_EQ(ReadAll(driveC / "Dump.DAT").size(), LoginAnswer::kSize);
        }
        // The client is logged off before the next case starts its own server and logs in again.
        Server_AbmeldenClient();
    }
}

TEST_F(LoginTest, PortZeroBecomesTheStandardPortInTheAccessData)
{
    // Nothing listens on port 705 of the loopback address: the connection fails,
    // but the access data already hold the port that was tried.
    zd.SetServerIP("127.0.0.1");
    zd.SetPortNr(0);
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Port Nr.: 705, Zieladresse: 127.0.0.1", ui::IDOK);
    EXPECT_FALSE(LogIn());
    // The port tried is written back into both the access data and channel 0, even though the
    // connection failed.
    EXPECT_EQ(zd.PortNr(), 705u);
    EXPECT_EQ(ServerClient().channels[0].Port, 705u);
}

TEST_F(LoginTest, NoServerAddressLogsInWithoutAConnection)
{
    // Both addresses starting with NOKVSERVER count as a login without a server. LogIn returns
    // true, and no connection is made to port 1.
    for (const char* ip : {"NOKVSERVER", "NOKVSERVER-Test"}) {
        zd.SetServerIP(ip);
        zd.SetPortNr(1);  // nothing listens there
        ScriptedBoxes boxes;
        EXPECT_TRUE(LogIn()) << ip;
        EXPECT_EQ(ServerClient().channels[0].Verbunden, 0);
    }
}

TEST_F(LoginTest, LoginNotAllowedFailsAtOnce)
{
    // With login forbidden, even the NOKVSERVER address, which succeeds in the test above, makes
    // LogIn return false.
    Login().loginAllowed = 0;
    zd.SetServerIP("NOKVSERVER");
    ScriptedBoxes boxes;
    EXPECT_FALSE(LogIn());
}

struct DamageCase {
    std::vector<std::string> knobs;
    const char* box;
};

class LoginDamageTest : public LoginTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(LoginDamageTest, DamagedAnswerIsReportedAndRefused)
{
    TestServer server(GetParam().knobs);
    PointAt(server.port());
    Bytes antwort(LoginAnswer::kSize, 0xEE);
    ScriptedBoxes boxes;
    boxes.ExpectContaining(GetParam().box, ui::IDOK);
    EXPECT_FALSE(LogIn(antwort.data()));
    EXPECT_EQ(ServerClient().ServerModus, 0);
    EXPECT_EQ(antwort[0], 0xEE);  // nothing handed to the caller
}

// Knobs corrupt the answer in four ways: the list count, the ident offset, the name offset or the
// scrambling. A fifth row cuts the answer to 2233 bytes, and its box names the wanted and the
// received length.
INSTANTIATE_TEST_SUITE_P(
    Damage, LoginDamageTest,
    ::testing::Values(
        DamageCase{{"--list-count=60000"}, "Die Antwort vom Datenbankserver ist ungültig."},
        DamageCase{{"--list-count=3", "--list-ident-offset=66500"}, "Die Antwort vom Datenbankserver ist ungültig."},
        DamageCase{{"--list-count=2", "--list-name-offset=66588"}, "Die Antwort vom Datenbankserver ist ungültig."},
        DamageCase{{"--login-bad-scramble"}, "Die Antwort vom Datenbankserver ist ungültig."},
        DamageCase{{"--login-length=2233"}, "zuwenige Bytes. Soll=66588, Ist=2233"}));

TEST_F(LoginTest, UnsafeNamesOfTheFileListAreLeftOutAndLogged)
{
    kvtest::TempDir files;
    WriteAll(files / "Korvandi32.exe", Bytes(100, 7));
    // The four extra names are one that climbs out of the folder, one Unix-rooted path, one drive
    // path and one plain subfolder path with a backslash.
    TestServer server({"--files=" + files.str(), "--list-extra=..\\boese.exe", "--list-extra=/etc/x",
                       "--list-extra=C:\\x.exe", "--list-extra=Hilfe\\Handbuch.pdf"});
    PointAt(server.port());
    Bytes antwort(LoginAnswer::kSize, 0);
    ASSERT_TRUE(LogIn(antwort.data()));
    ServerFileList liste;
    ASSERT_TRUE(ReadFileList(antwort.data(), LoginAnswer::kSize, liste));
    ASSERT_EQ(liste.files.size(), 2u);
    EXPECT_EQ(liste.files[0].name, "Korvandi32.exe");
    EXPECT_EQ(liste.files[0].ident.Size(), 100u);
    EXPECT_EQ(liste.files[1].name, "Hilfe\\Handbuch.pdf");
    // Refused names are kept in the order the list gave them; the accepted ones follow the real
    // file in liste.files.
    EXPECT_EQ(liste.refused, (std::vector<std::string>{"..\\boese.exe", "/etc/x", "C:\\x.exe"}));
    // The refusal is also reported to the server, where it shows up as a LOG line.
    EXPECT_NE(server.WaitForLine("LOG "), "");
    bool geloggt = false;
    for (const std::string& l : server.Lines())
        geloggt = geloggt || l.find("abgelehnt: ..\\boese.exe") != std::string::npos;
    EXPECT_TRUE(geloggt);
}

// Backslash separators are accepted between plain parts. Refused are: empty names, dot parts, a
// leading separator, drive prefixes, doubled or trailing separators, control characters, '?', a
// trailing dot and UNC paths.
TEST(LoginNames, OnlyPlainRelativeNamesAreAllowed)
{
    const struct {
        const char* name;
        bool ok;
    } cases[] = {
        {"Korvandi32.exe", true},
        {"Update\\KorvandiStarter.exe", true},
        {"a b.dll", true},
        {"", false},
        {"..", false},
        {"..\\x", false},
        {"a\\..\\..\\x", false},
        {".\\x", false},
        {"\\x", false},
        {"/x", false},
        {"C:\\x", false},
        {"C:x", false},
        {"a\\\\b", false},
        {"a\\", false},
        {"x\ty", false},
        {"x\x7f", false},
        {"a?b", false},
        {"a.", false},
        {"\\\\srv\\share\\x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileNameAllowed(c.name), c.ok) << c.name;
}

TEST(LoginList, CountBeyondTheAnswerIsDamaged)
{
    Bytes a(LoginAnswer::kSize, 0);
    // Two names at the default place, the count says three: the third runs out.
    a[LoginAnswer::kFileCount.offset] = 3;
    const char names[] = "a.exe\0b.dll";
    std::memcpy(&a[LoginAnswer::kStandardNamesOffset], names, sizeof names);
    // Filling the rest with 'z' leaves no zero byte after "b.dll", so a third name can never end
    // inside the answer.
    std::memset(&a[LoginAnswer::kStandardNamesOffset + sizeof names], 'z',
                LoginAnswer::kSize - LoginAnswer::kStandardNamesOffset - sizeof names);
    ServerFileList liste;
    // A failed read leaves the list empty rather than holding the two names already read.
    EXPECT_FALSE(ReadFileList(a.data(), LoginAnswer::kSize, liste));
    EXPECT_TRUE(liste.files.empty());
    // With the count set to two, the same bytes read cleanly, which shows that the count alone
    // made the difference.
    a[LoginAnswer::kFileCount.offset] = 2;
    ASSERT_TRUE(ReadFileList(a.data(), LoginAnswer::kSize, liste));
    EXPECT_EQ(liste.files.size(), 2u);
    // An answer that ends inside the name block.
    EXPECT_FALSE(ReadFileList(a.data(), LoginAnswer::kStandardNamesOffset + 3, liste));
}

}  // namespace
