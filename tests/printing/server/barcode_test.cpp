// Barcodes and QR codes: the elements and their widths, EAN refusals, the
// measure flag, and symbols drawn on an image read back by an outside decoder
// (zbarimg; those checks are skipped where it is not installed).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "base/strings/cstr.h"
#include "printing/server/barcode.h"
#include "printing/server/druckserver.h"
#include "server_support.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"
#include "ui/boxes/message_box.h"
#include "ui/print/pdf_tools.h"

using server_test::Rig;

namespace {

bool HaveZbar() { return std::filesystem::exists("/usr/bin/zbarimg"); }

struct Symbol {
    int kind;
    std::string text;
    int orientation;
    bool url;
    int x, y;  // 0.1 mm from the bottom-left corner
    std::string read;
};

// Draws the symbols on one A4 page at 300 dpi and answers what zbarimg reads
// from it, one symbol a line, sorted.
std::vector<std::string> DrawAndDecode(const std::vector<Symbol>& symbols)
{
    kvtest::TempDir dir;
    ui::PageSetup setup;
    setup.dpi = 300;
    std::shared_ptr<ui::ImagePages> pages;
    auto device = ui::OpenImageDevice(setup, pages);
    MU_CDruckServer server;
    server.pDC_ = device.get();
    device->StartDoc("barcode");
    device->StartPage();
    device->SetTenthMillimetreYUp();
    for (const Symbol& s : symbols)
        server.DrawBarcode(s.x, s.y, s.orientation, s.text, 40, 200, 1, s.kind, s.url, false);
    device->EndPage();
    device->EndDoc();
    const std::string png = dir / "code.png";
    if (!pages || !pages->SavePng(0, png))
        return {"(no image)"};
    const auto out = kvtest::RunTool({"zbarimg", "--raw", "-q", png}, dir / "zbar.txt");
    if (!out)
        return {"(zbarimg failed)"};
    // The tool's complaints about the missing system bus (on stderr, which
    // shares the file) are left out.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out->size()) {
        size_t end = out->find('\n', at);
        if (end == std::string::npos)
            end = out->size();
        const std::string line = out->substr(at, end - at);
        if (line.rfind("Connection ", 0) != 0 && !line.empty())
            lines.push_back(line);
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

TEST(DruckServerBarcode, SymbolsAreReadBackByADecoder)
{
    if (!HaveZbar())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed: barcodes are not read back";
    const std::vector<Symbol> symbols = {
        {2, "4006381333931", 0, false, 150, 2850, "4006381333931"},
        {2, "96385074", 0, false, 150, 2550, "96385074"},
        {1, "ab-c", 0, false, 150, 2250, "AB/C"},
        {0, "12345", 0, false, 150, 1950, "120345"},
        {3, "https://example.org/?q=1", 0, false, 1300, 2850, "https://example.org/?q=1"},
        // With the URL flag: the blank as '+', the umlaut as its two UTF-8 bytes.
        {3, "a \xFC", 0, true, 1300, 2250, "a+%C3%BC"},
        {1, "KV 12.5%", 1, false, 1900, 1500, "KV 12.5%"},
        {2, "5901234123457", 2, false, 1000, 300, "5901234123457"},
        {7, "0123456789", 3, false, 1200, 100, "0123456789"},
    };
    std::vector<std::string> expected;
    for (const Symbol& s : symbols)
        expected.push_back(s.read);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DrawAndDecode(symbols), expected);
}

TEST(DruckServerBarcode, EanTextsThatCannotBeDrawnAreRefusedWithTheirMessage)
{
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string length = "EAN Länge ungültig (8 oder 13 erwartet)";
    const std::string character = "EAN enthält ungültiges Zeichen.";
    const std::string check = "EAN enthält ungültige Prüfziffer";
    const Case cases[] = {
        {"4006381333931", ""},      {"4006381333932", check},     {"96385074", ""},
        {"96385075", check},        {"400638133393", length},     {"", length},
        {"40063813339311", length}, {"40063a1333931", character}, {"400638133393X", check},
        {"9638507 ", check},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printing::EanCheck(c.text), c.message) << c.text;
        Rig r;
        r.device->StartDoc("ean");
        r.device->StartPage();
        r.device->SetTenthMillimetreYUp();
        r.rec->Clear();
        std::string error = "x";
        const int length = r.server.DrawBarcode(100, 2000, 0, c.text, 33, 200, 0, 2, false, false, &error);
        EXPECT_EQ(error, c.message) << c.text;
        const auto calls = r.rec->Calls();
        if (c.message.empty()) {
            EXPECT_GT(length, 0);
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls[0].rfind("rect ", 0), 0u);
        } else {
            // Nothing drawn but the message in the symbol's place.
            EXPECT_EQ(length, 0);
            ASSERT_EQ(calls.size(), 1u) << c.text;
            EXPECT_EQ(calls[0].rfind("text 100,970 \"" + c.message + "\"", 0), 0u) << calls[0];
        }
    }
}

TEST(DruckServerBarcode, MeasuringGivesTheLengthOfDrawingAndDrawsNothing)
{
    const std::vector<std::pair<int, std::string>> symbols = {
        {0, "12345"}, {1, "AB-12"}, {2, "4006381333931"}, {2, "96385074"}, {5, "99"}};
    for (const auto& [kind, text] : symbols) {
        for (int orientation = 0; orientation < 4; ++orientation) {
            Rig r;
            r.device->StartDoc("m");
            r.device->StartPage();
            r.device->SetTenthMillimetreYUp();
            r.rec->Clear();
            const int measured = r.server.DrawBarcode(500, 1500, orientation, text, 33, 150, 0, kind, false, true);
            EXPECT_TRUE(r.rec->Calls().empty()) << text;
            const int drawn = r.server.DrawBarcode(500, 1500, orientation, text, 33, 150, 0, kind, false, false);
            EXPECT_EQ(measured, drawn) << text << " " << orientation;
            EXPECT_FALSE(r.rec->Calls().empty());
            EXPECT_EQ(drawn > 0, orientation < 2) << text << " " << orientation;
            EXPECT_NE(drawn, 0);
        }
    }
    Rig r;
    EXPECT_EQ(r.server.DrawBarcode(0, 0, 0, "qr", 33, 0, 0, 3, false, true), 0);
}

TEST(DruckServerBarcode, ElementWidthsByModuleClass)
{
    struct Case {
        int x;
        int widths[4];
    };
    const Case cases[] = {
        {1, {1, 3, 4, 5}}, {2, {2, 5, 7, 9}}, {3, {3, 7, 10, 13}}, {5, {5, 12, 16, 21}}, {10, {10, 23, 32, 42}},
    };
    for (const Case& c : cases) {
        const printing::ElementWidths w = printing::WidthsForModule(c.x);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(w.ofClass[i], c.widths[i]) << c.x << " class " << i + 1;
    }
    // A bar covers its width plus the bleed less one pixel: Code 39 "*" starts
    // with a narrow bar, a wide space and a narrow bar.
    for (int bleed : {-1, 0, 2}) {
        Rig r;
        r.device->StartDoc("b");
        r.device->StartPage();
        r.device->SetTenthMillimetreYUp();
        r.rec->Clear();
        // Module 0.5 mm = 5 pixels: narrow 5, wide 12.
        r.server.DrawBarcode(100, 2000, 0, "", 50, 100, bleed, 1, false, false);
        const auto calls = r.rec->Calls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0].substr(0, calls[0].find(" pen")),
                  "rect 100,970," + std::to_string(100 + 4 + bleed) + ",1070")
            << bleed;
        EXPECT_EQ(calls[1].substr(0, calls[1].find(" pen")),
                  "rect 117,970," + std::to_string(117 + 4 + bleed) + ",1070")
            << bleed;
    }
}

TEST(DruckServerBarcode, WhatTheSymbolsEncode)
{
    EXPECT_EQ(printing::Code39Characters("ab-c"), "*AB/C*");
    EXPECT_EQ(printing::Code39Characters("x\xD7y'z"), "*XXY/Z*");
    EXPECT_EQ(printing::Interleaved25Digits("12345"), "120345");
    EXPECT_EQ(printing::Interleaved25Digits("7"), "70");
    EXPECT_EQ(printing::Interleaved25Digits("1a 2"), "1002");
    EXPECT_EQ(printing::UrlEncode("a \xFC"), "a+%C3%BC");
    EXPECT_EQ(printing::UrlEncode("A-z_9/\x80"), "A%2Dz%5F9%2F%E2%82%AC");
    EXPECT_EQ(printing::TextToUtf8("\xE4\x80\x9F"), "\xC3\xA4\xE2\x82\xAC\xC5\xB8");
    EXPECT_EQ(printing::TextToUtf8(std::string(150, '\xE4')).size(), 200u);
    EXPECT_EQ(printing::UrlEncode(std::string(100, '\xE4')).size(), 198u);
}

// Interleaved 2 of 5 holds 38 digits; longer texts are refused with a message
// instead of running past the element buffer.
TEST(DruckServerBarcode, InterleavedTwoOfFiveTakesThirtyEightDigits)
{
    std::vector<printing::Element> elements;
    std::string error;
    EXPECT_TRUE(printing::BarcodeElements(0, std::string(38, '5'), elements, error));
    EXPECT_EQ(elements.size(), 4u + 190u + 3u);
    EXPECT_TRUE(printing::BarcodeElements(0, std::string(37, '5'), elements, error));  // 38 with the inserted 0
    for (size_t n : {size_t(39), size_t(40), size_t(200), size_t(5000)}) {
        EXPECT_FALSE(printing::BarcodeElements(0, std::string(n, '1'), elements, error)) << n;
        EXPECT_FALSE(error.empty());
        Rig r;
        std::string message;
        EXPECT_EQ(r.server.DrawBarcode(0, 1000, 0, std::string(n, '1'), 33, 100, 0, 0, false, true, &message), 0);
        EXPECT_EQ(message, error);
    }
}

TEST(DruckServerBarcode, QrCodesDrawTheirModulesAndRefuseTextsTooLong)
{
    Rig r;
    r.device->StartDoc("q");
    r.device->StartPage();
    r.device->SetTenthMillimetreYUp();
    r.rec->Clear();
    // Module 0.4 mm = 4 pixels, one pixel of bleed, the symbol at the top-left.
    EXPECT_EQ(r.server.DrawBarcode(0, 2970, 0, "HELLO", 40, 0, 1, 3, false, false), 0);
    const auto calls = r.rec->Calls();
    ASSERT_FALSE(calls.empty());
    // Version 1 (21 modules): the finder pattern's corner module at (0, 0).
    EXPECT_EQ(calls[0].substr(0, calls[0].find(" pen")), "rect 0,0,5,5");
    r.rec->Clear();
    EXPECT_FALSE(r.server.DrawQrCode(std::string(8000, 'x'), 4, 4, 0, false, false));
    EXPECT_TRUE(r.rec->Calls().empty());
}

// A barcode text longer than its symbol takes is cut, and the cut is reported
// as the server reports its other lost texts: the first of a document with its
// page, the later ones counted. Measuring reports nothing; texts that fit, and
// texts that interleaved 2 of 5 and EAN refuse with their own message, report
// nothing either.
TEST(DruckServerBarcode, ACutTextIsReportedWithItsPage)
{
    struct Case {
        const char* why;
        int kind;
        std::string text;
        bool url;
        bool cut;
    };
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    auto text = [&](size_t n) {
        std::string t;
        while (t.size() < n)
            t += letters;
        return t.substr(0, n);
    };
    const Case cases[] = {
        {"a QR code of 1,000 characters", 3, text(1000), false, true},
        {"a QR code of 201 characters", 3, text(201), false, true},
        {"a QR code of 200 characters fits", 3, text(200), false, false},
        {"URL-encoded beyond 200 bytes", 3, std::string(70, '/'), true, true},
        {"URL-encoded within 200 bytes", 3, std::string(66, '/'), true, false},
        {"Code 39: 198 characters and the start and stop", 1, text(198), false, false},
        {"Code 39: 199 characters", 1, text(199), false, true},
        {"interleaved 2 of 5 refuses long texts itself", 0, std::string(300, '1'), false, false},
        {"EAN refuses long texts itself", 2, std::string(300, '1'), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Rig r;
        PageRec* page = r.server.NewPage(nullptr);
        page = r.server.NewPage(nullptr);
        ASSERT_EQ(page->pageNumber, 2);
        r.device->StartDoc("b");
        r.device->StartPage();
        r.device->SetTenthMillimetreYUp();
        ScriptedBoxes boxes;
        r.server.DrawBarcode(100, 2800, 0, c.text, 20, 100, 0, c.kind, c.url, true);
        EXPECT_EQ(r.server.BarcodeTextsCut(), 0u);
        if (c.cut) {
            CStr1000 message;
            LoadTextSubst(message, printing::kBarcodeCutText, "2");
            boxes.Expect(message.GetText(), ui::IDOK);
        }
        r.server.DrawBarcode(100, 2800, 0, c.text, 20, 100, 0, c.kind, c.url, false);
        r.server.DrawBarcode(100, 1500, 0, c.text, 20, 100, 0, c.kind, c.url, false);
        boxes.Verify();
        EXPECT_EQ(r.server.BarcodeTextsCut(), c.cut ? 2u : 0u);
        r.server.ClearDocument();
        EXPECT_EQ(r.server.BarcodeTextsCut(), 0u);
    }
}

// What a cut QR code holds, read back by a decoder: the first 200 characters.
TEST(DruckServerBarcode, ACutQrCodeHoldsTheFirst200Characters)
{
    if (!HaveZbar())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed: barcodes are not read back";
    std::string text;
    for (int i = 0; text.size() < 1000; ++i)
        text += "Zeile " + std::to_string(i) + ";";
    CStr1000 message;
    LoadTextSubst(message, printing::kBarcodeCutText, "1");
    ScriptedBoxes boxes;
    boxes.Expect(message.GetText(), ui::IDOK);
    EXPECT_EQ(DrawAndDecode({{3, text, 0, false, 300, 2700, ""}}), std::vector<std::string>{text.substr(0, 200)});
    boxes.Verify();
}
