// The built launcher run as its own process on the cloud road: a folder without
// a server folder, access data in its "KVLokal.Ini", the database server stand-in
// (kv_testserver) serving the program files over loopback, and a local TLS server
// (openssl s_server -WWW) answering the web lookup with a test certificate.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/strings/subst.h"
#include "launcher_programs.h"
#include "platform/files/filetime.h"
#include "platform/files/profile.h"
#include "platform/text/cp1252.h"
#include "serverclient/accessdata/zugangsdaten.h"
#include "serverclient/login/login.h"
#include "starter/roads/cloud.h"
#include "starter/roads/weblookup.h"
#include "starter_fixture.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using kvtest::ChildProcess;
using kvtest::WaitForLine;
using startertest::FileTimeOf;
using startertest::Helper;
using startertest::SetTime;

constexpr uint32_t kCustomer = 4711;
constexpr const char* kCompany = "Camping Mueller";
constexpr const char* kPassword = "geheim-123";
constexpr const char* kAccessDataCaption = "Eingabe der Zugangsdaten für Korvandi-Cloudzugang";
constexpr const char* kComputerNumberCaption = "Rechnernummer festlegen";

class CloudLauncherRun : public StarterTest {
protected:
    static void SetUpTestSuite()
    {
        certs_ = new kvtest::TempDir();
        certsMade_ = kvtest::MakeTestCertificate(certs_->str(), "good");
    }
    static void TearDownTestSuite()
    {
        delete certs_;
        certs_ = nullptr;
    }

    void SetUp() override
    {
        StarterTest::SetUp();
        ASSERT_TRUE(certsMade_) << "openssl could not make the test certificate";
        app_ = Folder("app");
        served_ = Folder("served");
        web_ = Folder("web");
        Set("DRIVE_L", app_);
        Set("BOX_SCRIPT", dir_ / "boxes.script");
        Set("BOX_LOG", dir_ / "boxes.log");
        Set("MAINPROG_LOG", dir_ / "main.log");
        Set("CA_FILE", certs_->str() + "/good.crt");
        kvtest::WriteFile(dir_ / "boxes.script", "");

        // The launcher and the programs it starts lie in the local folder already.
        // The launcher with a person at the keyboard (the key script of the
        // fixture; an empty one cancels every dialog).
        fs::copy_file(TypedLauncherBinary(), app_ + "/KorvandiStarter.exe");
        fs::copy_file(Helper("kv_mainprog"), app_ + "/Korvandi.exe");
        fs::copy_file(Helper("kv_mainprog"), app_ + "/KVClientUpdate.exe");
        // The server's program files: the main program as it is locally, a changed
        // text table, a new library.
        fs::copy_file(Helper("kv_mainprog"), served_ + "/Korvandi.exe");
        kvtest::WriteFile(served_ + "/KorvSRes.ida", std::string(300000, 't') + "new texts");
        CopyLanguageTable(app_ + "/KorvSRes.ida");
        kvtest::WriteFile(served_ + "/Neu.dll", "a new library");
        for (const auto& e : fs::directory_iterator(served_))
            SetTime(e.path(), 3600);
        fs::last_write_time(app_ + "/Korvandi.exe", fs::last_write_time(served_ + "/Korvandi.exe"));
        SetTime(app_ + "/KorvSRes.ida", 7200);
    }
    void TearDown() override
    {
        server_.reset();
        web_server_.reset();
        StarterTest::TearDown();
    }

    // Starts the database server stand-in with the login checks and extra options;
    // `login` gives the password and the company (UTF-8, as a command line is).
    void StartServer(std::vector<std::string> extra = {},
                     std::vector<std::string> login = {"--password=" + std::string(kPassword),
                                                       "--company=" + std::string(kCompany)})
    {
        std::vector<std::string> args = {Helper("kv_testserver"),
                                         "--port=0",
                                         "--log=" + (dir_ / "server.log"),
                                         "--files=" + served_,
                                         "--customer=" + std::to_string(kCustomer),
                                         "--idle=60000"};
        args.insert(args.end(), login.begin(), login.end());
        args.insert(args.end(), extra.begin(), extra.end());
        server_ = std::make_unique<ChildProcess>(args, dir_.str(), dir_ / "server.out");
        ASSERT_TRUE(server_->ok());
        const std::string port = WaitForLine(dir_ / "server.out", "PORT ");
        ASSERT_FALSE(port.empty());
        port_ = uint16_t(std::stoi(port));
    }

    // Starts the lookup's TLS server with the coded answer for the customer.
    void StartWebServer(const std::string& answerText)
    {
        CStr1000 coded;
        ASSERT_TRUE(Server_ZugangsdatenKodierenMit(coded, answerText, kSelektorWebAntwort));
        kvtest::WriteFile(web_ + "/login04711.ida", std::string(coded.GetText()) + "\r\n");
        web_server_ = std::make_unique<kvtest::TlsFileServer>(web_, certs_->str() + "/good", "-WWW");
        ASSERT_NE(web_server_->port(), 0) << "the TLS server did not start";
        Set("HTTPS_BASE", web_server_->base());
    }

    // Access data as a previous run would have stored them.
    void StoreAccessData(const std::string& address, uint32_t port, bool byHand, const char* password = kPassword)
    {
        ZugangsdatenRec rec;
        rec.SetGueltig(1);
        rec.SetServerIP(address);
        rec.SetPortNr(port);
        rec.SetServerLIZ(kCustomer);
        rec.SetFirma(kCompany);
        rec.SetServerPW1(password);
        rec.SetPWSpeichern(1);
        rec.SetIPManuell(byHand ? 1 : 0);
        CStr1000 coded;
        ASSERT_TRUE(Server_ZugangsdatenSchreiben(rec, coded, true));
        kvtest::WriteFile(app_ + "/KVLokal.Ini", std::string("[Korvandi]\r\nServerdaten=") + coded.GetText() +
                                                     "\r\nAutoLogon=1\r\nStarterID=987654321\r\n");
    }

    uint32_t Run(const std::vector<std::string>& args = {}) { return RunLauncher(app_ + "/KorvandiStarter.exe", args); }
    // The server log's lines that begin with `prefix`.
    std::vector<std::string> ServerLines(const std::string& prefix)
    {
        std::vector<std::string> out;
        std::istringstream in(fs::exists(dir_ / "server.log") ? kvtest::ReadFile(dir_ / "server.log") : "");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
    std::string Ini(const char* key) { return platform::ReadProfileString("Korvandi", key, app_ + "/KVLokal.Ini"); }

    static kvtest::TempDir* certs_;
    static bool certsMade_;
    // The local servers are reached directly, whatever proxy the machine names.
    kvtest::ScopedEnv noProxy_{"no_proxy", "127.0.0.1,localhost"}, noProxyUpper_{"NO_PROXY", "127.0.0.1,localhost"};
    std::string app_, served_, web_;
    uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<kvtest::TlsFileServer> web_server_;
};
kvtest::TempDir* CloudLauncherRun::certs_ = nullptr;
bool CloudLauncherRun::certsMade_ = false;

TEST_F(CloudLauncherRun, StoredDataDownloadTheChangedFilesAndPassTheAccessDataOn)
{
    // The second start loads the downloaded text table: here it is a table too,
    // newer than the local one.
    CopyLanguageTable(served_ + "/KorvSRes.ida");
    SetTime(served_ + "/KorvSRes.ida", 3600);
    StartServer();
    StoreAccessData("127.0.0.1", port_, true);

    EXPECT_EQ(Run({"/Proto"}), 0u) << Boxes();
    EXPECT_EQ(Boxes(), "");
    // Exactly the two files that differ, with the server's contents and times.
    std::vector<std::string> gets = ServerLines("GET ");
    std::sort(gets.begin(), gets.end());
    EXPECT_EQ(gets, (std::vector<std::string>{"GET KorvSRes.ida", "GET Neu.dll"}));
    EXPECT_TRUE(kvtest::ReadFile(app_ + "/KorvSRes.ida") == kvtest::ReadFile(served_ + "/KorvSRes.ida"));
    EXPECT_EQ(kvtest::ReadFile(app_ + "/Neu.dll"), "a new library");
    EXPECT_EQ(FileTimeOf(app_ + "/KorvSRes.ida"), FileTimeOf(served_ + "/KorvSRes.ida"));
    EXPECT_EQ(FileTimeOf(app_ + "/Neu.dll"), FileTimeOf(served_ + "/Neu.dll"));
    EXPECT_EQ(ServerLines("LOGOFF").size(), 1u);

    auto started = WaitStarted(1);
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(started[0].size(), 3u);
    EXPECT_EQ(started[0][0], app_ + "/Korvandi.exe");
    EXPECT_EQ(started[0][1], "/Proto");
    const std::string prefix = "/KVCloud=";
    ASSERT_EQ(started[0][2].rfind(prefix, 0), 0u) << started[0][2];
    ZugangsdatenRec passed;
    ASSERT_TRUE(Server_ZugangsdatenLesen(passed, started[0][2].substr(prefix.size()).c_str()));
    EXPECT_EQ(passed.ServerIP(), "127.0.0.1");
    EXPECT_EQ(passed.PortNr(), port_);
    EXPECT_EQ(passed.ServerLIZ(), kCustomer);
    EXPECT_EQ(passed.Firma(), kCompany);
    EXPECT_EQ(passed.ServerPW1(), kPassword);
    EXPECT_EQ(passed.AutoLogin(), 1);
    EXPECT_EQ(passed.IPManuell(), 1);
    EXPECT_EQ(passed.ServerKennung(), 0x4B56000000000001ull);
    EXPECT_EQ(passed.StarterID(), 987654321ull);

    // Neither the password nor the coded data reach the start log.
    const std::string log = kvtest::ReadFile(app_ + "/KV-STARTER-Protokoll.txt");
    EXPECT_NE(log.find(";ENDE-Gut\r\n"), std::string::npos);
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_EQ(log.find(Ini("Serverdaten")), std::string::npos);
    // The INI with the coded data is the user's alone.
    struct stat st;
    ASSERT_EQ(::stat((app_ + "/KVLokal.Ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    // A second start finds everything up to date.
    EXPECT_EQ(Run(), 0u) << Boxes();
    EXPECT_EQ(ServerLines("GET ").size(), 2u);
    EXPECT_EQ(ServerLines("LOGIN ").size(), 2u);
    EXPECT_EQ(WaitStarted(2).size(), 2u);
}

TEST_F(CloudLauncherRun, WithoutManualAddressTheServerIsFoundByTheWebLookup)
{
    StartServer();
    StartWebServer("1;" + std::to_string(kCustomer) + ";" + kCompany + ";127.0.0.1;" + std::to_string(port_));
    StoreAccessData("old.address.invalid", 1, false);

    EXPECT_EQ(Run(), 0u) << Boxes();
    EXPECT_EQ(Boxes(), "");
    EXPECT_EQ(ServerLines("LOGIN ").size(), 1u);
    // The looked-up address is stored for the next start.
    ZugangsdatenRec stored;
    ASSERT_TRUE(Server_ZugangsdatenLesen(stored, Ini("Serverdaten").c_str()));
    EXPECT_EQ(stored.ServerIP(), "127.0.0.1");
    EXPECT_EQ(stored.PortNr(), port_);
    EXPECT_EQ(stored.ServerKennung(), 0u);
    EXPECT_EQ(Ini("AutoLogon"), "1");
    auto started = WaitStarted(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][0], app_ + "/Korvandi.exe");
}

TEST_F(CloudLauncherRun, LookupAnswerForAnotherCustomerEndsWithoutLogin)
{
    StartServer();
    StartWebServer("1;4712;" + std::string(kCompany) + ";127.0.0.1;" + std::to_string(port_));
    StoreAccessData("old.address.invalid", 1, false);

    Keys({"DIALOG\t" + std::string(kAccessDataCaption), "KEY\tEscape"});
    EXPECT_NE(Run(), 0u);
    EXPECT_NE(Boxes().find("Falsche Angabe Korvandi-Anwendernummer"), std::string::npos) << Boxes();
    // The failed lookup brought the dialog, whose Cancel ended the start.
    EXPECT_EQ(KeyLog("DIALOG"), (std::vector<std::string>{"DIALOG\t" + std::string(kAccessDataCaption)}));
    EXPECT_TRUE(ServerLines("LOGIN").empty());
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(Started().empty());
}

TEST_F(CloudLauncherRun, RefusedLoginEndsWithoutALaunchAndKeepsTheStoredData)
{
    StartServer({"--refuse-code=4"});
    StoreAccessData("127.0.0.1", port_, true, "wrong-password");
    const std::string before = kvtest::ReadFile(app_ + "/KVLokal.Ini");

    Keys({"DIALOG\t" + std::string(kAccessDataCaption), "KEY\tEscape"});
    EXPECT_NE(Run({"/Proto"}), 0u);
    EXPECT_NE(Boxes().find("Software-Wartung"), std::string::npos) << Boxes();
    EXPECT_EQ(KeyLog("DIALOG"), (std::vector<std::string>{"DIALOG\t" + std::string(kAccessDataCaption)}));
    EXPECT_EQ(Boxes().find("wrong-password"), std::string::npos);
    EXPECT_TRUE(ServerLines("GET ").empty());
    EXPECT_EQ(kvtest::ReadFile(app_ + "/KVLokal.Ini"), before);
    EXPECT_NE(kvtest::ReadFile(app_ + "/KV-STARTER-Protokoll.txt").find(";ENDE-Schlecht\r\n"), std::string::npos);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(Started().empty());
}

TEST_F(CloudLauncherRun, NewLauncherFileGoesToUpdateAndStartsTheSelfUpdate)
{
    // A small stand-in for the new launcher file: what matters is that it differs.
    kvtest::WriteFile(served_ + "/KorvandiStarter.exe", "the launcher, version 2");
    SetTime(served_ + "/KorvandiStarter.exe", 60);
    StartServer();
    StoreAccessData("127.0.0.1", port_, true);

    EXPECT_EQ(Run({"/3"}), 0u) << Boxes();
    EXPECT_TRUE(kvtest::ReadFile(app_ + "/Update/KorvandiStarter.exe") ==
                kvtest::ReadFile(served_ + "/KorvandiStarter.exe"));
    // The running launcher's own file stays as it is.
    EXPECT_TRUE(kvtest::ReadFile(app_ + "/KorvandiStarter.exe") != kvtest::ReadFile(served_ + "/KorvandiStarter.exe"));
    auto started = WaitStarted(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{app_ + "/KVClientUpdate.exe", "/KVStarterKopieren"}));
}

// Faults in the server's answers, each through a whole run of the launcher: what
// the user is told, what is left on disk, and whether the main program starts. A
// failed download is reported and the road goes on with the next file; a damaged
// login answer is a failed login.
struct FaultRun {
    const char* what;
    std::vector<std::string> knobs;
    const char* box;    // part of the box the run shows; nullptr: no box at all
    bool textsUpdated;  // "KorvSRes.ida" holds the server's content afterwards
    bool launched;
};
void PrintTo(const FaultRun& c, std::ostream* os) { *os << c.what; }

class CloudLauncherFault : public CloudLauncherRun, public ::testing::WithParamInterface<FaultRun> {};

TEST_P(CloudLauncherFault, RunEndsAsTheUserExpects)
{
    const FaultRun& c = GetParam();
    StartServer(c.knobs);
    StoreAccessData("127.0.0.1", port_, true);
    const std::string oldIni = kvtest::ReadFile(app_ + "/KVLokal.Ini");
    const std::string oldTexts = kvtest::ReadFile(app_ + "/KorvSRes.ida");

    const uint32_t exitCode = Run({"/Proto"});
    const std::string boxes = Boxes();
    if (c.box)
        EXPECT_NE(boxes.find(c.box), std::string::npos) << boxes;
    else
        EXPECT_EQ(boxes, "");

    const std::string texts = kvtest::ReadFile(app_ + "/KorvSRes.ida");
    if (c.textsUpdated)
        EXPECT_TRUE(texts == kvtest::ReadFile(served_ + "/KorvSRes.ida"));
    else
        EXPECT_TRUE(texts == oldTexts);
    // No half-written download is left behind, and nothing lands outside the folder.
    for (const auto& e : fs::directory_iterator(app_))
        EXPECT_EQ(e.path().filename().string().find('~'), std::string::npos) << e.path();
    for (const auto& e : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(e.path().filename().string().find("Boese"), std::string::npos) << e.path();

    if (c.launched) {
        EXPECT_EQ(exitCode, 0u);
        // The failed file does not stop the road: the other one still arrives.
        EXPECT_EQ(kvtest::ReadFile(app_ + "/Neu.dll"), "a new library");
        EXPECT_EQ(ServerLines("LOGOFF").size(), 1u);
        EXPECT_EQ(WaitStarted(1).size(), 1u);
    } else {
        EXPECT_NE(exitCode, 0u);
        EXPECT_TRUE(ServerLines("GET ").empty());
        EXPECT_EQ(kvtest::ReadFile(app_ + "/KVLokal.Ini"), oldIni);
        EXPECT_NE(kvtest::ReadFile(app_ + "/KV-STARTER-Protokoll.txt").find(";ENDE-Schlecht\r\n"), std::string::npos);
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(Started().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CloudLauncherFault,
    ::testing::Values(
        FaultRun{"damaged block", {"--damage-block=KorvSRes.ida:2"}, "konnte nicht dekomprimiert werden", false, true},
        FaultRun{"wrong identity", {"--bad-ident=KorvSRes.ida"}, "ungültige Prüfsummen.", false, true},
        FaultRun{"dropped connection", {"--drop-download=KorvSRes.ida:3"}, nullptr, true, true},
        FaultRun{"traversal names",
                 {"--list-extra=..\\Boese.dll", "--list-extra=/tmp/Boese.dll", "--list-extra=C:\\Boese.dll"},
                 "hinausführt",
                 true,
                 true},
        FaultRun{"bad name offset",
                 {"--list-name-offset=66588"},
                 "Die Antwort vom Datenbankserver ist ungültig.",
                 false,
                 false},
        FaultRun{"bad identity offset",
                 {"--list-ident-offset=66500"},
                 "Die Antwort vom Datenbankserver ist ungültig.",
                 false,
                 false}),
    [](const ::testing::TestParamInfo<FaultRun>& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

TEST_F(CloudLauncherRun, DroppedConnectionDuringADownloadIsRebuilt)
{
    StartServer({"--drop-download=KorvSRes.ida:3"});
    StoreAccessData("127.0.0.1", port_, true);
    EXPECT_EQ(Run(), 0u) << Boxes();
    EXPECT_EQ(ServerLines("RECONNECT").size(), 1u);
    EXPECT_TRUE(kvtest::ReadFile(app_ + "/KorvSRes.ida") == kvtest::ReadFile(served_ + "/KorvSRes.ida"));
    EXPECT_EQ(FileTimeOf(app_ + "/KorvSRes.ida"), FileTimeOf(served_ + "/KorvSRes.ida"));
}

// ---- The dialogs, typed as a user types -------------------------------------------

// The key script of the access-data dialog filled by hand: every field cleared and
// typed, the manual address chosen, the password saved and the dialog not shown
// again, then OK.
std::vector<std::string> TypeAccessData(const std::string& address, uint16_t port, const std::string& password,
                                        bool byHand = true)
{
    // The states of the address and of "Zugangsdialog nicht mehr anzeigen"
    // before and after the choices that open them.
    std::vector<std::string> k = {"DIALOG\t" + std::string(kAccessDataCaption), "SHOW\t300", "SHOW\t30002"};
    const auto fill = [&k](int id, const std::string& text) {
        k.push_back("CLICK\t" + std::to_string(id));
        k.push_back("KEY\tEnd");
        for (int i = 0; i < 12; ++i)
            k.push_back("KEY\tBackspace");
        k.push_back("TYPE\t" + text);
    };
    fill(302, std::to_string(kCustomer));
    fill(304, kCompany);
    if (byHand) {
        k.push_back("CLICK\t181");
        k.push_back("SHOW\t300");
        fill(300, address);
        fill(301, std::to_string(port));
    }
    fill(303, password);
    k.push_back("SHOW\t303");
    k.push_back("CLICK\t30001");
    k.push_back("SHOW\t30002");
    k.push_back("CLICK\t30002");
    k.push_back("CLICK\t1");
    return k;
}

TEST_F(CloudLauncherRun, FirstStartAsksForTheAccessDataThenTheNextStartLogsInWithoutTheDialog)
{
    StartServer();
    Keys(TypeAccessData("127.0.0.1", port_, kPassword));
    EXPECT_EQ(Run({"/Proto"}), 0u) << Boxes();
    EXPECT_EQ(Boxes(), "");
    EXPECT_EQ(KeyLog("DIALOG"), (std::vector<std::string>{"DIALOG\t" + std::string(kAccessDataCaption)}));
    EXPECT_TRUE(KeyLog("UNEXPECTED").empty());
    EXPECT_TRUE(KeyLog("MISSING").empty());
    // The password edit showed no clear text.
    const std::vector<std::string> shown = KeyLog("SHOW\t303");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].find(kPassword), std::string::npos) << shown[0];
    // The manual address opened the address field; the saved password the
    // "Zugangsdialog nicht mehr anzeigen" box.
    const std::vector<std::string> address = KeyLog("SHOW\t300\t");
    ASSERT_EQ(address.size(), 2u);
    EXPECT_NE(address[0].find(" readonly"), std::string::npos) << address[0];
    EXPECT_EQ(address[1].find(" readonly"), std::string::npos) << address[1];
    EXPECT_EQ(KeyLog("SHOW\t30002\t"),
              (std::vector<std::string>{"SHOW\t30002\tunchecked disabled", "SHOW\t30002\tunchecked enabled"}));

    // Logged in, downloaded, stored, started.
    EXPECT_EQ(ServerLines("LOGIN ").size(), 1u);
    EXPECT_EQ(kvtest::ReadFile(app_ + "/Neu.dll"), "a new library");
    ZugangsdatenRec stored;
    ASSERT_TRUE(Server_ZugangsdatenLesen(stored, Ini("Serverdaten").c_str()));
    EXPECT_EQ(stored.ServerLIZ(), kCustomer);
    EXPECT_EQ(stored.Firma(), kCompany);
    EXPECT_EQ(stored.ServerIP(), "127.0.0.1");
    EXPECT_EQ(stored.PortNr(), port_);
    EXPECT_EQ(stored.ServerPW1(), kPassword);
    EXPECT_EQ(stored.IPManuell(), 1);
    EXPECT_EQ(Ini("AutoLogon"), "1");
    EXPECT_NE(Ini("StarterID"), "");
    EXPECT_EQ(stored.StarterID(), std::stoull(Ini("StarterID")));
    auto started = WaitStarted(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][0], app_ + "/Korvandi.exe");
    ASSERT_EQ(started[0].back().rfind("/KVCloud=", 0), 0u);

    // The typed password reached no log and no box.
    for (const std::string& file : {dir_ / "boxes.log", dir_ / "keys.log", dir_ / "server.log",
                                    app_ + "/KV-STARTER-Protokoll.txt", app_ + "/KVLokal.Ini"})
        EXPECT_EQ(kvtest::ReadFile(file).find(kPassword), std::string::npos) << file;

    // The next start logs in with the stored data, without the dialog.
    Keys({});
    EXPECT_EQ(Run(), 0u) << Boxes();
    EXPECT_TRUE(KeyLog("DIALOG").empty());
    EXPECT_EQ(ServerLines("LOGIN ").size(), 2u);
    EXPECT_EQ(WaitStarted(2).size(), 2u);
}

TEST_F(CloudLauncherRun, FirstStartWithTheLookedUpAddress)
{
    StartServer();
    StartWebServer("1;" + std::to_string(kCustomer) + ";" + kCompany + ";127.0.0.1;" + std::to_string(port_));
    Keys(TypeAccessData("", 0, kPassword, false));
    EXPECT_EQ(Run(), 0u) << Boxes();
    EXPECT_EQ(Boxes(), "");
    ZugangsdatenRec stored;
    ASSERT_TRUE(Server_ZugangsdatenLesen(stored, Ini("Serverdaten").c_str()));
    EXPECT_EQ(stored.IPManuell(), 0);
    EXPECT_EQ(stored.ServerIP(), "127.0.0.1");
    EXPECT_EQ(stored.PortNr(), port_);
    EXPECT_EQ(WaitStarted(1).size(), 1u);
}

TEST_F(CloudLauncherRun, WrongPasswordShowsTheLoginsMessageAndTheDialogAgainWithAutoLogonOff)
{
    StartServer();
    StoreAccessData("127.0.0.1", port_, true, "wrong-password");
    std::vector<std::string> keys = {"DIALOG\t" + std::string(kAccessDataCaption), "SHOW\t30002", "CLICK\t303",
                                     "KEY\tEnd"};
    for (int i = 0; i < 16; ++i)
        keys.push_back("KEY\tBackspace");
    keys.push_back("TYPE\t" + std::string(kPassword));
    keys.push_back("CLICK\t1");
    Keys(keys);
    EXPECT_EQ(Run(), 0u) << Boxes();
    // The server refused the first login; its message came before the dialog.
    EXPECT_NE(Boxes().find("Anmeldung beim Korvandi-Datenbankserver-Programm ist fehlgeschlagen"), std::string::npos)
        << Boxes();
    EXPECT_EQ(KeyLog("DIALOG"), (std::vector<std::string>{"DIALOG\t" + std::string(kAccessDataCaption)}));
    const std::vector<std::string> autoLogon = KeyLog("SHOW\t30002");
    ASSERT_EQ(autoLogon.size(), 1u);
    EXPECT_NE(autoLogon[0].find("\tunchecked"), std::string::npos) << autoLogon[0];
    EXPECT_EQ(ServerLines("LOGIN REFUSED").size(), 1u);
    EXPECT_EQ(Ini("AutoLogon"), "0");
    EXPECT_EQ(WaitStarted(1).size(), 1u);
    EXPECT_EQ(Boxes().find("wrong-password"), std::string::npos);
}

TEST_F(CloudLauncherRun, CancelEndsTheStartAndLeavesNothingBehind)
{
    StartServer();
    std::vector<std::string> keys = TypeAccessData("127.0.0.1", port_, kPassword);
    keys.back() = "CLICK\t2";  // Abbrechen instead of OK
    Keys(keys);
    EXPECT_NE(Run({"/Proto"}), 0u);
    EXPECT_EQ(Boxes(), "");
    EXPECT_TRUE(ServerLines("LOGIN").empty());
    EXPECT_FALSE(fs::exists(app_ + "/KVLokal.Ini"));
    for (const auto& e : fs::directory_iterator(app_)) {
        const std::string name = e.path().filename().string();
        EXPECT_EQ(name.find('~'), std::string::npos) << name;
        EXPECT_EQ(name.find("kvtmp"), std::string::npos) << name;
    }
    EXPECT_NE(kvtest::ReadFile(app_ + "/KV-STARTER-Protokoll.txt").find(";ENDE-Schlecht\r\n"), std::string::npos);
    for (const std::string& file : {dir_ / "boxes.log", dir_ / "keys.log", app_ + "/KV-STARTER-Protokoll.txt"})
        EXPECT_EQ(kvtest::ReadFile(file).find(kPassword), std::string::npos) << file;
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(Started().empty());
}

TEST_F(CloudLauncherRun, ServerAskingForAComputerNumberGetsTheOneTyped)
{
    StartServer({"--ask-number", "--computer-number=12"});
    StoreAccessData("127.0.0.1", port_, true);
    Keys({"DIALOG\t" + std::string(kComputerNumberCaption), "SHOW\t1397", "CLICK\t1395", "KEY\tEnd", "KEY\tBackspace",
          "KEY\tBackspace", "TYPE\t17", "CLICK\t1"});
    EXPECT_EQ(Run(), 0u) << Boxes();
    EXPECT_NE(Boxes().find("keine Rechnernummer angegeben"), std::string::npos) << Boxes();
    EXPECT_EQ(KeyLog("DIALOG"), (std::vector<std::string>{"DIALOG\t" + std::string(kComputerNumberCaption)}));
    const std::vector<std::string> firstFree = KeyLog("SHOW\t1397");
    ASSERT_EQ(firstFree.size(), 1u);
    EXPECT_NE(firstFree[0].find("text=12"), std::string::npos) << firstFree[0];
    const std::vector<std::string> logins = ServerLines("LOGIN ");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_NE(logins[0].find(" nr=0 "), std::string::npos) << logins[0];
    EXPECT_NE(logins[1].find(" nr=17 "), std::string::npos) << logins[1];
    EXPECT_EQ(WaitStarted(1).size(), 1u);
}

TEST_F(CloudLauncherRun, CancelOfTheComputerNumberEndsTheLoginAndTheDialogFollows)
{
    StartServer({"--ask-number"});
    StoreAccessData("127.0.0.1", port_, true);
    const std::string before = kvtest::ReadFile(app_ + "/KVLokal.Ini");
    Keys({"DIALOG\t" + std::string(kComputerNumberCaption), "CLICK\t2", "DIALOG\t" + std::string(kAccessDataCaption),
          "CLICK\t2"});
    EXPECT_NE(Run(), 0u);
    EXPECT_EQ(KeyLog("DIALOG"), (std::vector<std::string>{"DIALOG\t" + std::string(kComputerNumberCaption),
                                                          "DIALOG\t" + std::string(kAccessDataCaption)}));
    EXPECT_EQ(ServerLines("LOGIN ").size(), 1u);
    EXPECT_EQ(kvtest::ReadFile(app_ + "/KVLokal.Ini"), before);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(Started().empty());
}

// ---- A new user's first cloud start, and what the boxes on the way say --------------

// A box text as the box log writes it: line breaks as "\n".
std::string AsLogged(const std::string& text)
{
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// A company short name with an umlaut, as the user types it (code page 1252 here).
constexpr const char* kUmlautCompany = "Camping Müller";

// The access-data dialog filled by keys, from the focus it opens with: each
// field's text selected (Ctrl+A) and typed over, the radio choice moved with an
// arrow key, the check boxes ticked with the space bar, OK by Return.
std::vector<std::string> KeysForAccessData(const std::string& company, uint16_t port, const std::string& password)
{
    const auto over = [](const std::string& text) {
        return std::vector<std::string>{"KEY\tSelectAll", "TYPE\t" + text};
    };
    std::vector<std::string> k = {"DIALOG\t" + std::string(kAccessDataCaption)};
    const auto add = [&k](std::vector<std::string> more) { k.insert(k.end(), more.begin(), more.end()); };
    add(over(std::to_string(kCustomer)));  // 302
    add({"KEY\tTab"});                     // 304
    add(over(company));
    // The radio pair is one stop: the arrow moves the choice to 181.
    add({"KEY\tTab", "KEY\tDown", "KEY\tTab"});  // 180 -> 181, then 300
    add(over("127.0.0.1"));
    add({"KEY\tTab"});  // 301
    add(over(std::to_string(port)));
    add({"KEY\tTab", "KEY\tTab"});  // 280, then 303
    add(over(password));
    add({"KEY\tTab", "KEY\tSpace", "KEY\tTab", "KEY\tSpace"});  // 30001, 30002
    add({"SHOW\t302", "SHOW\t304", "SHOW\t181", "SHOW\t300", "SHOW\t301", "SHOW\t30001", "SHOW\t30002", "KEY\tReturn"});
    return k;
}

TEST_F(CloudLauncherRun, FirstCloudStartWorkedByKeysOnlyThroughBothDialogs)
{
    // A first start: the local folder holds the launcher and nothing else.
    for (const char* name : {"Korvandi.exe", "KVClientUpdate.exe", "KorvSRes.ida"})
        fs::remove(app_ + "/" + name);
    // The server's password comes from a file; the company carries an umlaut.
    kvtest::WriteFile(dir_ / "server.password", std::string(kPassword) + "\n");
    StartServer({"--ask-number", "--computer-number=12"}, {"--password-file=" + (dir_ / "server.password"),
                                                           "--company=" + platform::Cp1252ToUtf8(kUmlautCompany)});

    std::vector<std::string> keys = KeysForAccessData(kUmlautCompany, port_, kPassword);
    for (const char* step :
         {"DIALOG\tRechnernummer festlegen", "KEY\tSelectAll", "TYPE\t17", "SHOW\t1395", "KEY\tReturn"})
        keys.push_back(step);
    Keys(keys);
    EXPECT_EQ(Run(), 0u) << Boxes();
    // The server's question for the number is the only box: no box about the
    // language table, which arrives only with the download.
    const std::string boxes = Boxes();
    EXPECT_NE(boxes.find("\tAchtung: Es wurde keine Rechnernummer angegeben."), std::string::npos) << boxes;
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), '\n'), 1) << boxes;
    EXPECT_EQ(boxes.find("Sprachdatei"), std::string::npos) << boxes;
    EXPECT_EQ(KeyLog("DIALOG"), (std::vector<std::string>{"DIALOG\t" + std::string(kAccessDataCaption),
                                                          "DIALOG\t" + std::string(kComputerNumberCaption)}));
    EXPECT_TRUE(KeyLog("UNEXPECTED").empty());
    EXPECT_TRUE(KeyLog("MISSING").empty());
    EXPECT_EQ(KeyLog("SHOW\t302\t"), (std::vector<std::string>{"SHOW\t302\ttext=4711 enabled"}));
    EXPECT_EQ(KeyLog("SHOW\t304\t"),
              (std::vector<std::string>{"SHOW\t304\ttext=" + std::string(kUmlautCompany) + " enabled"}));
    EXPECT_EQ(KeyLog("SHOW\t1395\t"), (std::vector<std::string>{"SHOW\t1395\ttext=17 enabled"}));
    EXPECT_EQ(KeyLog("SHOW\t181\t"), (std::vector<std::string>{"SHOW\t181\tchecked enabled"}));
    EXPECT_EQ(KeyLog("SHOW\t301\t"),
              (std::vector<std::string>{"SHOW\t301\ttext=" + std::to_string(port_) + " enabled"}));
    EXPECT_EQ(KeyLog("SHOW\t30002\t"), (std::vector<std::string>{"SHOW\t30002\tchecked enabled"}));

    // The login with the number typed, the download, the start.
    const std::vector<std::string> logins = ServerLines("LOGIN ");
    ASSERT_EQ(logins.size(), 2u) << kvtest::ReadFile(dir_ / "server.log");
    EXPECT_NE(logins[0].find(" nr=0 "), std::string::npos) << logins[0];
    EXPECT_NE(logins[1].find(" nr=17 "), std::string::npos) << logins[1];
    EXPECT_TRUE(ServerLines("LOGIN REFUSED").empty());
    EXPECT_TRUE(kvtest::ReadFile(app_ + "/KorvSRes.ida") == kvtest::ReadFile(served_ + "/KorvSRes.ida"));
    ZugangsdatenRec stored;
    ASSERT_TRUE(Server_ZugangsdatenLesen(stored, Ini("Serverdaten").c_str()));
    EXPECT_EQ(stored.Firma(), kUmlautCompany);
    EXPECT_EQ(stored.ServerPW1(), kPassword);
    EXPECT_EQ(stored.PWSpeichern(), 1);
    EXPECT_EQ(Ini("AutoLogon"), "1");
    auto started = WaitStarted(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][0], app_ + "/Korvandi.exe");
    EXPECT_EQ(started[0].back().rfind("/KVCloud=", 0), 0u);
}

TEST_F(CloudLauncherRun, StoredDataWithoutTheLanguageTableShowNoBoxBeforeTheDownloadBringsIt)
{
    // An earlier start stored the access data, but the table did not arrive.
    fs::remove(app_ + "/KorvSRes.ida");
    StartServer();
    StoreAccessData("127.0.0.1", port_, true);
    EXPECT_EQ(Run(), 0u) << Boxes();
    EXPECT_EQ(Boxes(), "");
    EXPECT_TRUE(kvtest::ReadFile(app_ + "/KorvSRes.ida") == kvtest::ReadFile(served_ + "/KorvSRes.ida"));
    EXPECT_EQ(WaitStarted(1).size(), 1u);
}

TEST_F(CloudLauncherRun, RefusedAccessDataSayWhatToCheckWithTheCodeBelow)
{
    // The server's password comes from the environment here.
    kvtest::ScopedEnv password("KV_TESTSERVER_PASSWORD", kPassword);
    StartServer({}, {"--company=" + std::string(kCompany)});
    StoreAccessData("127.0.0.1", port_, true, "wrong-password");
    Keys({"DIALOG\t" + std::string(kAccessDataCaption), "KEY\tEscape"});
    EXPECT_NE(Run(), 0u);
    EXPECT_EQ(ServerLines("LOGIN REFUSED").size(), 1u);
    EXPECT_EQ(ServerLines("LOGIN REFUSED")[0], "LOGIN REFUSED why=password code=3");
    // Refused, what to check, the code for support; no bytes of the answer.
    const std::string boxes = Boxes();
    EXPECT_NE(boxes.find("\t" + AsLogged(base::SubstituteArgs(serverclient::kAccessDataRefusedText, {"3", "66588"}))),
              std::string::npos)
        << boxes;
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), '\n'), 1) << boxes;
    EXPECT_EQ(boxes.find("Inhalt"), std::string::npos) << boxes;
    EXPECT_EQ(KeyLog("DIALOG"), (std::vector<std::string>{"DIALOG\t" + std::string(kAccessDataCaption)}));
}

TEST_F(CloudLauncherRun, DroppedConnectionDuringTheLoginSaysTheDialogFollows)
{
    // The server breaks the connection in the middle of its answer to the login
    // and refuses to resume a session that never logged in.
    StartServer({"--drop-mid=1"});
    StoreAccessData("127.0.0.1", port_, true);
    Keys({"DIALOG\t" + std::string(kAccessDataCaption), "KEY\tEscape"});
    EXPECT_NE(Run(), 0u);
    const std::string boxes = Boxes();
    EXPECT_NE(boxes.find(AsLogged(starter::kLoginEndsText)), std::string::npos) << boxes;
    EXPECT_EQ(boxes.find("Korvandi muß geschlossen werden"), std::string::npos) << boxes;
    // What the box said followed: the dialog, whose Escape ended the start.
    EXPECT_EQ(KeyLog("DIALOG"), (std::vector<std::string>{"DIALOG\t" + std::string(kAccessDataCaption)}));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(Started().empty());
}

TEST_F(CloudLauncherRun, LookupWithoutALookupAddressSaysSoInPlainWords)
{
    Set("HTTPS_BASE", "");
    StartServer();
    StoreAccessData("old.address.invalid", 1, false);
    Keys({"DIALOG\t" + std::string(kAccessDataCaption), "KEY\tEscape"});
    EXPECT_NE(Run(), 0u);
    const std::string boxes = Boxes();
    EXPECT_NE(boxes.find("\t" + AsLogged(std::string("Die automatische Ermittlung der Zugangsdaten ist "
                                                     "fehlgeschlagen.") +
                                         starter::kWebLookupNotSetUp)),
              std::string::npos)
        << boxes;
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), '\n'), 1) << boxes;
    EXPECT_TRUE(ServerLines("LOGIN").empty());
}

// ---- Ends the run cannot go on from --------------------------------------------

// An address longer than the access data carry (30 characters; the field takes
// 80): OK is answered with a box that names it and asks for a shorter one,
// before any login, and the dialog comes back with what the user chose there
// ("Zugangsdialog nicht mehr anzeigen" still ticked); the address typed then is
// logged in with, stored and handed on. Never a start with an empty "/KVCloud",
// never one reported good without the access data stored.
TEST_F(CloudLauncherRun, AnAddressLongerThanTheAccessDataCarryIsRefusedBeforeTheLogin)
{
    StartServer();
    // 32 characters that name this machine (its address as a number in
    // hexadecimal): a login with them would reach the server.
    const std::string longAddress = "0x" + std::string(22, '0') + "7f000001";
    ASSERT_EQ(longAddress.size(), 32u);
    std::vector<std::string> keys = TypeAccessData(longAddress, port_, kPassword);
    // The dialog again, as the first time: the states first, then the address
    // typed anew.
    keys.insert(keys.end(),
                {"DIALOG\t" + std::string(kAccessDataCaption), "SHOW\t300", "SHOW\t30002", "CLICK\t300", "KEY\tEnd"});
    keys.insert(keys.end(), 40, "KEY\tBackspace");
    keys.insert(keys.end(), {"TYPE\t127.0.0.1", "SHOW\t300", "CLICK\t1"});
    Keys(keys);
    EXPECT_EQ(Run({"/Proto"}), 0u) << Boxes();
    const std::string boxes = Boxes();
    EXPECT_NE(boxes.find("'" + longAddress + "' ist l"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("als 30 Zeichen"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("Bitte geben Sie eine Adresse mit h"), std::string::npos) << boxes;
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), '\n'), 1) << boxes;
    EXPECT_EQ(KeyLog("DIALOG").size(), 2u);
    // The address came back as it was typed, the second time with the one
    // typed then.
    const std::vector<std::string> address = KeyLog("SHOW\t300\t");
    ASSERT_EQ(address.size(), 4u);
    EXPECT_EQ(address[2], "SHOW\t300\ttext=" + longAddress + " enabled");
    EXPECT_EQ(address[3], "SHOW\t300\ttext=127.0.0.1 enabled");
    // "Zugangsdialog nicht mehr anzeigen", ticked the first time, came back
    // ticked after the box.
    EXPECT_EQ(KeyLog("SHOW\t30002\t"),
              (std::vector<std::string>{"SHOW\t30002\tunchecked disabled", "SHOW\t30002\tunchecked enabled",
                                        "SHOW\t30002\tchecked enabled"}));
    EXPECT_TRUE(KeyLog("UNEXPECTED").empty()) << kvtest::ReadFile(dir_ / "keys.log");
    EXPECT_TRUE(KeyLog("MISSING").empty());
    // One login, with the address typed the second time.
    EXPECT_EQ(ServerLines("LOGIN ").size(), 1u);
    ZugangsdatenRec stored;
    ASSERT_TRUE(Server_ZugangsdatenLesen(stored, Ini("Serverdaten").c_str()));
    EXPECT_EQ(stored.ServerIP(), "127.0.0.1");
    EXPECT_EQ(Ini("AutoLogon"), "1");
    auto started = WaitStarted(1);
    ASSERT_EQ(started.size(), 1u);
    const std::string prefix = "/KVCloud=";
    ASSERT_EQ(started[0].back().rfind(prefix, 0), 0u) << started[0].back();
    ZugangsdatenRec passed;
    ASSERT_TRUE(Server_ZugangsdatenLesen(passed, started[0].back().substr(prefix.size()).c_str()));
    EXPECT_EQ(passed.ServerIP(), "127.0.0.1");
    EXPECT_NE(kvtest::ReadFile(app_ + "/KV-STARTER-Protokoll.txt").find(";ENDE-Gut\r\n"), std::string::npos);
}

// The same for an address the web lookup found: the box says that the
// looked-up address is too long (there was none typed to shorten), and the
// dialog comes back looked up as before, with "Zugangsdialog nicht mehr
// anzeigen" still ticked. The user then enters the address by hand; that is
// logged in with and stored, with the dialog off for the next start.
TEST_F(CloudLauncherRun, ALookedUpAddressLongerThanTheAccessDataCarryIsNamedAsLookedUp)
{
    StartServer();
    const std::string longAddress = "0x" + std::string(22, '0') + "7f000001";
    ASSERT_EQ(longAddress.size(), 32u);
    StartWebServer("1;" + std::to_string(kCustomer) + ";" + kCompany + ";" + longAddress + ";" + std::to_string(port_));
    std::vector<std::string> keys = TypeAccessData("", 0, kPassword, false);
    keys.insert(keys.end(), {"DIALOG\t" + std::string(kAccessDataCaption), "SHOW\t300", "SHOW\t30002", "CLICK\t181",
                             "CLICK\t300", "TYPE\t127.0.0.1", "CLICK\t301", "KEY\tEnd"});
    keys.insert(keys.end(), 6, "KEY\tBackspace");
    keys.insert(keys.end(), {"TYPE\t" + std::to_string(port_), "CLICK\t1"});
    Keys(keys);
    EXPECT_EQ(Run(), 0u) << Boxes();
    const std::string boxes = Boxes();
    EXPECT_NE(boxes.find("\t" + AsLogged("Die automatisch ermittelte Server-Adresse '" + longAddress +
                                         "' ist länger als 30 Zeichen. Die Zugangsdaten können so nicht "
                                         "gespeichert und an Korvandi übergeben werden.")),
              std::string::npos)
        << boxes;
    EXPECT_EQ(boxes.find("Bitte geben Sie"), std::string::npos) << boxes;
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), '\n'), 1) << boxes;
    EXPECT_EQ(KeyLog("DIALOG").size(), 2u);
    EXPECT_TRUE(KeyLog("UNEXPECTED").empty()) << kvtest::ReadFile(dir_ / "keys.log");
    EXPECT_TRUE(KeyLog("MISSING").empty());
    // Looked up again at the second dialog: the address empty and read-only.
    const std::vector<std::string> address = KeyLog("SHOW\t300\t");
    ASSERT_EQ(address.size(), 2u);
    EXPECT_EQ(address[1], address[0]);
    EXPECT_NE(address[1].find(" readonly"), std::string::npos) << address[1];
    EXPECT_EQ(KeyLog("SHOW\t30002\t"),
              (std::vector<std::string>{"SHOW\t30002\tunchecked disabled", "SHOW\t30002\tunchecked enabled",
                                        "SHOW\t30002\tchecked enabled"}));
    // One login, with the address typed the second time.
    EXPECT_EQ(ServerLines("LOGIN ").size(), 1u);
    ZugangsdatenRec stored;
    ASSERT_TRUE(Server_ZugangsdatenLesen(stored, Ini("Serverdaten").c_str()));
    EXPECT_EQ(stored.ServerIP(), "127.0.0.1");
    EXPECT_EQ(stored.IPManuell(), 1);
    EXPECT_EQ(Ini("AutoLogon"), "1");
    EXPECT_EQ(WaitStarted(1).size(), 1u);
}

// No temporary file of a download, and no other file with '~', in the local
// folder or its "Update" folder.
std::vector<std::string> DownloadLeftovers(const std::string& folder)
{
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().find('~') != std::string::npos)
            left.push_back(e.path().string());
    return left;
}

// A fatal end of the server client in the middle of a download (the server
// refuses to resume the broken connection: its box says that Korvandi must be
// closed) ends the run as a signal does: the download's temporary files gone,
// the files as they were, the start log's last line the bad end, exit code 1.
TEST_F(CloudLauncherRun, AFatalEndDuringADownloadLeavesNoTemporaryFileAndEndsTheStartLog)
{
    StartServer({"--drop-download=KorvSRes.ida:3", "--refuse-reconnect=2"});
    StoreAccessData("127.0.0.1", port_, true);
    const std::string oldTexts = kvtest::ReadFile(app_ + "/KorvSRes.ida");
    EXPECT_EQ(Run({"/Proto"}), 1u);
    EXPECT_NE(Boxes().find("Die Verbindung wurde auf Server-Seite bereits geschlossen."), std::string::npos) << Boxes();
    EXPECT_EQ(ServerLines("RECONNECT").size(), 1u);
    EXPECT_EQ(DownloadLeftovers(app_), std::vector<std::string>{});
    EXPECT_TRUE(kvtest::ReadFile(app_ + "/KorvSRes.ida") == oldTexts);
    EXPECT_FALSE(fs::exists(app_ + "/Neu.dll"));
    const std::string log = kvtest::ReadFile(app_ + "/KV-STARTER-Protokoll.txt");
    EXPECT_NE(log.find(";START KV-Starter"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with(";ENDE-Schlecht\r\n")) << log;
}

// The server gone while a slow download runs: the reconnect finds no server,
// and "Nein" to trying again ends the run the same way.
TEST_F(CloudLauncherRun, TheServerGoneDuringADownloadAndNoRetryLeavesNoTemporaryFile)
{
    // Blocks of 8 KiB, each answered after 100 ms: the text table takes about
    // four seconds.
    StartServer({"--block-size=8192", "--delay=100"});
    StoreAccessData("127.0.0.1", port_, true);
    kvtest::WriteFile(dir_ / "boxes.script", "NO\tNoch einmal versuchen\n");
    const std::string oldTexts = kvtest::ReadFile(app_ + "/KorvSRes.ida");
    auto launcher =
        platform::StartProcess(platform::JoinCommandLine({app_ + "/KorvandiStarter.exe", "/Proto"}), dir_.str());
    ASSERT_TRUE(launcher);
    // The server goes once the text table's download has its temporary file.
    const std::string temp = app_ + "/KorvSRes.ida.kvdl~";
    ASSERT_TRUE(kvtest::WaitUntil([&] { return fs::exists(temp); }, std::chrono::seconds(30)));
    server_.reset();
    ASSERT_EQ(launcher->Wait(60000), platform::kWaitObject0);
    EXPECT_EQ(launcher->ExitCode(), 1u);
    const std::string boxes = Boxes();
    EXPECT_NE(boxes.find("Noch einmal versuchen ? (Sonst mu"), std::string::npos) << boxes;
    EXPECT_EQ(DownloadLeftovers(app_), std::vector<std::string>{});
    EXPECT_TRUE(kvtest::ReadFile(app_ + "/KorvSRes.ida") == oldTexts);
    const std::string log = kvtest::ReadFile(app_ + "/KV-STARTER-Protokoll.txt");
    EXPECT_TRUE(log.ends_with(";ENDE-Schlecht\r\n")) << log;
}

}  // namespace
