// Form pages (page kind 1012) on the recording device: each element kind, the
// bounds of the walk, the form fonts, disabled elements, boxed digits and the
// page number.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "form_support.h"
#include "printing/druck/druck.h"
#include "server_support.h"
#include "support/tempdir.h"
#include "tables/open/open.h"

using form_test::Body;
using form_test::FormBytes;

namespace {

struct FormRig : server_test::Rig {
    FormRig()
    {
        // Font i is i + 20 pixels high, so that the recording names it.
        for (size_t i = 0; i < server.fonts_.size(); ++i)
            server.fonts_[i].height = -static_cast<int>(20 + i);
        device->StartDoc("formular");
        device->StartPage();
        device->SetTenthMillimetreYUp();
        fetched = 0;
        fetchPath.clear();
        previous = printing::SetDateipoolFetch(&Fetch);
    }
    ~FormRig() { printing::SetDateipoolFetch(previous); }
    // Draws the form once; the calls made.
    std::vector<std::string> Draw(MU_FormularDatenForm& form)
    {
        rec->Clear();
        form.Draw(server);
        return rec->Calls();
    }
    std::vector<std::string> Draw(const FormBytes& bytes)
    {
        MU_FormularDatenForm form;
        EXPECT_TRUE(form.Assign(bytes.Bytes()));
        return Draw(form);
    }
    static bool Fetch(uint32_t document, CStr200& path, uint64_t chain)
    {
        ++fetched;
        lastChain = chain;
        if (document != 77 || fetchPath.empty())
            return false;
        path.Assign(fetchPath.c_str());
        return true;
    }
    static inline int fetched = 0;
    static inline uint64_t lastChain = 0;
    static inline std::string fetchPath;
    printing::DateipoolFetch previous = nullptr;
    kvtest::TempDir dir;
};

std::vector<std::string> Only(const std::vector<std::string>& calls, const std::string& kind)
{
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.rfind(kind + " ", 0) == 0)
            out.push_back(c);
    return out;
}

// The quoted text of a text call.
std::string CallText(const std::string& call)
{
    const size_t a = call.find('"');
    return call.substr(a + 1, call.find('"', a + 1) - a - 1);
}
std::vector<std::string> CallTexts(const std::vector<std::string>& calls)
{
    std::vector<std::string> out;
    for (const auto& c : Only(calls, "text"))
        out.push_back(CallText(c));
    return out;
}
int XOf(const std::string& call) { return std::stoi(call.substr(call.find(' ') + 1)); }

}  // namespace

TEST(FormPage, EachElementKindDraws)
{
    FormRig r;
    ASSERT_TRUE(form_test::WritePicture(r.dir / "logo.png", 40, 20, kImageTypePNG));
    ASSERT_TRUE(form_test::WritePicture(r.dir / "pool.bmp", 20, 40, kImageTypeBMP));
    FormRig::fetchPath = r.dir / "pool.bmp";
    FormBytes f;
    f.Add(0, 0, 0, 150, form_test::FontBody(-40, 700, "Serif", 0x0000FF));
    f.Add(200, 2500, 1, 150, form_test::TextBody(0, 2, 0, "Rechnung"));
    f.Add(200, 2400, 1, 3, form_test::TextBody(0, 0, 0, "Kunde"));
    f.Add(200, 2300, 2, 0, Body().U8(0).I16(600).Text("Ein Block mit einigen Worten, der umbricht"));
    f.Add(200, 2000, 3, 0, Body().U8(3).I16(1800).I16(2000));
    f.Add(200, 1900, 4, 0, form_test::PictureBody(0, 0, 300, 0, r.dir / "logo.png"));
    f.Add(200, 1500, 5, 0, Body().U8(0).I32(25).I32(100).I32(0).U8(1).Text("AB12"));
    f.Add(800, 1500, 5, 0, Body().U8(0).I32(50).I32(0).I32(0).U8(4).Text("a b"));
    f.Add(200, 1200, 6, 0, Body().I16(0).I16(0).I16(1800).I16(500).Text("{\\rtf1\\ansi Reichtext}"));
    f.Add(1200, 1900, 8, 0, form_test::PoolPictureBody(0, 0, 0, 400, 77));
    const std::vector<std::string> calls = r.Draw(f);

    const auto texts = Only(calls, "text");
    ASSERT_GE(texts.size(), 5u);
    // The form font with its colour, transparent; a built-in font in black,
    // opaque.
    EXPECT_EQ(CallText(texts[0]), "Rechnung");
    EXPECT_NE(texts[0].find("font=Serif/-40/700"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("color=FF0000"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[0].find("opaque="), std::string::npos) << texts[0];
    EXPECT_EQ(CallText(texts[1]), "Kunde");
    EXPECT_NE(texts[1].find("font=default/-24/"), std::string::npos) << texts[1];
    EXPECT_NE(texts[1].find("color=000000"), std::string::npos) << texts[1];
    EXPECT_NE(texts[1].find("opaque="), std::string::npos) << texts[1];
    // The block is wrapped within x..right edge + 2 in font 0.
    std::string block;
    for (size_t i = 2; i < texts.size(); ++i)
        if (texts[i].find("font=default/-20/") != std::string::npos) {
            block += CallText(texts[i]) + "|";
            EXPECT_GE(XOf(texts[i]), 200);
        }
    EXPECT_NE(block.find("Ein Block"), std::string::npos) << block;
    EXPECT_GT(std::count(block.begin(), block.end(), '|'), 1) << block;
    // The line with pen 2 (5 wide).
    const auto lines = Only(calls, "line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, lines[0].find(' ', 5)), "line 200,970-1800,970");
    EXPECT_NE(lines[0].find("pen=000000/5/"), std::string::npos) << lines[0];
    // Both pictures, their y counted down from the page top: the file's, 300
    // wide; the pool's, 400 high.
    const auto pictures = Only(calls, "picture");
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0], "picture 200,1900,500,2050 40x20");
    EXPECT_EQ(pictures[1], "picture 1200,1900,1400,2300 20x40");
    EXPECT_EQ(FormRig::fetched, 1);
    EXPECT_EQ(FormRig::lastChain, 52491u);
    // Bars of the barcode and modules of the QR code.
    const auto rects = Only(calls, "rect");
    int barcode = 0, qr = 0;
    for (const auto& c : rects)
        (XOf(c) < 800 ? barcode : qr)++;
    EXPECT_GT(barcode, 10);
    EXPECT_GT(qr, 50);
    // The rich text.
    bool rich = false;
    for (const auto& t : texts)
        rich = rich || CallText(t).find("Reichtext") != std::string::npos;
    EXPECT_TRUE(rich);
    // Nothing was disabled; font 1 is selected at the end.
    EXPECT_EQ(r.device->Font(), r.server.fonts_[1]);
}

TEST(FormPage, FontNumbersOfBuiltInFontsAndTheFormFontTable)
{
    FormRig r;
    FormBytes f;
    // 101 definitions numbered 100 to 200: the last is beyond the table.
    for (int n = 100; n <= 200; ++n)
        f.Add(0, 0, 0, static_cast<uint8_t>(n),
              form_test::FontBody(-(100 + n), 400, std::string("F").append(std::to_string(n)), 0));
    // A redefinition of a number in the table replaces it.
    f.Add(0, 0, 0, 120, form_test::FontBody(-55, 400, "Neu", 0));
    const struct {
        uint8_t number;
        const char* font;
    } cases[] = {
        {0, "font=default/-20/"},   // built-in 0
        {1, "font=default/-22/"},   // n -> n + 1
        {20, "font=default/-41/"},  // the last built-in
        {21, "font=default/-41/"},  // 21..99 clamped to it
        {99, "font=default/-41/"},  //
        {100, "font=F100/-200/"},   // form fonts by number
        {199, "font=F199/-299/"},   // the 100th definition
        {120, "font=Neu/-55/"},     // redefined
        {200, "font=Neu/-55/"},     // refused: the font stays as it was
        {230, "font=Neu/-55/"},     // never defined: likewise
    };
    for (const auto& c : cases)
        f.Add(100, 1000, 1, c.number, form_test::TextBody(0, 2, 0, std::to_string(c.number)));
    const auto texts = Only(r.Draw(f), "text");
    ASSERT_EQ(texts.size(), std::size(cases));
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(CallText(texts[i]), std::to_string(cases[i].number));
        EXPECT_NE(texts[i].find(cases[i].font), std::string::npos) << texts[i];
    }
}

TEST(FormPage, ZeroAndShortLengthsEndTheWalk)
{
    const struct {
        const char* what;
        uint8_t kind;
        std::vector<uint8_t> body;
        int length;
    } cases[] = {
        {"length 0", 1, form_test::TextBody(0, 0, 0, "X"), 0},
        {"shorter than a head", 7, {}, 5},
        {"a text shorter than its fields", 1, form_test::TextBody(0, 0, 0, ""), 12},
        {"a line shorter than its end point", 3, Body().U8(1).I16(5).I16(5), 13},
        {"a picture shorter than its fields", 4, form_test::PictureBody(0, 0, 10, 10, ""), 19},
        {"a font shorter than its colour", 0, form_test::FontBody(-30, 400, "A", 0), 72},
        {"a pool picture shorter than its number", 8, form_test::PoolPictureBody(0, 0, 10, 10, 1), 23},
    };
    for (const auto& c : cases) {
        FormRig r;
        FormBytes f;
        f.Add(100, 1000, 1, 0, form_test::TextBody(0, 2, 0, "davor"));
        f.Add(100, 900, c.kind, 0, c.body, c.length);
        f.Add(100, 800, 1, 0, form_test::TextBody(0, 2, 0, "danach"));
        EXPECT_EQ(CallTexts(r.Draw(f)), std::vector<std::string>{"davor"}) << c.what;
    }
}

TEST(FormPage, AnElementPastTheEndIsSkippedAndShortFormsPrintNothing)
{
    FormRig r;
    FormBytes f;
    f.Add(100, 1000, 1, 0, form_test::TextBody(0, 2, 0, "drin"));
    f.Add(100, 900, 1, 0, form_test::TextBody(0, 2, 0, "zu lang"), 40);
    EXPECT_EQ(CallTexts(r.Draw(f)), std::vector<std::string>{"drin"});
    // A text without its NUL ends with its element.
    FormBytes open;
    open.Add(100, 1000, 1, 0, Body().U8(0).U8(2).I16(0).Text("offen", false));
    open.Add(100, 900, 1, 0, form_test::TextBody(0, 2, 0, "zwei"));
    EXPECT_EQ(CallTexts(r.Draw(open)), (std::vector<std::string>{"offen", "zwei"}));
    // The first element's offset beyond the data.
    FormBytes beyond;
    beyond.Add(100, 1000, 1, 0, form_test::TextBody(0, 2, 0, "nie"));
    beyond.Put32(36, 0xFFFFFFF0u);
    EXPECT_TRUE(CallTexts(r.Draw(beyond)).empty());
    // Fewer than 64 bytes.
    std::vector<uint8_t> small = f.Bytes();
    small.resize(63);
    MU_FormularDatenForm form;
    ASSERT_TRUE(form.Assign(small));
    EXPECT_TRUE(r.Draw(form).empty());
}

TEST(FormPage, FailedPicturesStayDisabledForTheJobAndTheFormBytesStayAsTheyWere)
{
    FormRig r;
    FormBytes f;
    const uint32_t missing = f.Add(100, 2000, 4, 0, form_test::PictureBody(0, 0, 300, 0, r.dir / "fehlt.png"));
    const uint32_t pool = f.Add(100, 1500, 8, 0, form_test::PoolPictureBody(0, 2, 300, 300, 12));
    f.Add(100, 1000, 1, 0, form_test::TextBody(0, 2, 0, "bleibt"));
    MU_FormularDatenForm form;
    ASSERT_TRUE(form.Assign(f.Bytes()));
    auto calls = r.Draw(form);
    EXPECT_TRUE(Only(calls, "picture").empty());
    EXPECT_EQ(CallTexts(calls), std::vector<std::string>{"bleibt"});
    EXPECT_EQ(FormRig::fetched, 1);
    EXPECT_EQ(form.DisabledElements(), (std::vector<uint32_t>{missing, pool}));
    // The next drawing (a later page or pass) neither fetches nor looks again,
    // even when the picture is there by now.
    ASSERT_TRUE(form_test::WritePicture(r.dir / "fehlt.png", 10, 10, kImageTypePNG));
    r.server.DropPictures();
    calls = r.Draw(form);
    EXPECT_TRUE(Only(calls, "picture").empty());
    EXPECT_EQ(FormRig::fetched, 1);
    EXPECT_EQ(CallTexts(calls), std::vector<std::string>{"bleibt"});
    // The bytes are untouched: a fresh copy of the form prints the picture.
    EXPECT_TRUE(std::equal(form.Bytes().begin(), form.Bytes().end(), f.Bytes().begin(), f.Bytes().end()));
    EXPECT_EQ(Only(r.Draw(f), "picture").size(), 1u);
}

TEST(FormPage, APoolPictureWhileADatabaseCallRunsIsDisabledWithoutAFetch)
{
    FormRig r;
    ASSERT_TRUE(form_test::WritePicture(r.dir / "pool.png", 10, 10, kImageTypePNG));
    FormRig::fetchPath = r.dir / "pool.png";
    FormBytes f;
    const uint32_t pool = f.Add(100, 1500, 8, 0, form_test::PoolPictureBody(0, 0, 300, 0, 77));
    MU_FormularDatenForm form;
    ASSERT_TRUE(form.Assign(f.Bytes()));
    tables::OpenVars().DB_Aktiv = 1;
    const auto calls = r.Draw(form);
    tables::OpenVars().DB_Aktiv = 0;
    EXPECT_TRUE(Only(calls, "picture").empty());
    EXPECT_EQ(FormRig::fetched, 0);
    EXPECT_EQ(form.DisabledElements(), std::vector<uint32_t>{pool});
    // Another form of the same bytes, drawn when no call runs, fetches.
    EXPECT_EQ(Only(r.Draw(f), "picture").size(), 1u);
    EXPECT_EQ(FormRig::fetched, 1);
}

TEST(FormPage, BoxedDigitsRunFromTheLastCharacterLeftwards)
{
    FormRig r;
    FormBytes f;
    // Box width 40 at x = 1000: '3' centred at 980, ',' 30 further left, '2'
    // 26 2/3 from there, '.' 30, '1' 26 2/3; a point or comma takes 5/12 W.
    f.Add(1000, 1000, 1, 0, form_test::TextBody(0, 2 | 4, 40, "1.2,3"));
    const auto texts = Only(r.Draw(f), "text");
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(CallTexts(std::vector<std::string>(texts)), (std::vector<std::string>{"3", ",", "2", ".", "1"}));
    // Each character is 10 pixels wide in font 0 (20 high) and drawn centred.
    const int centres[] = {980, 950, 923, 893, 867};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(XOf(texts[i]), centres[i] - 5) << texts[i];
}

TEST(FormPage, PageNumberTextsThroughThePrintServersPages)
{
    // Three form pages of a job; the page-number texts of page 2.
    const struct {
        const char* text;
        uint8_t onePageLower;
        const char* expected;
    } cases[] = {
        {"Seite # von 3", 0, "Seite 3 von 3"},
        {"Seite ", 0, "Seite 2"},
        {"Seite ", 1, "Seite 1"},
        {"## ", 0, "3# "},
    };
    for (const auto& c : cases) {
        FormRig r;
        r.server.formOnePageLower_ = c.onePageLower;
        for (int page = 1; page <= 3; ++page) {
            FormBytes f(static_cast<int16_t>(page));
            f.Add(100, 1000, 1, 0, form_test::TextBody(0, 2 | 8, 0, c.text));
            PageRec* p = r.server.NewPage(nullptr);
            ASSERT_NE(p, nullptr);
            p->kind = 1012;
            auto* form = new MU_FormularDatenForm;
            ASSERT_TRUE(form->Assign(f.Bytes()));
            p->data = form;
        }
        CPrintInfo info;
        info.nCurPage_ = 2;
        r.rec->Clear();
        r.server.PrintPage(*r.device, info);
        EXPECT_EQ(CallTexts(r.rec->Calls()), std::vector<std::string>{c.expected}) << c.text;
    }
}
