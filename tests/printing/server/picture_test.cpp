// Pictures and rich text of the print server on the recording device: the type
// by extension, the size and place rules, the rotation types, the retry in the
// picture folder, decoding once per job, the page-relative calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/services/apphooks_base.h"
#include "form_support.h"
#include "printing/server/druckserver.h"
#include "server_support.h"
#include "support/tempdir.h"
#include "ui/print/print_device.h"

namespace {

struct PictureRig : server_test::Rig {
    PictureRig()
    {
        device->StartDoc("bilder");
        device->StartPage();
        device->SetTenthMillimetreYUp();
    }
    // The picture calls since the last look.
    std::vector<std::string> Pictures()
    {
        std::vector<std::string> out;
        for (const auto& c : rec->Calls())
            if (c.rfind("picture ", 0) == 0)
                out.push_back(c);
        rec->Clear();
        return out;
    }
    kvtest::TempDir dir;
};

// The recording of a picture whose top-left corner lies at logical (x, y)
// with the size w x h, of a picture of pw x ph pixels (the page is 2970 high,
// one pixel a logical unit).
std::string Drawn(int x, int y, int w, int h, int pw, int ph)
{
    return "picture " + std::to_string(x) + "," + std::to_string(2970 - y) + "," + std::to_string(x + w) + "," +
           std::to_string(2970 - y + h) + " " + std::to_string(pw) + "x" + std::to_string(ph);
}

}  // namespace

TEST(DruckBilder, TheTypeComesFromTheExtensionInAnyCase)
{
    const struct {
        const char* name;
        int type;
    } cases[] = {
        {"a.bmp", 0},       {"B.GIF", 1}, {"c.jpg", 2},     {"bild.JPEG", 2}, {"x.Jpeg", 2}, {"x.png", 3},
        {"x.ico", 4},       {"x.tif", 5}, {"scan.TIFF", 5}, {".jpg", -1},     {".TIFF", -1}, {"x.jpe", -1},
        {"x.tiff.bak", -1}, {"ohne", -1}, {"", -1},         {"x.pngx", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printing::PictureTypeOfName(c.name), c.type) << c.name;
}

TEST(DruckBilder, SizeAndPlaceRules)
{
    PictureRig r;
    ASSERT_TRUE(form_test::WritePicture(r.dir / "quer.png", 200, 100, kImageTypePNG));
    ASSERT_TRUE(form_test::WritePicture(r.dir / "hoch.png", 100, 200, kImageTypePNG));
    const std::string quer = r.dir / "quer.png", hoch = r.dir / "hoch.png";
    // Right edge 1 is 2099, left edge 2 is 130: x = -1 centres at 1044.
    ASSERT_EQ(r.server.right_[0], 2099);
    ASSERT_EQ(r.server.left_[1], 130);
    const struct {
        const char* what;
        const std::string& file;
        int x, y, rotation, sizeMode, width, height;
        int rightEdge1;
        std::string expected;
        int result;
    } cases[] = {
        {"width only: 200x100 at 500 is 500x250", quer, 100, 2000, 0, 0, 500, 0, 2099,
         Drawn(100, 2000, 500, 250, 200, 100), 250},
        {"height only", quer, 100, 2000, 0, 0, 0, 50, 2099, Drawn(100, 2000, 100, 50, 200, 100), 50},
        {"neither: the picture's own size", quer, 100, 2000, 0, 0, 0, 0, 2099, Drawn(100, 2000, 200, 100, 200, 100),
         100},
        {"both, plain: the box as given", hoch, 100, 2000, 0, 0, 500, 500, 2099, Drawn(100, 2000, 500, 500, 100, 200),
         500},
        {"fit 100x200 into 500x500: 250x500, right by 83", hoch, 100, 2000, 0, 2, 500, 500, 2099,
         Drawn(183, 2000, 250, 500, 100, 200), 500},
        {"fit 200x100 into 500x500: 500x250, down by 83", quer, 100, 2000, 0, 2, 500, 500, 2099,
         Drawn(100, 1917, 500, 250, 200, 100), 250},
        {"x = 20,500, width 300: right end at 500", quer, 20500, 2000, 0, 0, 300, 0, 2099,
         Drawn(200, 2000, 300, 150, 200, 100), 150},
        {"x = 20,500 beyond right edge 1 = 400", quer, 20500, 2000, 0, 0, 300, 0, 400,
         Drawn(100, 2000, 300, 150, 200, 100), 150},
        {"x = -1 centres between the edges", quer, -1, 2000, 0, 0, 300, 0, 2099,
         Drawn(1044 - 150, 2000, 300, 150, 200, 100), 150},
        {"another negative x centres at -x", quer, -600, 2000, 0, 0, 300, 0, 2099, Drawn(450, 2000, 300, 150, 200, 100),
         150},
        {"a negative y centres vertically", quer, 100, -1000, 0, 0, 300, 0, 2099, Drawn(100, 1075, 300, 150, 200, 100),
         150},
        {"rotation 1 turns and swaps the box", quer, 100, 2000, 1, 0, 500, 0, 2099,
         Drawn(100, 2000, 250, 500, 100, 200), 500},
        {"rotation 2 keeps the box", quer, 100, 2000, 2, 0, 500, 0, 2099, Drawn(100, 2000, 500, 250, 200, 100), 250},
        {"rotation 3 turns and swaps the box", quer, 100, 2000, 3, 0, 500, 0, 2099,
         Drawn(100, 2000, 250, 500, 100, 200), 500},
        {"rotation 4 turns a portrait picture to landscape", hoch, 100, 2000, 4, 0, 500, 0, 2099,
         Drawn(100, 2000, 500, 250, 200, 100), 250},
        {"rotation 4 keeps a landscape picture", quer, 100, 2000, 4, 0, 500, 0, 2099,
         Drawn(100, 2000, 500, 250, 200, 100), 250},
        {"rotation 5 turns a landscape picture to portrait", quer, 100, 2000, 5, 0, 500, 0, 2099,
         Drawn(100, 2000, 500, 1000, 100, 200), 1000},
        {"rotation 5 keeps a portrait picture", hoch, 100, 2000, 5, 0, 500, 0, 2099,
         Drawn(100, 2000, 500, 1000, 100, 200), 1000},
    };
    for (const auto& c : cases) {
        r.server.right_[0] = c.rightEdge1;
        EXPECT_EQ(r.server.PrintPictureFile(c.file, c.x, c.y, c.rotation, c.sizeMode, c.width, c.height), c.result)
            << c.what;
        EXPECT_EQ(r.Pictures(), std::vector<std::string>{c.expected}) << c.what;
    }
}

TEST(DruckBilder, JpegAndTiffByTheirLongExtensionsAndNoOtherExtension)
{
    PictureRig r;
    ASSERT_TRUE(form_test::WritePicture(r.dir / "foto.JPEG", 40, 20, kImageTypeJPEG));
    ASSERT_TRUE(form_test::WritePicture(r.dir / "scan.TIFF", 40, 20, kImageTypeTIFF));
    ASSERT_TRUE(form_test::WritePicture(r.dir / "bild.dat", 40, 20, kImageTypePNG));
    EXPECT_EQ(r.server.PrintPictureFile(r.dir / "foto.JPEG", 10, 1000, 0, 0, 400, 0), 200);
    EXPECT_EQ(r.server.PrintPictureFile(r.dir / "scan.TIFF", 10, 1000, 0, 0, 400, 0), 200);
    EXPECT_EQ(r.Pictures().size(), 2u);
    // A PNG under another extension is not read at all.
    EXPECT_EQ(r.server.PrintPictureFile(r.dir / "bild.dat", 10, 1000, 0, 0, 400, 0), 0);
    // Nor a missing file, nor a file that is no picture of its type.
    kvtest::WriteFile(r.dir / "kaputt.png", "kein Bild");
    EXPECT_EQ(r.server.PrintPictureFile(r.dir / "fehlt.png", 10, 1000, 0, 0, 400, 0), 0);
    EXPECT_EQ(r.server.PrintPictureFile(r.dir / "kaputt.png", 10, 1000, 0, 0, 400, 0), 0);
    EXPECT_TRUE(r.Pictures().empty());
}

namespace {

class PictureFolder : public base::AppHooks {
public:
    explicit PictureFolder(std::string folder) : folder_(std::move(folder)) {}
    void GetBilderOrdner(CStr200& folder) override
    {
        ++asked;
        folder.Assign(folder_.c_str());
    }
    int asked = 0;

private:
    std::string folder_;
};

}  // namespace

TEST(DruckBilder, AFileNotFoundIsLookedForInThePictureFolder)
{
    PictureRig r;
    std::filesystem::create_directories(r.dir / "bilder");
    ASSERT_TRUE(form_test::WritePicture(r.dir / "bilder/logo.bmp", 30, 30, kImageTypeBMP));
    PictureFolder hooks(r.dir / "bilder");
    base::ScopedAppHooks scoped(&hooks);
    EXPECT_EQ(r.server.PrintPictureFile("logo.bmp", 10, 1000, 0, 0, 300, 0), 300);
    EXPECT_EQ(hooks.asked, 1);
    // A file found by its name is not looked for again.
    ASSERT_TRUE(form_test::WritePicture(r.dir / "da.bmp", 30, 30, kImageTypeBMP));
    EXPECT_EQ(r.server.PrintPictureFile(r.dir / "da.bmp", 10, 1000, 0, 0, 300, 0), 300);
    EXPECT_EQ(hooks.asked, 1);
}

TEST(DruckBilder, APictureIsDecodedOncePerJob)
{
    PictureRig r;
    const std::string file = r.dir / "logo.png";
    ASSERT_TRUE(form_test::WritePicture(file, 60, 30, kImageTypePNG));
    for (int page = 0; page < 3; ++page)
        EXPECT_EQ(r.server.PrintPictureFile(file, 10, 1000, 0, 0, 600, 0), 300);
    // The same file turned otherwise is a picture of its own.
    EXPECT_EQ(r.server.PrintPictureFile(file, 10, 1000, 1, 0, 600, 0), 600);
    EXPECT_EQ(r.server.PicturesHeld(), 2u);
    // Pages after the file is gone still show the kept picture ...
    std::filesystem::remove(file);
    EXPECT_EQ(r.server.PrintPictureFile(file, 10, 1000, 0, 0, 600, 0), 300);
    EXPECT_EQ(r.Pictures().size(), 5u);
    // ... until the job's document is cleared.
    r.server.ClearDocument();
    EXPECT_EQ(r.server.PicturesHeld(), 0u);
    EXPECT_EQ(r.server.PrintPictureFile(file, 10, 1000, 0, 0, 600, 0), 0);
}

TEST(DruckBilder, PageRelativeCallsShiftXOutwardsAndCountYFromTheHeadOffset)
{
    PictureRig r;
    auto& s = printing::ServerEinstellungen();
    s.SP2 = 20;
    s.XP2 = 5;
    s.HO = 100;
    r.server.ComputeMetrics(2970, 2100, false);
    const std::string file = r.dir / "p.png";
    ASSERT_TRUE(form_test::WritePicture(file, 100, 100, kImageTypePNG));
    // Portrait: x moves by SP2 + XP2; y = page top 1 - HO - y.
    EXPECT_EQ(r.server.PrintPicture(file, 100, 300, 0, 200, 0), 200);
    EXPECT_EQ(r.Pictures(), std::vector<std::string>{Drawn(125, 2970 - 100 - 300, 200, 200, 100, 100)});
    // A negative x moves the other way: centred at 625.
    EXPECT_EQ(r.server.PrintPicture(file, -600, 300, 0, 200, 0), 200);
    EXPECT_EQ(r.Pictures(), std::vector<std::string>{Drawn(525, 2570, 200, 200, 100, 100)});
    // -1 stays the code for the centre between the edges (which carry SP2).
    EXPECT_EQ(r.server.PrintPicture(file, -1, 300, 0, 200, 0), 200);
    const int centre = (r.server.right_[0] + r.server.left_[1]) / 2 - 70;
    EXPECT_EQ(r.Pictures(), std::vector<std::string>{Drawn(centre - 100, 2570, 200, 200, 100, 100)});
    // Fitted into a flat box.
    EXPECT_EQ(r.server.PrintPictureFit(file, 100, 300, 0, 400, 100), 100);
    EXPECT_EQ(r.Pictures(), std::vector<std::string>{Drawn(125 + 100, 2570, 100, 100, 100, 100)});
    printing::ResetServerEinstellungen();
}

TEST(DruckBilder, TurnsAreClockwiseAndColoursSurvive)
{
    // On an image device: the picture's left half red, right half blue, top
    // row green; a quarter turn clockwise puts red on top and green at the
    // right.
    kvtest::TempDir dir;
    const std::string file = dir / "farben.bmp";
    ASSERT_TRUE(form_test::WritePicture(file, 40, 20, kImageTypeBMP));
    ui::PageSetup setup;
    setup.paperWidth = 1000;
    setup.paperHeight = 1000;
    setup.dpi = 254;
    std::shared_ptr<ui::ImagePages> pages;
    auto device = ui::OpenImageDevice(setup, pages);
    MU_CDruckServer server;
    server.pDC_ = device.get();
    ASSERT_TRUE(device->StartDoc("farben"));
    ASSERT_TRUE(device->StartPage());
    device->SetTenthMillimetreYUp();
    // Rotation 1 swaps the 400 x 200 box: 200 wide, 400 high, top-left at
    // (100, 900) logical, that is device (100, 100).
    ASSERT_EQ(server.PrintPictureFile(file, 100, 900, 1, 0, 400, 0), 400);
    ASSERT_TRUE(device->EndDoc());
    ASSERT_EQ(pages->Count(), 1);
    const ui::PrintSize size = pages->Size(0);
    const std::vector<uint32_t> px = pages->Pixels(0);
    auto at = [&](int x, int y) {
        return px[static_cast<size_t>(y) * static_cast<size_t>(size.cx) + size_t(x)] & 0xFFFFFFu;
    };
    EXPECT_EQ(at(150, 150), 0xFF0000u);  // upper half red
    EXPECT_EQ(at(150, 450), 0x0000FFu);  // lower half blue
    EXPECT_EQ(at(298, 300), 0x00FF00u);  // the top row now at the right
    EXPECT_EQ(at(50, 300), 0xFFFFFFu);   // nothing outside
}

TEST(DruckRichText, PrintsFromTheFirstCharacterAndReportsWhereItStopped)
{
    PictureRig r;
    const std::string rtf =
        "{\\rtf1\\ansi {\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Eins zwei drei vier f\\'fcnf sechs "
        "sieben acht neun zehn elf zw\\'f6lf dreizehn vierzehn}";
    // All of it into a roomy area: 0.
    EXPECT_EQ(r.server.PrintRichText(100, 2500, 2000, 1500, rtf, rtf.size(), 0), 0u);
    std::string all;
    for (const auto& c : r.rec->Calls())
        if (c.rfind("text ", 0) == 0)
            all += c;
    EXPECT_NE(all.find("Eins"), std::string::npos) << all;
    EXPECT_NE(all.find("vierzehn"), std::string::npos) << all;
    r.rec->Clear();
    // A narrow, flat area stops early; the next call goes on from there.
    const size_t next = r.server.PrintRichText(100, 2500, 600, 2440, rtf, rtf.size(), 0);
    ASSERT_GT(next, 0u);
    std::string first;
    for (const auto& c : r.rec->Calls())
        if (c.rfind("text ", 0) == 0)
            first += c;
    EXPECT_NE(first.find("Eins"), std::string::npos);
    EXPECT_EQ(first.find("vierzehn"), std::string::npos);
    r.rec->Clear();
    EXPECT_EQ(r.server.PrintRichText(100, 2500, 2000, 1500, rtf, rtf.size(), next), 0u);
    std::string rest;
    for (const auto& c : r.rec->Calls())
        if (c.rfind("text ", 0) == 0)
            rest += c;
    EXPECT_EQ(rest.find("Eins"), std::string::npos) << rest;
    EXPECT_NE(rest.find("vierzehn"), std::string::npos) << rest;
    // The length bounds the text: a cut RTF prints what it holds.
    r.rec->Clear();
    EXPECT_EQ(r.server.PrintRichText(100, 2500, 2000, 1500, rtf, 60, 0), 0u);
}
