// Print-server documents printed through the print manager's page loop into a
// PDF file and read back with pdftotext.
#include <gtest/gtest.h>

#include <string>

#include "printing/druck/druck.h"
#include "printing/server/druckserver.h"
#include "support/tempdir.h"
#include "ui/print/pdf_tools.h"

namespace {

class ListServer : public MU_CDruckServer {
public:
    void BuildDocument(uint16_t) override
    {
        NewPage("Preisliste");
        BeginRow(0);
        AddColumn(60, 0);
        AddColumn(40, 1);
        CurrentLine()->cells[0].SetBorder(1);
        PutText("Artikel\tSeite &s von &z");
        PutText("Preis");
        AddRule(1, 0);
        BeginRow(1);
        AddColumn(60, 0);
        AddColumn(40, 1);
        CurrentLine()->cells[0].SetBorder(1);
        for (int i = 1; i <= 120; ++i) {
            PageBreakIfNeeded();
            PutText("Stellplatz " + std::to_string(i));
            PutText(std::to_string(i * 3) + ",50");
        }
        AddBottomRule(false);
    }
};

// Prints the server's document of a job into a PDF file; the page count.
int PrintToPdf(MU_CDruckServer& server, uint16_t jobNumber, const std::string& pdf)
{
    CDruck druck;
    printing::InstallDruckServer(druck, &server);
    server.m_job = jobNumber;
    for (auto& f : server.m_fonts)
        f.height = -35;
    server.m_fonts[9].height = -50;
    server.m_lineHeight = 50;
    server.m_topOffset[0] = 100;
    auto device = ui::OpenPdfDevice(pdf, ui::PageSetup());
    CPrintInfo info;
    druck.OnBeginPrinting(*device, info);
    const bool ended = druck.RunPageLoop(nullptr, *device, info, nullptr);
    MU_CDruckServer::SetCurrent(nullptr);
    return ended ? static_cast<int>(info.GetMaxPage()) : -1;
}

}  // namespace

TEST(DruckServerPdf, ATableDocumentPrintsItsPagesWithTheirNumbers)
{
    printing::ResetServerEinstellungen();
    kvtest::TempDir dir;
    const std::string pdf = dir / "liste.pdf";
    ListServer server;
    const int pages = PrintToPdf(server, 1, pdf);
    ASSERT_GE(pages, 2);
    EXPECT_EQ(kvtest::PdfPages(pdf), pages);
    if (!kvtest::HavePdfTools())
        GTEST_SKIP() << "no pdftotext: the text is not read back";
    const std::string text = kvtest::PdfText(pdf);
    EXPECT_NE(text.find("Preisliste"), std::string::npos);
    EXPECT_NE(text.find("Stellplatz 1 "), std::string::npos) << text.substr(0, 2000);
    EXPECT_NE(text.find("Stellplatz 120"), std::string::npos);
    EXPECT_NE(text.find("360,50"), std::string::npos);
    EXPECT_NE(text.find("Seite 1 von " + std::to_string(pages)), std::string::npos) << text.substr(0, 2000);
    // The head is repeated on the last page with its number.
    const std::string last = "Seite " + std::to_string(pages) + " von " + std::to_string(pages);
    EXPECT_NE(text.find(last), std::string::npos);
    EXPECT_LT(text.find("Artikel", text.find(last) - 200), text.find("Stellplatz 120"));
}

TEST(DruckServerPdf, TheHexDumpJobPrintsTheBytesOfItsFile)
{
    printing::ResetServerEinstellungen();
    kvtest::TempDir dir;
    const std::string pdf = dir / "dump.pdf";
    const std::string data = "Hallo Welt, hier ist der Inhalt.\n";
    auto& s = printing::ServerEinstellungen();
    s.hexData = reinterpret_cast<const uint8_t*>(data.data());
    s.hexLength = static_cast<int32_t>(data.size());
    s.hexFileName = "probe.bin";
    MU_CDruckServer server;
    EXPECT_EQ(PrintToPdf(server, 200, pdf), 1);
    printing::ResetServerEinstellungen();
    if (!kvtest::HavePdfTools())
        GTEST_SKIP() << "no pdftotext: the text is not read back";
    // pdftotext gives runs of blanks as one.
    const std::string text = kvtest::PdfText(pdf);
    EXPECT_NE(text.find("Hex-Dump der Datei: probe.bin"), std::string::npos) << text;
    EXPECT_NE(text.find("Seite 1"), std::string::npos);
    EXPECT_NE(text.find("00000000 48 61 6C 6C 6F 20 57 65"), std::string::npos) << text;
    EXPECT_NE(text.find("00000020 0A"), std::string::npos) << text;
    EXPECT_NE(text.find("Hallo Welt, hier"), std::string::npos) << text;
}
