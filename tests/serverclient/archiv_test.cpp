// Archive documents against the test server: header, unmasking, expansion, the
// comparisons against the header and the document record, and a damaged header.
#include "serverclient/download/archiv.h"
#include "base/checksum/checksum.h"
#include "base/folders/folders.h"
#include "login_fixture.h"
#include "ui/boxes/message_box.h"

#include <cstring>
#include <filesystem>

using namespace logintest;
using wirepeer::TestServer;

namespace {

class ArchivTest : public LoginTest {
protected:
    void StartServer(std::vector<std::string> knobs)
    {
        inhalt.resize(150'000);
        for (size_t i = 0; i < inhalt.size(); ++i)
            inhalt[i] = uint8_t((i * 31) ^ (i >> 7));
        WriteAll(archiv / "SRVDAT_00000042.KVDOK", inhalt);
        knobs.push_back("--archive=" + archiv.str());
        knobs.push_back("--block-size=40000");
        server = std::make_unique<TestServer>(knobs);
        PointAt(server->port());
        ASSERT_TRUE(LogIn());
    }
    // A fetch of document 42 while the record does not know the stored length yet:
    // the file arrives, with a notice; `dok` learns the stored form.
    ArchiveResult FirstFetch(ArchiveDocument& dok, const std::string& pfad, uint8_t& headerInfo, uint64_t info[3])
    {
        ScriptedBoxes boxes;
        boxes.ExpectContaining("komprimierte Länge im Vergleich zu den im Dokument gespeicherten", ui::IDOK);
        return Server_ArchivGetFile("SRVDAT_00000042.KVDOK", 42, dok, headerInfo, info, pfad.c_str());
    }
    kvtest::TempDir archiv, local;
    std::string ziel = local / "SRVDAT_00000042_Plan.pdf";
    Bytes inhalt;
    std::unique_ptr<TestServer> server;
};

TEST_F(ArchivTest, DocumentIsFetchedAndTheRecordLearnsItsChecksums)
{
    StartServer({});
    ArchiveDocument dok;
    dok.laengeUnkompr = uint32_t(inhalt.size());
    uint8_t headerInfo = 0;
    uint64_t info[3] = {};
    ASSERT_EQ(FirstFetch(dok, ziel, headerInfo, info), ArchiveResult::kWarning);
    EXPECT_EQ(ReadAll(ziel), inhalt);
    EXPECT_EQ(headerInfo, 1);
    EXPECT_EQ(info[0], 42u);
    EXPECT_EQ(info[1], inhalt.size());
    EXPECT_EQ(dok.pruefsummenFlag, 1);
    EXPECT_EQ(dok.laengeKompr, info[2]);
    // With the record now complete the same document is consistent.
    std::filesystem::remove(ziel);
    ScriptedBoxes boxes;
    EXPECT_EQ(Server_ArchivGetFile("SRVDAT_00000042.KVDOK", 42, dok, headerInfo, info, ziel.c_str()),
              ArchiveResult::kDone);
    EXPECT_EQ(ReadAll(ziel), inhalt);
}

TEST_F(ArchivTest, DamagedHeaderFailsAndLeavesNoFile)
{
    StartServer({"--bad-header=SRVDAT_00000042.KVDOK"});
    ArchiveDocument dok;
    uint8_t headerInfo = 0;
    uint64_t info[3] = {};
    ScriptedBoxes boxes;
    boxes.ExpectContaining(
        "Dokumenten-Nr. (DokID): 42\n\nDie vom Korvandi-Datenbankserver übertragene Datei hat eine "
        "ungültige Struktur (CRC-Prüfsumme).",
        ui::IDOK);
    EXPECT_EQ(Server_ArchivGetFile("SRVDAT_00000042.KVDOK", 42, dok, headerInfo, info, ziel.c_str()),
              ArchiveResult::kFailed);
    EXPECT_TRUE(std::filesystem::is_empty(local.path()));
}

// The document cache: the table's record says what the local copy must be; the
// copy is fetched when it is missing or differs, and once per run at most.
class DateipoolTest : public ArchivTest {
protected:
    // Starts the server with `knobs` and installs the table with the document's
    // record; with a healthy server the record also learns the archive's stored form.
    void Ready(const std::vector<std::string>& knobs)
    {
        StartServer(knobs);
        std::filesystem::create_directories(driveC / "KV");
        base::SetFolderEntry(base::kFolderProgram, 'C', "\\KV\\");
        Dateipool_Init();
        // The record as the table holds it after an earlier delivery of the document.
        const std::string probe = local / "probe";
        WriteAll(probe, inhalt);
        FileIdent ident;
        ASSERT_TRUE(GetFileIdent(probe, ident, 0, 0));
        CacheDocument& rec = Record();
        rec = CacheDocument{};
        rec.dokId = 42;
        rec.crc64_1 = ident.Crc64_1();
        rec.crc64_2 = ident.Crc64_2();
        rec.byteSumme = ident.ByteSumme();
        rec.size = uint32_t(inhalt.size());
        std::strcpy(rec.dateiname, "Plan");
        std::strcpy(rec.extension, "pdf");
        // The archive's stored form, as a first fetch learns it.
        if (knobs.empty())
            LearnArchive(probe);
        CacheTable t;
        t.lesen = [](uint32_t dokId, CacheDocument& out, uint64_t) {
            if (dokId != Record().dokId)
                return false;
            out = Record();
            return true;
        };
        SetCacheTable(t);
    }
    void LearnArchive(const std::string& probe)
    {
        CacheDocument& rec = Record();
        ArchiveDocument dok;
        dok.laengeUnkompr = rec.size;
        uint8_t headerInfo = 0;
        uint64_t info[3] = {};
        ASSERT_EQ(FirstFetch(dok, probe, headerInfo, info), ArchiveResult::kWarning);
        rec.archivFlag = dok.pruefsummenFlag;
        rec.archivCrc1 = dok.crc1;
        rec.archivCrc2 = dok.crc2;
        rec.laengeKompr = dok.laengeKompr;
    }
    void TearDown() override
    {
        SetCacheTable(CacheTable{});
        base::SetFolderEntry(base::kFolderProgram, 0, "");
        ArchivTest::TearDown();
    }
    static CacheDocument& Record()
    {
        static CacheDocument rec;
        return rec;
    }
    size_t Fetches()
    {
        size_t n = 0;
        for (const std::string& l : server->Lines())
            n += l.rfind("ARCHIVE SRVDAT_00000042.KVDOK", 0) == 0;
        return n;
    }
    const std::string copy = driveC / "KV/SRVDAT/SRVDAT_00000042_Plan.pdf";
};

TEST_F(DateipoolTest, CopyIsFetchedWhenMissingOrChangedAndOncePerRun)
{
    Ready({});
    ScriptedBoxes boxes;
    const size_t before = Fetches();
    CStr200 pfad;
    ASSERT_TRUE(Server_HoleDateipoolDatei(42, pfad, 0));
    EXPECT_STREQ(pfad.GetText(), "C:\\KV\\SRVDAT\\SRVDAT_00000042_Plan.pdf");
    EXPECT_EQ(ReadAll(copy), inhalt);
    EXPECT_EQ(Fetches(), before + 1);

    // Confirmed in this run: not even looked at again.
    WriteAll(copy, Bytes{'x'});
    ASSERT_TRUE(Server_HoleDateipoolDatei(42, pfad, 0));
    EXPECT_EQ(ReadAll(copy), Bytes{'x'});
    EXPECT_EQ(Fetches(), before + 1);

    // A new run finds the changed copy and fetches it again.
    Dateipool_Init();
    ASSERT_TRUE(Server_HoleDateipoolDatei(42, pfad, 0));
    EXPECT_EQ(ReadAll(copy), inhalt);
    EXPECT_EQ(Fetches(), before + 2);

    // A copy that matches the record is used as it is.
    Dateipool_Init();
    ASSERT_TRUE(Server_HoleDateipoolDatei(42, pfad, 0));
    EXPECT_EQ(Fetches(), before + 2);
}

TEST_F(DateipoolTest, ConfirmedListGrowsBeyondItsFirstBlock)
{
    Ready({});
    // 25 documents whose local copies match their records: no fetch at all.
    SetCacheTable(CacheTable{[](uint32_t dokId, CacheDocument& out, uint64_t) {
        if (dokId < 100 || dokId >= 125)
            return false;
        out = Record();
        out.dokId = dokId;
        return true;
    }});
    std::filesystem::create_directories(driveC / "KV/SRVDAT");
    const auto kopie = [&](uint32_t n) {
        return driveC / ("KV/SRVDAT/SRVDAT_00000" + std::to_string(n) + "_Plan.pdf");
    };
    for (uint32_t n = 100; n < 125; ++n)
        WriteAll(kopie(n), inhalt);
    ScriptedBoxes boxes;
    const size_t before = Fetches();
    CStr200 pfad;
    for (uint32_t n = 100; n < 125; ++n)
        ASSERT_TRUE(Server_HoleDateipoolDatei(n, pfad, 0)) << n;
    // Every one is remembered: changed copies are not looked at again in this run
    // (a forgotten one would be fetched, and the server has none of them).
    for (uint32_t n = 100; n < 125; ++n) {
        WriteAll(kopie(n), Bytes{'x'});
        EXPECT_TRUE(Server_HoleDateipoolDatei(n, pfad, 0)) << n;
    }
    EXPECT_EQ(Fetches(), before);
}

TEST_F(DateipoolTest, UnknownOrZeroNumberGivesNoPath)
{
    Ready({});
    ScriptedBoxes boxes;
    CStr200 pfad("alt");
    EXPECT_FALSE(Server_HoleDateipoolDatei(0, pfad, 0));
    EXPECT_EQ(pfad.Length(), 0);
    pfad.Assign("alt");
    EXPECT_FALSE(Server_HoleDateipoolDatei(7, pfad, 0));
    EXPECT_EQ(pfad.Length(), 0);
    EXPECT_FALSE(std::filesystem::exists(driveC / "KV/SRVDAT"));
}

TEST_F(DateipoolTest, PathBeyondTheOutputsCapacityIsRefused)
{
    Ready({});
    // 200 characters of name make the whole path longer than 200.
    std::memset(Record().dateiname, 'n', 200);
    Record().dateiname[200] = 0;
    ScriptedBoxes boxes;
    CStr200 pfad;
    EXPECT_FALSE(Server_HoleDateipoolDatei(42, pfad, 0));
    EXPECT_EQ(pfad.Length(), 0);
    EXPECT_FALSE(std::filesystem::exists(driveC / "KV/SRVDAT"));
}

TEST_F(DateipoolTest, FailedFetchGivesNoPathAndNoCopy)
{
    Ready({"--bad-header=SRVDAT_00000042.KVDOK"});
    ScriptedBoxes boxes;
    boxes.ExpectContaining("ungültige Struktur (CRC-Prüfsumme)", ui::IDOK);
    CStr200 pfad;
    EXPECT_FALSE(Server_HoleDateipoolDatei(42, pfad, 0));
    EXPECT_EQ(pfad.Length(), 0);
    EXPECT_FALSE(std::filesystem::exists(copy));
}

TEST(ArchivNamen, DocumentCacheNamesTheCopyAndTheArchiveFile)
{
    CacheDocument rec;
    rec.dokId = 42;
    rec.size = 150000;
    std::strcpy(rec.dateiname, "Plan");
    std::strcpy(rec.extension, "pdf");
    EXPECT_EQ(CacheArchiveName(42), "SRVDAT_00000042.KVDOK");
    EXPECT_EQ(CacheLocalPath("C:\\KV", rec), "C:\\KV\\SRVDAT\\SRVDAT_00000042_Plan.pdf");
    rec.zaehler = 2;
    EXPECT_EQ(CacheLocalPath("C:\\KV\\", rec), "C:\\KV\\SRVDAT\\SRVDAT_00000042_Plan+3.pdf");
}

}  // namespace
