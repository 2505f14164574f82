// The form data's records read hand-written bytes field by field.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "printing/server/formdruck.h"

namespace {

using printing::FormDataRec;
using printing::FormElementRec;

TEST(FormRecords, TheHeadAndAnElementReadTheirFieldsWhereTheFileHasThem)
{
    std::vector<uint8_t> d(64, 0);
    d[14] = 0xFE, d[15] = 0xFF;                        // page number -2
    d[36] = 0x40, d[37] = 0x01, d[38] = 0, d[39] = 0;  // first element at 320
    const FormDataRec head(d.data());
    EXPECT_EQ(head.PageNumber(), -2);
    EXPECT_EQ(head.FirstElement(), 320u);

    // A barcode element: x -3, y 513, kind 5, length 26, orientation 2, module
    // 0x01020304, height -1, bleed 7, code 4, text "QR" and its NUL.
    const std::vector<uint8_t> e = {0x00, 0xFD, 0xFF, 0x01, 0x02, 5, 0, 26, 0, 2, 0x04, 0x03, 0x02,
                                    0x01, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0,  0, 4, 'Q',  'R',  0};
    const FormElementRec r(e.data(), e.size());
    EXPECT_EQ(r.X(), -3);
    EXPECT_EQ(r.Y(), 513);
    EXPECT_EQ(r.Kind(), printing::kFormBarcode);
    EXPECT_EQ(r.Length(), 26);
    EXPECT_TRUE(r.Inside());
    EXPECT_EQ(r.Byte(FormElementRec::kOffBarcodeOrientation), 2);
    EXPECT_EQ(r.S32(FormElementRec::kOffBarcodeModule), 0x01020304);
    EXPECT_EQ(r.S32(FormElementRec::kOffBarcodeHeight), -1);
    EXPECT_EQ(r.S32(FormElementRec::kOffBarcodeBleed), 7);
    EXPECT_EQ(r.Byte(FormElementRec::kOffBarcodeCode), 4);
    EXPECT_EQ(r.TextFrom(FormElementRec::kOffBarcodeText), "QR");
    // Two bytes fewer in the data: the element reaches past them.
    EXPECT_FALSE(FormElementRec(e.data(), e.size() - 2).Inside());
}

TEST(FormRecords, AFontElementReadsItsLogFontAndColour)
{
    std::vector<uint8_t> e(FormElementRec::kFontSize, 0);
    e[5] = printing::kFormFont, e[6] = 120, e[7] = FormElementRec::kFontSize;
    uint8_t* lf = e.data() + 9;
    lf[0] = 0xD8, lf[1] = 0xFF, lf[2] = 0xFF, lf[3] = 0xFF;  // height -40
    lf[4] = 12;                                              // width
    lf[8] = 0x84, lf[9] = 0x03;                              // escapement 900
    lf[16] = 0xBC, lf[17] = 0x02;                            // weight 700
    lf[20] = 1, lf[22] = 1;                                  // italic, struck out
    const char face[] = "Arial";
    std::copy(face, face + 5, lf + 28);
    e[69] = 0x11, e[70] = 0x22, e[71] = 0x33, e[72] = 0x44;
    const FormElementRec r(e.data(), e.size());
    const printing::LogFontRec f = r.LogFont();
    EXPECT_EQ(f.Height(), -40);
    EXPECT_EQ(f.Width(), 12);
    EXPECT_EQ(f.Escapement(), 900);
    EXPECT_EQ(f.Weight(), 700);
    EXPECT_TRUE(f.Italic());
    EXPECT_FALSE(f.Underline());
    EXPECT_TRUE(f.StrikeOut());
    EXPECT_EQ(f.FaceName(), "Arial");
    EXPECT_EQ(r.U32(FormElementRec::kOffFontColor), 0x44332211u);
    EXPECT_EQ(printing::FormElementMinLength(printing::kFormFont), 73u);
}

}  // namespace
