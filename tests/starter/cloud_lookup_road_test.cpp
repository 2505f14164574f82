// The cloud road with the real web lookup against a local TLS server (openssl
// s_server with a certificate made for these tests and trusted only through
// their "CA_FILE" setting), and the login and the dialog replaced by recording
// stand-ins: every way the lookup fails shows its message, switches automatic
// logon off and brings the dialog back; only the dialog's Cancel ends the road.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "serverclient/accessdata/zugangsdaten.h"
#include "starter/files/installation.h"
#include "starter/roads/cloud.h"
#include "starter/roads/weblookup.h"
#include "starter_fixture.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLookupCustomer = 4711;
constexpr const char* kLookupCompany = "Camping Müller";

std::string Coded(const std::string& text)
{
    CStr1000 coded;
    EXPECT_TRUE(Server_ZugangsdatenKodierenMit(coded, text, kSelektorWebAntwort));
    return coded.GetText();
}

class CloudLookupRoad : public StarterTest {
protected:
    static void SetUpTestSuite()
    {
        certs_ = new kvtest::TempDir();
        made_ = kvtest::MakeTestCertificate(certs_->str(), "trusted") &&
                kvtest::MakeTestCertificate(certs_->str(), "stranger");
    }
    static void TearDownTestSuite()
    {
        delete certs_;
        certs_ = nullptr;
    }

    void SetUp() override
    {
        StarterTest::SetUp();
        ASSERT_TRUE(made_) << "openssl could not make the test certificates";
        local_ = Folder("local");
        web_ = Folder("web");
        Set("DRIVE_L", local_);
        Set("CA_FILE", certs_->str() + "/trusted.crt");
        state_.localFolder.Assign("L:\\");
        state_.kvLokalIni.Assign("L:\\KVLokal.Ini");
        state_.cloud = 1;
        GlobalZugangsdaten().Clear();

        calls_.webLookup = [](ZugangsdatenRec& rec, CStr1000& message) { return ZugangsdatenWebAbfrage(rec, message); };
        calls_.login = [this](ZugangsdatenRec& rec, uint8_t*) {
            logins_.push_back(std::string(rec.ServerIP()) + ":" + std::to_string(rec.PortNr()));
            return true;
        };
        calls_.getFile = [](const char*, const char*, serverclient::DownloadBatch&) {
            return serverclient::GetFileResult::kDone;
        };
        calls_.logoff = [] {};
        // The dialog: what the record held when it was shown, then Cancel.
        calls_.enterAccessData = [this](ZugangsdatenRec& rec) {
            dialogAutoLogin_.push_back(rec.AutoLogin());
            return false;
        };

        // Stored complete data with automatic logon and a looked-up address.
        ZugangsdatenRec rec;
        rec.SetGueltig(1);
        rec.SetServerIP("old.address.invalid");
        rec.SetPortNr(1);
        rec.SetServerLIZ(kLookupCustomer);
        rec.SetFirma(kLookupCompany);
        rec.SetServerPW1("geheim");
        rec.SetPWSpeichern(1);
        CStr1000 coded;
        ASSERT_TRUE(Server_ZugangsdatenSchreiben(rec, coded, true));
        kvtest::WriteFile(local_ + "/KVLokal.Ini",
                          std::string("[Korvandi]\r\nServerdaten=") + coded.GetText() + "\r\nAutoLogon=1\r\n");
    }
    void TearDown() override
    {
        web_server_.reset();
        GlobalZugangsdaten().Clear();
        StarterTest::TearDown();
    }

    // The lookup server with the answer file of the customer (none: no file).
    void Serve(const std::string* answer, const std::string& cert = "trusted")
    {
        if (answer)
            kvtest::WriteFile(web_ + "/login04711.ida", *answer);
        web_server_ = std::make_unique<kvtest::TlsFileServer>(web_, certs_->str() + "/" + cert, "-WWW");
        ASSERT_NE(web_server_->port(), 0) << "the TLS server did not start";
        Set("HTTPS_BASE", web_server_->base());
    }

    static kvtest::TempDir* certs_;
    static bool made_;
    kvtest::ScopedEnv noProxy_{"no_proxy", "127.0.0.1,localhost"}, noProxyUpper_{"NO_PROXY", "127.0.0.1,localhost"};
    std::string local_, web_;
    StarterUpdate state_{nullptr};
    starter::CloudCalls calls_;
    std::unique_ptr<kvtest::TlsFileServer> web_server_;
    std::vector<std::string> logins_;
    std::vector<int> dialogAutoLogin_;
};
kvtest::TempDir* CloudLookupRoad::certs_ = nullptr;
bool CloudLookupRoad::made_ = false;

TEST_F(CloudLookupRoad, EachFailureShowsItsTextThenTheDialogWithAutomaticLogonOff)
{
    const std::string good = Coded("1;4711;Camping Müller;127.0.0.1;7050");
    std::string damaged = good;
    damaged[8] = damaged[8] == 'A' ? 'B' : 'A';
    const std::string shortAnswer = std::string(49, 'A');
    const std::string otherCustomer = Coded("1;4712;Camping Müller;127.0.0.1;7050");
    const std::string otherCompany = Coded("1;4711;Camping Meier;127.0.0.1;7050");
    const std::string numberZero = Coded("0;4711;Camping Müller;127.0.0.1;7050");
    const struct Case {
        const char* what;
        const std::string* answer;  // nullptr: no answer file
        const char* cert;           // the server's certificate; nullptr: nobody listens
        const char* text;           // what the box says after the first sentence
    } cases[] = {
        {"nobody listens", &good, nullptr, " Der Web-Server für die Zugangsdaten konnte nicht gelesen"},
        {"certificate not trusted", &good, "stranger", " Der Web-Server für die Zugangsdaten konnte nicht gelesen"},
        // The peer answers a missing file with status 200 and a text of its own.
        {"no answer for the customer", nullptr, "trusted", " Fehler in der Prüfsumme."},
        {"49 bytes", &shortAnswer, "trusted", " Die Antwort des Web-Servers für die Zugangsdaten konnte nicht"},
        {"damaged", &damaged, "trusted", " Fehler in der Prüfsumme."},
        {"other customer", &otherCustomer, "trusted", " Falsche Angabe Korvandi-Anwendernummer"},
        {"other company", &otherCompany, "trusted", " Falsche Angabe Korvandi-Anwendernummer"},
        {"number 0", &numberZero, "trusted", " Falsche Angabe Korvandi-Anwendernummer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(web_ + "/login04711.ida");
        if (c.cert)
            Serve(c.answer, c.cert);
        else
            Set("HTTPS_BASE", "https://127.0.0.1:1");
        dialogAutoLogin_.clear();
        logins_.clear();
        GlobalZugangsdaten().Clear();
        const std::string before = kvtest::ReadFile(local_ + "/KVLokal.Ini");
        {
            ScriptedBoxes boxes;
            boxes.ExpectContaining(
                std::string("Die automatische Ermittlung der Zugangsdaten ist fehlgeschlagen.") + c.text, ui::IDOK);
            EXPECT_FALSE(state_.AnmeldedatenPruefen(calls_));
            boxes.Verify();
        }
        EXPECT_EQ(dialogAutoLogin_, (std::vector<int>{0}));
        EXPECT_TRUE(logins_.empty());
        // The dialog's Cancel leaves the stored data as they were.
        EXPECT_EQ(kvtest::ReadFile(local_ + "/KVLokal.Ini"), before);
        web_server_.reset();
    }
}

TEST_F(CloudLookupRoad, AfterAFailedLookupTheDialogsDataAreLookedUpAgain)
{
    const std::string answer = Coded("1;4711;Camping Müller;127.0.0.1;7050");
    Serve(&answer);
    // The stored company is not the one the lookup knows; the dialog gives the right one.
    GlobalZugangsdaten().Clear();
    int shown = 0;
    calls_.enterAccessData = [&shown](ZugangsdatenRec& rec) {
        ++shown;
        rec.SetFirma(kLookupCompany);
        return true;
    };
    ZugangsdatenRec rec;
    rec.SetGueltig(1);
    rec.SetServerIP("x");
    rec.SetPortNr(1);
    rec.SetServerLIZ(kLookupCustomer);
    rec.SetFirma("Camping Meier");
    rec.SetServerPW1("geheim");
    rec.SetPWSpeichern(1);
    CStr1000 coded;
    ASSERT_TRUE(Server_ZugangsdatenSchreiben(rec, coded, true));
    kvtest::WriteFile(local_ + "/KVLokal.Ini",
                      std::string("[Korvandi]\r\nServerdaten=") + coded.GetText() + "\r\nAutoLogon=1\r\n");

    ScriptedBoxes boxes;
    boxes.ExpectContaining("Falsche Angabe Korvandi-Anwendernummer", ui::IDOK);
    EXPECT_TRUE(state_.AnmeldedatenPruefen(calls_));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(logins_, (std::vector<std::string>{"127.0.0.1:7050"}));
}

}  // namespace
