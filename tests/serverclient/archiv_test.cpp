// Archive documents against the test server: header, unmasking, expansion, the
// comparisons against the header and the document record, and a damaged header.
#include "login_fixture.h"
#include "serverclient/archiv.h"
#include "ui/message_box.h"

#include <filesystem>

using namespace logintest;
using wirepeer::TestServer;

namespace {

class ArchivTest : public LoginTest {
protected:
    void Starten(std::vector<std::string> knobs)
    {
        inhalt.resize(150'000);
        for (size_t i = 0; i < inhalt.size(); ++i)
            inhalt[i] = uint8_t((i * 31) ^ (i >> 7));
        WriteAll(archiv / "SRVDAT_00000042.KVDOK", inhalt);
        knobs.push_back("--archive=" + archiv.str());
        knobs.push_back("--block-size=40000");
        server = std::make_unique<TestServer>(knobs);
        Ziel(server->port());
        ASSERT_TRUE(Anmelden());
    }
    kvtest::TempDir archiv, local;
    std::string ziel = local / "SRVDAT_00000042_Plan.pdf";
    Bytes inhalt;
    std::unique_ptr<TestServer> server;
};

TEST_F(ArchivTest, DocumentIsFetchedAndTheRecordLearnsItsChecksums)
{
    Starten({});
    ArchivDokument dok;
    dok.laengeUnkompr = uint32_t(inhalt.size());
    uint8_t headerInfo = 0;
    uint64_t info[3] = {};
    {
        // The record does not know the stored length yet: fetched, with a notice.
        ScriptedBoxes boxes;
        boxes.ExpectContaining("komprimierte Länge im Vergleich zu den im Dokument gespeicherten", ui::IDOK);
        ASSERT_EQ(Server_ArchivGetFile("SRVDAT_00000042.KVDOK", 42, dok, headerInfo, info, ziel.c_str()),
                  kArchivWarnung);
    }
    EXPECT_EQ(ReadAll(ziel), inhalt);
    EXPECT_EQ(headerInfo, 1);
    EXPECT_EQ(info[0], 42u);
    EXPECT_EQ(info[1], inhalt.size());
    EXPECT_EQ(dok.pruefsummenFlag, 1);
    EXPECT_EQ(dok.laengeKompr, info[2]);
    // With the record now complete the same document is consistent.
    std::filesystem::remove(ziel);
    ScriptedBoxes boxes;
    EXPECT_EQ(Server_ArchivGetFile("SRVDAT_00000042.KVDOK", 42, dok, headerInfo, info, ziel.c_str()), kArchivOk);
    EXPECT_EQ(ReadAll(ziel), inhalt);
}

TEST_F(ArchivTest, DamagedHeaderFailsAndLeavesNoFile)
{
    Starten({"--bad-header=SRVDAT_00000042.KVDOK"});
    ArchivDokument dok;
    uint8_t headerInfo = 0;
    uint64_t info[3] = {};
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Dokumenten-Nr. (DokID): 42\n\nDie vom Korvandi-Datenbankserver übertragene Datei hat eine "
                           "ungültige Struktur (CRC-Prüfsumme).",
                           ui::IDOK);
    EXPECT_EQ(Server_ArchivGetFile("SRVDAT_00000042.KVDOK", 42, dok, headerInfo, info, ziel.c_str()), kArchivFehler);
    EXPECT_TRUE(std::filesystem::is_empty(local.path()));
}

TEST(ArchivNamen, DocumentCacheNamesTheCopyAndTheArchiveFile)
{
    DateipoolDokument rec;
    rec.dokId = 42;
    rec.size = 150000;
    std::strcpy(rec.dateiname, "Plan");
    std::strcpy(rec.extension, "pdf");
    EXPECT_EQ(Dateipool_ArchivName(42), "SRVDAT_00000042.KVDOK");
    EXPECT_EQ(Dateipool_LokalerPfad("C:\\KV", rec), "C:\\KV\\SRVDAT\\SRVDAT_00000042_Plan.pdf");
    rec.zaehler = 2;
    EXPECT_EQ(Dateipool_LokalerPfad("C:\\KV\\", rec), "C:\\KV\\SRVDAT\\SRVDAT_00000042_Plan+3.pdf");
}

}  // namespace
