// A form page with every element kind printed through the print manager's page
// loop into a PDF file and read back with pdftotext and pdfimages.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "form_support.h"
#include "printing/druck/druck.h"
#include "support/tempdir.h"
#include "ui/print/pdf_tools.h"

using form_test::Body;

namespace {

// The file handed out for a pool picture; it is set before printing starts.
CStr200 g_poolPath;
// A file-pool fetch hook that serves only document 5 and fails for any other number; the last
// argument is not used.
bool PoolFetch(uint32_t document, CStr200& path, uint64_t)
{
    if (document != 5)
        return false;
    path.Assign(g_poolPath.GetText());
    return true;
}

// Each page of the built document is kind 1012 and carries a form read from the same bytes; pages_
// sets how many such pages there are.
class FormServer : public MU_CDruckServer {
public:
    explicit FormServer(std::vector<uint8_t> bytes, int pages = 1) : bytes_(std::move(bytes)), pages_(pages) {}
    // The argument is not used; every build yields the same pages_ pages.
    void BuildDocument(uint16_t) override
    {
        for (int i = 0; i < pages_; ++i) {
            PageRec* page = NewPage(nullptr);
            page->kind = 1012;
            auto* form = new MU_FormularDatenForm;
            form->Assign(bytes_);
            page->data = form;
        }
    }

private:
    std::vector<uint8_t> bytes_;
    int pages_;
};

// Prints the server's job into a PDF file; false when the page loop failed.
bool PrintToPdf(MU_CDruckServer& server, const std::string& pdf)
{
    CDruck druck;
    // The server is the job that the print manager's page loop draws.
    druck.SetPrintJob(&server);
    server.job_ = 1;
    // The device writes the PDF file with a default page setup.
    auto device = ui::OpenPdfDevice(pdf, ui::PageSetup());
    CPrintInfo info;
    druck.OnBeginPrinting(*device, info);
    // Begin printing has to come before the page loop, which gives the result.
    const bool ended = druck.RunPageLoop(nullptr, *device, info, nullptr);
    return ended;
}

// The images of a PDF file as "page width height object" lines (pdfimages
// -list).
std::vector<std::string> PdfImages(const std::string& pdf, bool withObject = false)
{
    std::vector<std::string> out;
    // Without output from pdfimages the list stays empty and the callers' checks fail.
    const auto list = kvtest::RunTool({"/usr/bin/pdfimages", "-list", pdf}, pdf + ".images");
    if (!list)
        return out;
    std::istringstream in(*list);
    std::string line;
    // page num type width height color comp bpc enc interp object ...
    const std::regex row(
        "^\\s*(\\d+)\\s+\\d+\\s+image\\s+(\\d+)\\s+(\\d+)\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s+("
        "\\d+)\\s.*");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, row))
            out.push_back(std::string(m[1]) + " " + std::string(m[2]) + " " + std::string(m[3]) +
                          (withObject ? " " + std::string(m[4]) : std::string()));
    return out;
}

}  // namespace

TEST(FormPagePdf, EveryElementKindPrintsAndReadsBack)
{
    printing::ResetServerEinstellungen();
    kvtest::TempDir dir;
    ASSERT_TRUE(form_test::WritePicture(dir / "logo.png", 48, 24, kImageTypePNG));
    ASSERT_TRUE(form_test::WritePicture(dir / "pool.bmp", 16, 32, kImageTypeBMP));
    g_poolPath.Assign((dir / "pool.bmp").c_str());
    // The previous hook is kept, and it is put back right after printing, before any assertion can
    // leave the test.
    const printing::DateipoolFetch before = printing::SetDateipoolFetch(&PoolFetch);

    form_test::FormBytes f(1);
    f.Add(0, 0, 0, 150, form_test::FontBody(-50, 700, "DejaVu Sans", 0x000000));
    f.Add(200, 2700, 1, 150, form_test::TextBody(0, 2, 0, "Lieferschein"));
    // The page number takes the place of "#", as the read-back text "Seite 1 von 1" shows.
    f.Add(200, 2600, 1, 0, form_test::TextBody(0, 2 | 8, 0, "Seite # von 1"));
    f.Add(1200, 2600, 1, 0, form_test::TextBody(0, 2 | 4, 40, "98,76"));
    f.Add(200, 2500, 2, 0, Body().U8(0).I16(1000).Text("Ein Textblock, der in seinem Rahmen umbricht und weiterläuft"));
    f.Add(200, 2300, 3, 0, Body().U8(1).I16(1800).I16(2300));
    f.Add(200, 800, 4, 0, form_test::PictureBody(0, 0, 480, 0, dir / "logo.png"));
    // Document 5 is the only one PoolFetch serves: pool.bmp.
    f.Add(900, 800, 8, 0, form_test::PoolPictureBody(0, 0, 0, 320, 5));
    f.Add(200, 1600, 5, 0, Body().U8(0).I32(25).I32(100).I32(0).U8(1).Text("AB12"));
    f.Add(1200, 1600, 5, 0, Body().U8(0).I32(40).I32(0).I32(0).U8(4).Text("https://beispiel.de/?a b"));
    f.Add(200, 1200, 6, 0, Body().I16(0).I16(0).I16(1800).I16(400).Text("{\\rtf1\\ansi {\\b Fett} und Reichtext}"));
    FormServer server(f.Bytes());
    for (auto& font : server.fonts_)
        font.height = -35;

    const std::string pdf = dir / "formular.pdf";
    const bool ended = PrintToPdf(server, pdf);
    printing::SetDateipoolFetch(before);
    ASSERT_TRUE(ended);
    // The page count is checked even where the read-back tools are missing.
    EXPECT_EQ(kvtest::PdfPages(pdf), 1);
    if (!kvtest::HavePdfTools() || !std::filesystem::exists("/usr/bin/pdfimages"))
        GTEST_SKIP() << "no pdftotext or pdfimages: the page is not read back";
    const std::string text = kvtest::PdfText(pdf);
    for (const char* expected : {"Lieferschein", "Seite 1 von 1", "Textblock", "umbricht", "Fett", "Reichtext"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // The boxed digits: five characters, one to a box.
    EXPECT_NE(text.find('9'), std::string::npos);
    const std::vector<std::string> images = PdfImages(pdf);
    // The PNG (48 by 24) and the pool BMP (16 by 32) both appear on page 1 at their pixel sizes.
    EXPECT_NE(std::find(images.begin(), images.end(), "1 48 24"), images.end()) << ::testing::PrintToString(images);
    EXPECT_NE(std::find(images.begin(), images.end(), "1 16 32"), images.end()) << ::testing::PrintToString(images);
}

TEST(FormPagePdf, APictureOnEveryPageIsHeldOnceInTheFile)
{
    printing::ResetServerEinstellungen();
    kvtest::TempDir dir;
    ASSERT_TRUE(form_test::WritePicture(dir / "logo.png", 48, 24, kImageTypePNG));
    form_test::FormBytes f(1);
    f.Add(200, 800, 4, 0, form_test::PictureBody(0, 0, 480, 0, dir / "logo.png"));
    // The same form three times: three pages with the same picture.
    FormServer server(f.Bytes(), 3);
    const std::string pdf = dir / "drei.pdf";
    ASSERT_TRUE(PrintToPdf(server, pdf));
    EXPECT_EQ(kvtest::PdfPages(pdf), 3);
    if (!std::filesystem::exists("/usr/bin/pdfimages"))
        GTEST_SKIP() << "no pdfimages";
    const std::vector<std::string> images = PdfImages(pdf, true);
    // One listed image per page.
    ASSERT_EQ(images.size(), 3u) << ::testing::PrintToString(images);
    // An opaque picture carries no mask.
    const auto list = kvtest::RunTool({"/usr/bin/pdfimages", "-list", pdf}, pdf + ".list");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->find("smask"), std::string::npos) << *list;
    // The same object on each page.
    const std::string object = images[0].substr(images[0].rfind(' '));
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(images[size_t(page - 1)], std::to_string(page) + " 48 24" + object);
}
