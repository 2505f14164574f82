// The cloud road in the process, with the server client's login and downloads
// and the web lookup replaced by recording stand-ins; the web answer's evaluation
// on coded texts made here.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "platform/files/file.h"
#include "platform/files/filetime.h"
#include "platform/files/profile.h"
#include "serverclient/accessdata/zugangsdaten.h"
#include "serverclient/login/login.h"
#include "starter/files/installation.h"
#include "starter/roads/cloud.h"
#include "starter/roads/weblookup.h"
#include "starter_fixture.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"

using namespace starter;

namespace fs = std::filesystem;

namespace {

// ---- The web answer ------------------------------------------------------------------

std::string WebAnswer(const std::string& text)
{
    CStr1000 coded;
    EXPECT_TRUE(Server_ZugangsdatenKodierenMit(coded, text, kSelektorWebAntwort));
    return coded.GetText();
}

// Builds the record an evaluation starts from: the address "old.example" and port 1 are what every
// refused answer must leave untouched, as the failure branch below checks.
ZugangsdatenRec Customer(uint32_t liz, const char* firma)
{
    ZugangsdatenRec rec;
    rec.SetServerLIZ(liz);
    rec.SetFirma(firma);
    rec.SetServerIP("old.example");
    rec.SetPortNr(1);
    return rec;
}

// The number is padded with zeros to five digits and never cut: 42 gives "00042", 0 gives "00000",
// and 1234567 stays whole.
TEST(CloudWebLookup, PathHasAtLeastFiveDigits)
{
    EXPECT_EQ(starter::WebLookupPath(42), "/login00042.ida");
    EXPECT_EQ(starter::WebLookupPath(0), "/login00000.ida");
    EXPECT_EQ(starter::WebLookupPath(1234567), "/login1234567.ida");
}

TEST(CloudWebLookup, AnswersAreCheckedBeforeTheAddressIsTaken)
{
    // The fields carry spaces, yet the plain case expects "srv.test" and port 7050, so evaluation
    // trims each field before comparing or taking it.
    const std::string good = WebAnswer(" 7 ; 4711 ; Camping Müller ; srv.test ; 7050 ");
    std::string damaged = good;
    // Index 3 becomes 'A' unless it already was 'A', then 'B', so exactly one coded character
    // always differs and the checksum check must catch it.
    damaged[3] = damaged[3] == 'A' ? 'B' : 'A';
    // Used only by the assertion before the loop: a coded short text is already under the minimum
    // length, so it needs no case of its own.
    std::string tooShort = WebAnswer("1;4711;M;a;1");
    // The address has 90 characters, but the accepted record holds 80 of them (checked in the
    // loop), so a long address is cut rather than refused.
    const std::string longAddress = WebAnswer("1;4711;Camping Müller;" + std::string(90, 'h') + ";9");
    // The filler cases are sized so the whole answer is exactly 1000 or 1001 bytes: good plus CRLF
    // (2) plus filler. 1000 is taken and 1001 refused, as are 49 bytes. messagePart is only looked
    // at for refused cases.
    struct Case {
        const char* what;
        std::string answer;
        bool ok;
        const char* messagePart;
    } cases[] = {
        {"plain", good, true, ""},
        {"line end and filler up to 1000 bytes", good + "\r\n" + std::string(1000 - good.size() - 2, 'x'), true, ""},
        {"1001 bytes", good + "\r\n" + std::string(1001 - good.size() - 2, 'x'), false, "nicht gelesen werden"},
        {"49 bytes", std::string(49, 'A'), false, "nicht gelesen werden"},
        {"damaged", damaged, false, "Fehler in der Prüfsumme."},
        {"number 0", WebAnswer("0;4711;Camping Müller;srv.test;7050"), false, "Falsche Angabe"},
        {"other customer", WebAnswer("7;4712;Camping Müller;srv.test;7050"), false, "Falsche Angabe"},
        {"other company", WebAnswer("7;4711;Camping Meier;srv.test;7050"), false, "Falsche Angabe"},
        {"company in other case", WebAnswer("7;4711;CAMPING MÜLLER;srv.test;7050"), true, ""},
        {"address of 90 characters", longAddress, true, ""},
    };
    ASSERT_LT(tooShort.size(), starter::kWebAnswerMin);  // a short coded text alone is refused too
    // Each case gets a fresh record, so an address taken by an accepted case cannot make a later
    // refused case look untouched.
    for (const Case& c : cases) {
        ZugangsdatenRec rec = Customer(4711, "Camping Müller");
        CStr1000 message;
        // The result says whether the address was taken; on success the message must stay empty.
        EXPECT_EQ(starter::EvaluateWebAnswer(rec, c.answer, message), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(message.Length(), 0) << c.what;
            // Only the long-address case expects other values: its address is cut to 80 characters
            // and its port is 9.
            if (std::string(c.what) == "address of 90 characters") {
                EXPECT_EQ(rec.ServerIP(), std::string(80, 'h'));
                EXPECT_EQ(rec.PortNr(), 9u);
            } else {
                EXPECT_EQ(rec.ServerIP(), "srv.test") << c.what;
                EXPECT_EQ(rec.PortNr(), 7050u) << c.what;
            }
        } else {
            // rfind with position 0 checks that the message starts with the common lead sentence;
            // the next check looks for the case's own part anywhere after it.
            EXPECT_EQ(std::string(message.GetText())
                          .rfind("Die automatische Ermittlung der Zugangsdaten ist "
                                 "fehlgeschlagen.",
                                 0),
                      0u)
                << c.what;
            EXPECT_NE(std::string(message.GetText()).find(c.messagePart), std::string::npos) << c.what;
            // A refused answer must change nothing in the record, so the address and port are
            // still the ones Customer set.
            EXPECT_EQ(rec.ServerIP(), "old.example") << c.what;
            EXPECT_EQ(rec.PortNr(), 1u) << c.what;
        }
    }
}

// ---- The road -----------------------------------------------------------------------------

struct ListedFile {
    // The name as the answer lists it, and the 64-bit last-write time stored in its ident.
    std::string name;
    uint64_t lastWrite;
};

// A login answer whose file list sits at the standard offsets.
std::vector<uint8_t> AnswerWithFiles(const std::vector<ListedFile>& files)
{
    using serverclient::LoginAnswer;
    // The buffer has LoginAnswer::kSize zero bytes. The count is a little-endian 16-bit value; the
    // idents follow each other FileIdent::kSize apart, with only their last-write time set. The
    // names are packed one after another from the names offset, e.g. "a.dll" and "b" at names+0
    // and names+6.
    std::vector<uint8_t> a(LoginAnswer::kSize);
    platform::StoreLE16(&a[LoginAnswer::kFileCount.offset], uint16_t(files.size()));
    size_t names = LoginAnswer::kStandardNamesOffset;
    for (size_t i = 0; i < files.size(); ++i) {
        uint8_t* ident = &a[LoginAnswer::kStandardIdentOffset + i * FileIdent::kSize];
        platform::StoreLE64(ident + FileIdent::kOffLastWriteTime, files[i].lastWrite);
        // Copying size()+1 bytes takes the terminating zero too, which is what separates one name
        // from the next.
        std::memcpy(&a[names], files[i].name.c_str(), files[i].name.size() + 1);
        names += files[i].name.size() + 1;
    }
    return a;
}

// Turns a file's modification time into the same 64-bit form the listed idents carry. A test can
// then list a file as equal to its local copy (not downloaded) or above it (downloaded).
uint64_t ExistingFileTimeOf(const std::string& hostPath)
{
    struct stat st;
    EXPECT_EQ(::stat(hostPath.c_str(), &st), 0);
    return platform::FileTimeFromTimespec(st.st_mtim);
}

// Every server and dialog call is replaced by a lambda that records into the members below. The
// flags and counters steer those lambdas, and tests set them before calling AnmeldedatenPruefen.
class CloudRoadTest : public StarterTest {
protected:
    void SetUp() override
    {
        StarterTest::SetUp();
        // The folder stands for drive L, so the "L:\\" paths in state_ and in the expected
        // download targets name files under local_.
        local_ = Folder("local");
        Set("DRIVE_L", local_);
        state_.localFolder.Assign("L:\\");
        state_.kvLokalIni.Assign("L:\\KVLokal.Ini");
        state_.cloud = 1;
        // The access data are global; clearing them here and in TearDown keeps one test's record
        // out of the next.
        GlobalZugangsdaten().Clear();

        starter::CloudCalls& c = calls_;
        // A failed lookup gives a message with the same lead sentence as a real one. A successful
        // lookup sets the address to lookedUp_ and the port to 7777, which tests compare against.
        c.webLookup = [this](ZugangsdatenRec& rec, CStr1000& msg) {
            ++lookups_;
            if (!lookupOk_) {
                msg.Assign("Die automatische Ermittlung der Zugangsdaten ist fehlgeschlagen. Test.");
                return false;
            }
            rec.SetServerIP(lookedUp_);
            rec.SetPortNr(7777);
            return true;
        };
        // The attempt is recorded before it is decided, so refused logins show up in logins_ too.
        // loginsRefused_ counts how many first attempts are refused, and success sets the server
        // identifier to 99.
        c.login = [this](ZugangsdatenRec& rec, uint8_t* answer) {
            logins_.push_back(std::string(rec.ServerIP()) + ":" + std::to_string(rec.PortNr()) +
                              " id=" + std::to_string(rec.StarterID()));
            if (loginsRefused_ > 0) {
                --loginsRefused_;
                return false;
            }
            rec.SetServerKennung(99);
            // answer_ always has LoginAnswer::kSize bytes, as AnswerWithFiles makes it.
            std::memcpy(answer, answer_.data(), answer_.size());
            return true;
        };
        // Each call is listed as "name -> local path". With writeDownloads_ set, the file's own
        // name is written as its contents into local + ".kvdl~", that file is added to the batch,
        // and the batch's pending count is recorded after each add.
        c.getFile = [this](const char* local, const char* name, serverclient::DownloadBatch& batch) {
            downloads_.push_back(std::string(name) + " -> " + local);
            if (writeDownloads_) {
                // As the download does: a checked temporary file waits in the batch.
                const std::string temp = std::string(local) + ".kvdl~";
                platform::FileHandle h =
                    platform::CreateFile(temp, platform::kFileWrite, 0, platform::kCreateAlways, platform::kAttrNormal);
                uint32_t n = 0;
                platform::WriteFile(h, name, uint32_t(std::strlen(name)), &n);
                platform::CloseFile(h);
                batch.Add(temp, local);
                pendingSeen_.push_back(batch.Pending());
            }
            return serverclient::GetFileResult::kDone;
        };
        c.logoff = [this] { ++logoffs_; };
        // When dialogEnters_ is false the dialog counts as cancelled. The entered record replaces
        // the whole one and carries no StarterID, so a later login's identifier must come from the
        // INI again.
        c.enterAccessData = [this](ZugangsdatenRec& rec) {
            ++dialogs_;
            if (!dialogEnters_)
                return false;
            // As the mask does: the record is built anew from the fields.
            ZugangsdatenRec entered;
            entered.SetServerLIZ(4711);
            entered.SetFirma("Camping Müller");
            entered.SetServerPW1("geheim");
            entered.SetIPManuell(1);
            entered.SetServerIP("by.hand");
            entered.SetPortNr(705);
            entered.SetPWSpeichern(1);
            entered.SetGueltig(1);
            entered.SetDialogBestaetigt(1);
            rec = entered;
            return true;
        };
        // By default the answer lists no files, so tests that leave answer_ alone download
        // nothing.
        answer_ = AnswerWithFiles({});
    }
    void TearDown() override
    {
        GlobalZugangsdaten().Clear();
        StarterTest::TearDown();
    }

    // Stored access data as a previous run would have left them.
    void Store(bool withPassword, bool autoLogon, bool byHand = false)
    {
        // Writes the coded record under Serverdaten, plus AutoLogon and StarterID. The record and
        // the key carry the same identifier, and byHand sets IPManuell, which skips the lookup.
        ZugangsdatenRec rec;
        rec.SetGueltig(1);
        rec.SetServerIP("stored.host");
        rec.SetPortNr(7050);
        rec.SetServerLIZ(4711);
        rec.SetFirma("Camping Müller");
        rec.SetServerPW1("geheim");
        rec.SetPWSpeichern(withPassword ? 1 : 0);
        rec.SetIPManuell(byHand ? 1 : 0);
        rec.SetStarterID(123456789012345ull);
        CStr1000 coded;
        ASSERT_TRUE(Server_ZugangsdatenSchreiben(rec, coded, true));
        kvtest::WriteFile(local_ + "/KVLokal.Ini", std::string("[Korvandi]\r\nServerdaten=") + coded.GetText() +
                                                       "\r\nAutoLogon=" + (autoLogon ? "1" : "0") +
                                                       "\r\nStarterID=123456789012345\r\n");
    }
    // Reads a key of the Korvandi section straight from the host path of the INI.
    std::string Ini(const char* key) { return platform::ReadProfileString("Korvandi", key, local_ + "/KVLokal.Ini"); }
    // Decodes the stored Serverdaten value into a fresh record, so tests can check what was
    // written.
    ZugangsdatenRec StoredRecord()
    {
        ZugangsdatenRec rec;
        Server_ZugangsdatenLesen(rec, Ini("Serverdaten").c_str());
        return rec;
    }

    std::string local_;
    StarterUpdate state_{nullptr};
    starter::CloudCalls calls_;
    std::vector<uint8_t> answer_;
    // The defaults: the lookup succeeds, no login is refused, the dialog is cancelled, and
    // downloads write nothing.
    bool lookupOk_ = true;
    std::string lookedUp_ = "looked.up";
    int loginsRefused_ = 0;
    bool dialogEnters_ = false;
    bool writeDownloads_ = false;
    std::vector<size_t> pendingSeen_;
    int lookups_ = 0, logoffs_ = 0, dialogs_ = 0;
    std::vector<std::string> logins_, downloads_;
};

TEST_F(CloudRoadTest, AutoLogonDownloadsTheFilesThatDifferAndTheLauncherIntoUpdate)
{
    Store(true, true);
    kvtest::WriteFile(local_ + "/same.ida", "same");
    kvtest::WriteFile(local_ + "/older.exe", "old");
    // same.ida is listed with its own time and is skipped. older.exe is listed above its local
    // time and missing.dll does not exist locally, so both are fetched. The launcher's name goes
    // into Update, and a backslashed subfolder name keeps its folder.
    answer_ = AnswerWithFiles({{"same.ida", ExistingFileTimeOf(local_ + "/same.ida")},
                               {"older.exe", ExistingFileTimeOf(local_ + "/older.exe") + 10'000'000},
                               {"missing.dll", 1},
                               {"KORVANDISTARTER.EXE", 1},
                               {"Logos\\logo.png", 1}});

    EXPECT_TRUE(state_.AnmeldedatenPruefen(calls_));
    EXPECT_EQ(dialogs_, 0);
    EXPECT_EQ(lookups_, 1);
    // The lookup runs first, and the only login uses the looked-up address with the identifier
    // read from the INI.
    EXPECT_EQ(logins_, (std::vector<std::string>{"looked.up:7777 id=123456789012345"}));
    EXPECT_EQ(downloads_, (std::vector<std::string>{"older.exe -> L:\\older.exe", "missing.dll -> L:\\missing.dll",
                                                    "KORVANDISTARTER.EXE -> L:\\Update\\KORVANDISTARTER.EXE",
                                                    "Logos\\logo.png -> L:\\Logos\\logo.png"}));
    EXPECT_TRUE(fs::is_directory(local_ + "/Update"));
    // A downloaded launcher file is what sets selfUpdate, next to the Update folder being made.
    EXPECT_EQ(state_.selfUpdate, 1);
    EXPECT_EQ(logoffs_, 1);

    // The looked-up address is stored; the server's identifier is not.
    const ZugangsdatenRec stored = StoredRecord();
    EXPECT_EQ(stored.ServerIP(), "looked.up");
    EXPECT_EQ(stored.PortNr(), 7777u);
    EXPECT_EQ(stored.ServerPW1(), "geheim");
    // The stored record keeps ServerKennung 0 even though the login set it to 99.
    EXPECT_EQ(stored.ServerKennung(), 0u);
    EXPECT_EQ(Ini("AutoLogon"), "1");
    struct stat st;
    ASSERT_EQ(::stat((local_ + "/KVLokal.Ini").c_str(), &st), 0);
    // The INI is written with no group or other permission bits.
    EXPECT_EQ(st.st_mode & 077, 0u);
    // The launch argument carries the whole record, the server's identifier too.
    auto arg = starter::CloudStartArgument();
    ASSERT_TRUE(arg);
    ZugangsdatenRec passed;
    ASSERT_TRUE(Server_ZugangsdatenLesen(passed, arg->c_str()));
    EXPECT_EQ(passed.ServerKennung(), 99u);
    EXPECT_EQ(passed.StarterID(), 123456789012345ull);
}

TEST_F(CloudRoadTest, ManualAddressSkipsTheLookup)
{
    // An address typed by hand is used as stored, so lookups_ stays 0.
    Store(true, true, true);
    EXPECT_TRUE(state_.AnmeldedatenPruefen(calls_));
    EXPECT_EQ(lookups_, 0);
    EXPECT_EQ(logins_, (std::vector<std::string>{"stored.host:7050 id=123456789012345"}));
}

TEST_F(CloudRoadTest, RefusedLoginShowsTheDialogAndItsCancelEndsWithoutStoring)
{
    Store(true, true);
    const std::string before = kvtest::ReadFile(local_ + "/KVLokal.Ini");
    loginsRefused_ = 1;
    // The one refused login leads to the dialog; its cancel ends the road with false, clears the
    // automatic logon, still logs off once, and leaves the INI byte for byte as it was.
    EXPECT_FALSE(state_.AnmeldedatenPruefen(calls_));
    EXPECT_EQ(logins_.size(), 1u);
    EXPECT_EQ(dialogs_, 1);
    EXPECT_EQ(GlobalZugangsdaten().AutoLogin(), 0);
    EXPECT_TRUE(downloads_.empty());
    EXPECT_EQ(logoffs_, 1);
    EXPECT_EQ(kvtest::ReadFile(local_ + "/KVLokal.Ini"), before);
}

TEST_F(CloudRoadTest, FailedLookupShowsItsMessageThenTheDialog)
{
    Store(true, true);
    lookupOk_ = false;
    ScriptedBoxes boxes;
    // The box must show the lookup's message exactly once, and no login follows.
    boxes.ExpectContaining("fehlgeschlagen. Test.", 1);
    EXPECT_FALSE(state_.AnmeldedatenPruefen(calls_));
    EXPECT_TRUE(logins_.empty());
    EXPECT_EQ(dialogs_, 1);
}

// A looked-up address longer than the access data carry (30 characters)
// could be logged in with, but neither stored nor handed to the main program:
// a box says so before the login, and the dialog follows. The box names the
// address as looked up (there was none typed), and the automatic logon stays
// as it was: nothing the user chose was at fault.
TEST_F(CloudRoadTest, LookedUpAddressTooLongForTheAccessDataIsRefusedBeforeTheLogin)
{
    Store(true, true);
    const std::string before = kvtest::ReadFile(local_ + "/KVLokal.Ini");
    lookedUp_ = std::string(31, 'a');
    ScriptedBoxes boxes;
    boxes.Expect("Die automatisch ermittelte Server-Adresse '" + lookedUp_ +
                     "' ist länger als 30 Zeichen. Die Zugangsdaten können so nicht gespeichert und an Korvandi "
                     "übergeben werden.",
                 1);
    EXPECT_FALSE(state_.AnmeldedatenPruefen(calls_));
    EXPECT_TRUE(logins_.empty());
    EXPECT_EQ(dialogs_, 1);
    // The automatic logon stays 1 here, unlike after a refused login.
    EXPECT_EQ(GlobalZugangsdaten().AutoLogin(), 1);
    EXPECT_EQ(kvtest::ReadFile(local_ + "/KVLokal.Ini"), before);

    // 30 characters are carried.
    lookedUp_ = std::string(30, 'a');
    // Store rewrites the INI before the second run with the 30-character address.
    Store(true, true);
    EXPECT_TRUE(state_.AnmeldedatenPruefen(calls_));
    EXPECT_EQ(logins_, (std::vector<std::string>{lookedUp_ + ":7777 id=123456789012345"}));
    EXPECT_EQ(StoredRecord().ServerIP(), lookedUp_);
}

TEST_F(CloudRoadTest, EnteredDataAfterARefusalLogInAndKeepTheInstallationsIdentifier)
{
    Store(true, true);
    loginsRefused_ = 1;
    dialogEnters_ = true;
    // The first login (the looked-up address) is refused, the dialog enters "by.hand:705", and the
    // second login uses that with the INI's identifier.
    EXPECT_TRUE(state_.AnmeldedatenPruefen(calls_));
    // The dialog's record has no identifier; the one of "KVLokal.Ini" is read again.
    EXPECT_EQ(logins_,
              (std::vector<std::string>{"looked.up:7777 id=123456789012345", "by.hand:705 id=123456789012345"}));
    EXPECT_EQ(Ini("StarterID"), "123456789012345");
    // The record entered in the dialog sets no automatic logon, so AutoLogon is stored as "0"
    // though Store wrote 1.
    EXPECT_EQ(Ini("AutoLogon"), "0");
    EXPECT_EQ(StoredRecord().ServerIP(), "by.hand");
}

TEST_F(CloudRoadTest, DataToCompleteShowTheDialogEvenWithAutoLogon)
{
    struct Case {
        const char* what;
        bool withPassword;
        bool autoLogon;
        bool stored;
    } cases[] = {
        {"password not stored", false, true, true},
        {"auto logon off", true, false, true},
        {"first start", false, false, false},
    };
    // Each case removes the INI and clears the global record, so one case's data cannot satisfy
    // the next.
    for (const Case& c : cases) {
        dialogs_ = 0;
        logins_.clear();
        fs::remove(local_ + "/KVLokal.Ini");
        if (c.stored)
            Store(c.withPassword, c.autoLogon);
        GlobalZugangsdaten().Clear();
        // Without a stored password, with the automatic logon off, or with no INI at all, the
        // dialog is shown once and its cancel ends the road before any login.
        EXPECT_FALSE(state_.AnmeldedatenPruefen(calls_)) << c.what;
        EXPECT_EQ(dialogs_, 1) << c.what;
        EXPECT_TRUE(logins_.empty()) << c.what;
    }
}

TEST_F(CloudRoadTest, UnchangedRecordIsNotWrittenAgain)
{
    Store(true, true, true);
    // The login leaves the record as it is.
    calls_.login = [](ZugangsdatenRec&, uint8_t*) { return true; };
    const std::string before = kvtest::ReadFile(local_ + "/KVLokal.Ini");
    EXPECT_TRUE(state_.AnmeldedatenPruefen(calls_));
    EXPECT_EQ(kvtest::ReadFile(local_ + "/KVLokal.Ini"), before);
}

TEST_F(CloudRoadTest, StoringIntoAnUnwritableFolderEndsBadlyAfterTheDownloads)
{
    Store(true, true);
    answer_ = AnswerWithFiles({{"new.dll", 1}});
    // The INI's place is taken by a folder, so it cannot be replaced.
    state_.kvLokalIni.Assign("L:\\sub\\KVLokal.Ini");
    // A folder takes the INI's path and holds a file, so writing the INI there fails.
    Folder("local/sub/KVLokal.Ini");
    fs::copy_file(local_ + "/KVLokal.Ini", local_ + "/sub/KVLokal.Ini/x");
    calls_.login = [this](ZugangsdatenRec& rec, uint8_t* answer) {
        rec.SetGueltig(1);
        rec.SetServerIP("by.hand");
        rec.SetPortNr(1);
        rec.SetServerLIZ(1);
        rec.SetServerPW1("x");
        rec.SetServerKennung(5);
        std::memcpy(answer, answer_.data(), answer_.size());
        return true;
    };
    calls_.enterAccessData = [](ZugangsdatenRec& rec) {
        rec.SetServerIP("by.hand");
        rec.SetPortNr(1);
        rec.SetServerLIZ(1);
        rec.SetServerPW1("x");
        rec.SetIPManuell(1);
        return true;
    };
    ScriptedBoxes boxes;
    boxes.ExpectContaining(
        "Die lokale Installation konnte nicht abgeschlossen werden.\n\nDie Datei 'L:\\sub\\KVLokal.Ini' konnte "
        "nicht beschrieben werden. \n\nGrund: ",
        1);
    // The download happens before the failing write, so new.dll is fetched and the road still ends
    // with false and the box.
    EXPECT_FALSE(state_.AnmeldedatenPruefen(calls_));
    EXPECT_EQ(downloads_, (std::vector<std::string>{"new.dll -> L:\\new.dll"}));
}

TEST_F(CloudRoadTest, StarterIdIsMadeOnceAndWrittenInDecimalAfterTheLogin)
{
    bool made = false;
    // Making an identifier returns a nonzero number and sets made, but writes no INI yet.
    EXPECT_NE(starter::ReadOrMakeStarterID("L:\\KVLokal.Ini", made), 0u);
    EXPECT_TRUE(made);
    EXPECT_FALSE(fs::exists(local_ + "/KVLokal.Ini"));

    // A first start that logs in stores the identifier it sent.
    dialogEnters_ = true;
    EXPECT_TRUE(state_.AnmeldedatenPruefen(calls_));
    ASSERT_EQ(logins_.size(), 1u);
    const std::string id = Ini("StarterID");
    EXPECT_NE(id, "");
    EXPECT_EQ(logins_[0], "by.hand:705 id=" + id);
    // Once stored in decimal, the same number is read back and made stays false.
    EXPECT_EQ(starter::ReadOrMakeStarterID("L:\\KVLokal.Ini", made), std::stoull(id));
    EXPECT_FALSE(made);
    EXPECT_EQ(StoredRecord().StarterID(), std::stoull(id));
}

TEST_F(CloudRoadTest, CancelAfterAFailedLoginLeavesTheIniAsItWas)
{
    struct Case {
        const char* what;
        bool stored;
    } cases[] = {{"first start", false}, {"stored data", true}};
    // Each case starts without an INI (or with a freshly stored one) and resets the counters, so
    // both cases see exactly one refused login.
    for (const Case& c : cases) {
        fs::remove(local_ + "/KVLokal.Ini");
        if (c.stored)
            Store(true, true, true);
        const bool existed = fs::exists(local_ + "/KVLokal.Ini");
        const std::string before = existed ? kvtest::ReadFile(local_ + "/KVLokal.Ini") : "";
        GlobalZugangsdaten().Clear();
        logins_.clear();
        loginsRefused_ = 1;
        dialogs_ = 0;
        // The stored data are refused, or a first start enters data that are
        // refused; then the dialog is cancelled.
        calls_.enterAccessData = [this, stored = c.stored](ZugangsdatenRec& rec) {
            ++dialogs_;
            // With stored data the first dialog cancels. On a first start, the first dialog enters
            // data whose login is refused, and the second dialog cancels.
            if (stored || dialogs_ > 1)
                return false;
            rec.SetServerIP("by.hand");
            rec.SetPortNr(705);
            rec.SetServerLIZ(4711);
            rec.SetServerPW1("geheim");
            rec.SetIPManuell(1);
            return true;
        };
        EXPECT_FALSE(state_.AnmeldedatenPruefen(calls_)) << c.what;
        EXPECT_EQ(logins_.size(), 1u) << c.what;
        // Whether the INI existed before decides what is checked: it must still be missing, or
        // unchanged byte for byte, and no file named with "kvtmp" may be left in the folder.
        EXPECT_EQ(fs::exists(local_ + "/KVLokal.Ini"), existed) << c.what;
        if (existed) {
            EXPECT_EQ(kvtest::ReadFile(local_ + "/KVLokal.Ini"), before) << c.what;
        }
        for (const auto& e : fs::directory_iterator(local_))
            EXPECT_EQ(e.path().filename().string().find("kvtmp"), std::string::npos) << e.path();
    }
}

TEST_F(CloudRoadTest, DownloadsReplaceTheirFilesTogetherAfterTheLast)
{
    Store(true, true, true);
    kvtest::WriteFile(local_ + "/older.exe", "old");
    answer_ = AnswerWithFiles({{"older.exe", ExistingFileTimeOf(local_ + "/older.exe") + 10'000'000},
                               {"missing.dll", 1},
                               {"KORVANDISTARTER.EXE", 1}});
    // With writes on, each fake download leaves a temporary file in the batch.
    writeDownloads_ = true;

    EXPECT_TRUE(state_.AnmeldedatenPruefen(calls_));
    // Each download waited in the one batch until the last was done, then all
    // three were renamed into place and no temporary file is left.
    EXPECT_EQ(pendingSeen_, (std::vector<size_t>{1, 2, 3}));
    // Each file's contents are its own name, as the fake download wrote them, so each rename can
    // be checked against its target.
    EXPECT_EQ(kvtest::ReadFile(local_ + "/older.exe"), "older.exe");
    EXPECT_EQ(kvtest::ReadFile(local_ + "/missing.dll"), "missing.dll");
    EXPECT_EQ(kvtest::ReadFile(local_ + "/Update/KORVANDISTARTER.EXE"), "KORVANDISTARTER.EXE");
    for (const auto& folder : {local_, local_ + "/Update"})
        for (const auto& e : fs::directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().find('~'), std::string::npos) << e.path();
}

TEST_F(CloudRoadTest, AReadableIniIsNarrowedWhenItsAccessDataAreRead)
{
    // No password stored: the dialog is shown and cancelled, so the road ends
    // without writing the file; reading the access data alone narrows it.
    Store(false, true);
    ::chmod((local_ + "/KVLokal.Ini").c_str(), 0644);
    const std::string before = kvtest::ReadFile(local_ + "/KVLokal.Ini");

    // The dialog is cancelled, so the road ends without writing the INI; yet the mode becomes 0600
    // while the contents stay as they were.
    EXPECT_FALSE(state_.AnmeldedatenPruefen(calls_));
    EXPECT_EQ(dialogs_, 1);
    struct stat st;
    ASSERT_EQ(::stat((local_ + "/KVLokal.Ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(kvtest::ReadFile(local_ + "/KVLokal.Ini"), before);
}

TEST_F(CloudRoadTest, AnIniWithoutAccessDataKeepsItsPermissions)
{
    kvtest::WriteFile(local_ + "/KVLokal.Ini", "[Korvandi]\r\nAutoLogon=0\r\n");
    ::chmod((local_ + "/KVLokal.Ini").c_str(), 0644);
    // An INI without Serverdaten is read but keeps its 0644 permissions.
    EXPECT_FALSE(state_.AnmeldedatenPruefen(calls_));
    struct stat st;
    ASSERT_EQ(::stat((local_ + "/KVLokal.Ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(CloudRoadTest, AnExistingReadableIniBecomesPrivate)
{
    kvtest::WriteFile(local_ + "/KVLokal.Ini", "[Korvandi]\r\n");
    ::chmod((local_ + "/KVLokal.Ini").c_str(), 0644);
    // Called directly, making the INI private narrows it to 0600 and keeps its text.
    ASSERT_TRUE(starter::MakeIniPrivate("L:\\KVLokal.Ini"));
    struct stat st;
    ASSERT_EQ(::stat((local_ + "/KVLokal.Ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(kvtest::ReadFile(local_ + "/KVLokal.Ini"), "[Korvandi]\r\n");
}

// The server client's boxes during the road's login: what says Korvandi must be
// closed says instead that the dialog follows; every other text stays.
TEST(LoginBoxText, SaysWhatFollowsTheLoginInsteadOfTheEndOfKorvandi)
{
    // The replacement texts the login boxes must show instead of the closing sentence and the
    // closing question.
    const std::string ends = kLoginEndsText;
    const std::string question = kLoginEndsQuestionText;
    const struct {
        const char* why;
        std::string in, out;
    } cases[] = {
        {"the end of a failed resume", "Fehler: x\n\nKorvandi muß geschlossen werden.", "Fehler: x\n\n" + ends},
        {"the sentence in the middle", "zu kurzer Länge empfangen. Korvandi muß geschlossen werden. SizeInhalt=5",
         "zu kurzer Länge empfangen. " + ends + " SizeInhalt=5"},
        {"the question of a failed connect", "Noch einmal versuchen ? (Sonst muß Korvandi geschlossen werden)",
         "Noch einmal versuchen ? " + question},
        {"both, twice", "Korvandi muß geschlossen werden.Korvandi muß geschlossen werden.", ends + ends},
        {"another box", "Achtung: Es wurde keine Rechnernummer angegeben.",
         "Achtung: Es wurde keine Rechnernummer angegeben."},
        {"an end of another program", "Korvandi muß geschlossen werden", "Korvandi muß geschlossen werden"},
    };
    // Only the full closing sentence with its full stop, or the bracketed question, is replaced;
    // the same words without the full stop stay unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(LoginBoxText(c.in), c.out) << c.why;
}

}  // namespace
