// The label records: the conversion of old font records, the project data's
// defaults, the font description and the check of the sheet of labels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "labels_support.h"

using namespace labeltest;

namespace {

// An old 50-byte font record written over the start of a field's font, the rest
// of the 96 bytes holding what the record held before.
void WriteOld(EtikettSchrift& target, int16_t height, int16_t weight, uint8_t italic, const char* face)
{
    // The old record's fields get values the converted record must carry over: the height, width
    // -7, escapement 900, orientation -900 and the weight.
    OldLabelFont alt;
    alt.SetHeight(height);
    alt.SetWidth(-7);
    alt.SetEscapement(900);
    alt.SetOrientation(-900);
    alt.SetWeight(weight);
    // The rest holds the new form's bytes from the italic flag to the face name.
    using S = EtikettSchrift;
    // at maps a new-form offset from kOffItalic on to the same distance into the old record's
    // rest, so kOffItalic itself lands at kOffRest.
    auto at = [&alt](size_t off) { return alt.bytes + OldLabelFont::kOffRest + (off - S::kOffItalic); };
    *at(S::kOffItalic) = italic;
    *at(S::kOffCharSet) = 0;
    *at(S::kOffPitchAndFamily) = 0x22;
    std::memcpy(at(S::kOffFaceName), face, std::strlen(face));
    // Only the old record's size is copied, so the target bytes after it keep what they held.
    std::memcpy(target.bytes, alt.bytes, OldLabelFont::kSize);
}

class LabelFormatConversion : public ::testing::Test {
protected:
    LabelFormatConversion()
    {
        // Every byte starts as 0x5A, so any byte a conversion must not touch stands out in the
        // byte comparisons.
        std::memset(static_cast<void*>(format_.get()), 0x5A, sizeof(EtikettFormat));
        for (EtikettFeld& f : format_->feld) {
            // Each field then gets a new-form font: Arial, height -40, weight 700, no flags.
            f.schrift = EtikettSchrift{};
            f.schrift.SetHeight(-40);
            f.schrift.SetWeight(700);
            SetFace(f.schrift, "Arial");
        }
        for (LabelPicture& b : format_->bild) {
            // Every picture gets an empty path and print flag 7; only picture 0 gets a path, so
            // the first test can show how the flag is reset from it.
            std::memset(b.Pfad(), 0, LabelPicture::kPfadLength);
            b.SetDruck(7);
        }
        CStrToPascalField("logo.bmp", format_->bild[0].Pfad(), LabelPicture::kPfadLength);
    }
    std::unique_ptr<EtikettFormat> format_ = std::make_unique<EtikettFormat>();
};

TEST_F(LabelFormatConversion, OldFontRecordsAreRewrittenNewOnesKept)
{
    // Field 3: an old record (face letters lie where the new form has its flag
    // bytes and weight); field 4: a new record with weight 700 and no flags;
    // field 5: an old record of a short face whose flag bytes happen to be 0.
    WriteOld(format_->feld[3].schrift, -13, 400, 1, "Times New Roman");
    // 0x33 in the carried bytes shows the conversion clears everything from kOffCarried to the
    // end.
    std::memset(format_->feld[3].schrift.bytes + EtikettSchrift::kOffCarried, 0x33, EtikettSchrift::kCarriedLength);
    WriteOld(format_->feld[5].schrift, -13, 400, 0, "Ab");
    // Copies taken before the conversion, to show that fields 4 and 5 keep every byte.
    const EtikettSchrift keptNew = format_->feld[4].schrift;
    const EtikettSchrift keptShort = format_->feld[5].schrift;

    // Version 1 with flag 1 is the case that converts; the later test shows other versions or flag
    // 0 change nothing.
    EtikettFormatWandeln(*format_, 1, 1);

    const EtikettSchrift& s = format_->feld[3].schrift;
    EXPECT_EQ(s.Height(), -13);
    EXPECT_EQ(s.Width(), -7);
    EXPECT_EQ(s.Escapement(), 900);
    EXPECT_EQ(s.Orientation(), -900);
    EXPECT_EQ(s.Weight(), 400);
    // Unary + prints the uint8_t as a number rather than a character.
    EXPECT_EQ(+s.Italic(), 1);
    EXPECT_EQ(+s.PitchAndFamily(), 0x22);
    EXPECT_EQ(s.FaceName(), "Times New Roman");
    for (size_t i = EtikettSchrift::kOffCarried; i < EtikettSchrift::kSize; ++i)
        ASSERT_EQ(s.bytes[i], 0) << i;
    EXPECT_EQ(std::memcmp(&format_->feld[4].schrift, &keptNew, sizeof keptNew), 0);
    EXPECT_EQ(std::memcmp(&format_->feld[5].schrift, &keptShort, sizeof keptShort), 0);
    // Picture 0, which has a path, ends with print flag 1; picture 1, whose path is empty, ends
    // with 0, both starting from 7.
    EXPECT_EQ(+format_->bild[0].Druck(), 1);
    EXPECT_EQ(+format_->bild[1].Druck(), 0);
}

TEST_F(LabelFormatConversion, OldFormTakesTwoOfTheFourSigns)
{
    struct Case {
        uint8_t italic, underline, strikeOut;
        int32_t weight;
        bool old;
    } cases[] = {
        {0, 0, 0, 700, false},    {2, 0, 0, 700, false},      {0, 0, 0, 1000001, false}, {2, 2, 0, 400, true},
        {0, 2, 2, 400, true},     {2, 0, 2, 400, true},       {2, 0, 0, 1000001, true},  {1, 1, 1, 1000000, false},
        {0, 0, 2, 1000001, true}, {0, 2, 0, -1000001, false},
    };
    // The cases show the rule. A flag byte of 2 is a sign and 1 is not. A weight of 1000001 is a
    // sign, while 1000000 and -1000001 are not. Two signs make the record old: {2, 0, 0, 1000001}
    // has italic and weight and is old, while {0, 2, 0, -1000001} has one sign only.
    for (const Case& c : cases) {
        EtikettSchrift s{};
        s.SetItalic(c.italic);
        s.SetUnderline(c.underline);
        s.SetStrikeOut(c.strikeOut);
        s.SetWeight(c.weight);
        EXPECT_EQ(printing::labels::IstAlteSchrift(s), c.old)
            << int(c.italic) << int(c.underline) << int(c.strikeOut) << " " << c.weight;
    }
}

TEST_F(LabelFormatConversion, NothingChangesFromVersionTwoOrWithoutTheFlag)
{
    WriteOld(format_->feld[3].schrift, -13, 400, 1, "Times New Roman");
    // The whole format is copied once. The cases run one after another on the same format, so each
    // must leave it unchanged byte for byte.
    const auto before = std::make_unique<EtikettFormat>(*format_);
    struct Case {
        int16_t version;
        uint8_t flag;
    } cases[] = {{2, 1}, {3, 1}, {1, 0}, {0, 0}};
    for (const Case& c : cases) {
        EtikettFormatWandeln(*format_, c.version, c.flag);
        EXPECT_EQ(std::memcmp(format_.get(), before.get(), sizeof(EtikettFormat)), 0)
            << c.version << " " << int(c.flag);
    }
}

TEST(LabelFontDescription, FaceCommaPointsAndPkt)
{
    struct Case {
        const char* face;
        int32_t height;
        const char* text;
    } cases[] = {
        {"Arial", -13, "Arial, 10 Pkt."},
        {"Arial", 12, "Arial, 12 Pkt."},
        {"Arial", -1, "Arial, 1 Pkt."},  // 0.5 + 0.75 truncated
        {"Arial", -2, "Arial, 2 Pkt."},
        {"Arial", 0, "Arial, 0 Pkt."},
        {"", -13, "10 Pkt."},
        {"Arial,", -13, "Arial,10 Pkt."},    // ends with a comma
        {"Arial,x", -13, "Arial,x10 Pkt."},  // a comma second-last
        // A face of 32 characters: the description is cut to its 40.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ abcde", -13, "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcde, 10 Pkt"},
    };
    for (const Case& c : cases) {
        EtikettSchrift s{};
        SetFace(s, c.face);
        s.SetHeight(c.height);
        // A length byte and 40 characters, all set to 0x77 first, so the zero check below shows
        // every byte after the text gets cleared.
        uint8_t out[41];
        std::memset(out, 0x77, sizeof out);
        // -13 gives 13 * 0.75 + 0.5 = 10.25, truncated to 10, and -2 gives 2, while a positive 12
        // is printed as it is. An empty face gets no separator, and neither does a face ending in
        // a comma or with one second-last.
        SchriftBeschreibung(s, out);
        // The 32-character face plus ", 10 Pkt." (9) would be 41, one over 40, so the final dot is
        // dropped.
        EXPECT_EQ(Pascal(out, sizeof out), c.text) << c.face << " " << c.height;
        for (size_t i = size_t(out[0]) + 1; i < sizeof out; ++i)
            ASSERT_EQ(out[i], 0) << c.face;
    }
}

TEST(LabelFontDescription, AFaceThatFillsItsFieldIsReadWithinIt)
{
    EtikettSchrift s{};
    // The face field is filled to its end with 'W' and no terminator, and the carried bytes after
    // it with 'X'.
    std::memset(s.bytes + EtikettSchrift::kOffFaceName, 'W', EtikettSchrift::kFaceNameLength);
    std::memset(s.bytes + EtikettSchrift::kOffCarried, 'X', EtikettSchrift::kCarriedLength);
    s.SetHeight(-13);
    uint8_t out[41];
    SchriftBeschreibung(s, out);
    // Only the 32 'W' are read, none of the 'X', and 32 plus ", 10 Pkt" is exactly 40.
    EXPECT_EQ(Pascal(out, sizeof out), std::string(32, 'W') + ", 10 Pkt");
}

using P = ProjektDaten;

class ProjectDefaults : public LabelFixture {
protected:
    // Each test starts with the global pointing at this fixture's data_.
    ProjectDefaults() { g_ProjektDaten = &data_; }
    // The default text of slot i (0-based).
    std::string Slot(int i) const
    {
        const uint8_t* at = data_.At(P::kOffTexte);
        // Slot i begins after the widths of slots 0 to i - 1 in kProjektTexte; slot 2, for
        // instance, begins after the widths of slots 0 and 1.
        for (int k = 0; k < i; ++k)
            at += printing::labels::kProjektTexte[k].breite;
        return Pascal(at, printing::labels::kProjektTexte[i].breite);
    }
    ProjektDaten data_;
};

TEST_F(ProjectDefaults, FillsEveryPartWhoseFlagIsZero)
{
    data_.SetTextWahl(0);
    // A fresh record has every flag at 0, so every part gets filled.
    ProjektDatenVorgaben();
    EXPECT_EQ(+data_.Nachkomma1(), 2);
    EXPECT_EQ(Pascal(data_.At(P::kOffCode1), 4), "DM");
    EXPECT_EQ(Pascal(data_.At(P::kOffName1), 31), "Deutsche Mark");
    EXPECT_EQ(Pascal(data_.At(P::kOffHundertstel1), 21), "Pfennig");
    EXPECT_EQ(Pascal(data_.At(P::kOffCode2), 4), "EUR");
    EXPECT_EQ(Pascal(data_.At(P::kOffName2), 31), "Euro");
    EXPECT_EQ(Pascal(data_.At(P::kOffHundertstel2), 21), "Cent");
    EXPECT_EQ(data_.WaehrungWert(), 256);
    EXPECT_EQ(+data_.WaehrungGesetzt(), 0) << "the flag is the application's";

    // Each slot holds its text, cut to its width.
    EXPECT_EQ(Slot(0), "Text 1401 der Vorgaben, lang genug zum K");
    // Each slot's text is cut to that slot's width; slot 2 keeps only "Text 1403 der Vorgab".
    EXPECT_EQ(Slot(2), "Text 1403 der Vorgab");
    // With text choice 0, slot 8 holds text 1410; choice 1 gives 1409, as the next test shows.
    EXPECT_EQ(Slot(8), "Text 1410 der Vorgaben, lang genug zum K");
    EXPECT_EQ(Slot(9), "Text 1411 der Vorgaben, lang genug zum K");
    EXPECT_EQ(Slot(20), "T12");
    EXPECT_EQ(Slot(22), "T11");
    EXPECT_EQ(Slot(25), "T38");
    EXPECT_EQ(Slot(28), "T9");
    EXPECT_EQ(Slot(29), "T10");
    EXPECT_EQ(+data_.ReihenfolgeGesetzt(), 0);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(+data_.Reihenfolge(i), i + 1);
    EXPECT_EQ(Pascal(data_.At(P::kOffZusatztext), 41), "Zusatztext 1");
    EXPECT_EQ(Pascal(data_.At(P::kOffZusatztext + 41), 41), "Zusatztext 2");
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(ProjectDefaults, TheTextChoiceSelectsSlotNineAndSetFlagsKeepTheirParts)
{
    data_.SetTextWahl(1);
    ProjektDatenVorgaben();
    EXPECT_EQ(Slot(8), "Text 1409 der Vorgaben, lang genug zum K");

    ProjektDaten set;
    // 0xA5 everywhere sets every flag. The old flag field's length byte is zeroed, so there is no
    // text to convert, and no byte may change.
    std::memset(set.bytes, 0xA5, sizeof set.bytes);
    set.At(P::kOffAltesKennzeichen)[0] = 0;
    const ProjektDaten before = set;
    g_ProjektDaten = &set;
    ProjektDatenVorgaben();
    EXPECT_EQ(std::memcmp(set.bytes, before.bytes, sizeof set.bytes), 0);
}

TEST_F(ProjectDefaults, OldFlagTextBecomesThePlusFlag)
{
    struct Case {
        const char* text;
        uint8_t plus;  // the flag after; 9: untouched
        bool emptied;
    } cases[] = {
        {"##+", 1, true}, {"##-", 0, true}, {"##*", 9, false}, {"##", 9, false}, {"#+", 9, false}, {"#++", 9, false},
    };
    for (const Case& c : cases) {
        data_ = ProjektDaten{};
        // Plus starts at 9, so a 9 afterwards means the text did not convert.
        data_.SetPlus(9);
        CStrToPascalField(c.text, data_.At(P::kOffAltesKennzeichen), P::kKennzeichenLength);
        ProjektDatenVorgaben();
        // Only exactly "##+" and "##-" convert, to 1 and 0; "##*", "##", "#+" and "#++" leave Plus
        // at 9 and the text in place.
        EXPECT_EQ(+data_.Plus(), c.plus) << c.text;
        EXPECT_EQ(Pascal(data_.At(P::kOffAltesKennzeichen), 4), c.emptied ? "" : c.text) << c.text;
        if (c.emptied) {
            // A converted text clears the field's first four bytes, its length byte included.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data_.At(P::kOffAltesKennzeichen)), 4),
                      std::string(4, '\0'));
        }
    }
}

TEST_F(ProjectDefaults, WithoutProjectDataABoxAndNoCrash)
{
    g_ProjektDaten = nullptr;
    // With no project data, the call raises one box naming the missing record and its code, and
    // returns.
    ProjektDatenVorgaben();
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_NE(BoxTexts()[0].find("Etikettendaten fehlen: ProjektDaten"), std::string::npos) << BoxTexts()[0];
    EXPECT_NE(BoxTexts()[0].find("52205"), std::string::npos) << BoxTexts()[0];
}

class SheetCheck : public LabelFixture {
protected:
    SheetCheck()
    {
        data_ = EtikettDruckDaten{};
        g_EtikettDruckDaten = &data_;
    }
    EtikettDruckDaten data_;
};

TEST_F(SheetCheck, CountAndSpacingDecideWithTheirMessages)
{
    struct Case {
        int16_t columns, rows, x, y;
        uint8_t matrix, second;
        bool ok;
        const char* box;  // "" none
        int16_t perSheet, xAfter, yAfter;
    } cases[] = {
        {5, 11, 200, 200, 0, 0, false, "Zu viele Etiketten", 55, 200, 200},
        {5, 10, 149, 100, 0, 0, false, "Abstand zu klein", 50, 150, 100},
        {5, 10, 150, 99, 0, 0, false, "Abstand zu klein", 50, 150, 100},
        {5, 10, 150, 100, 0, 0, true, "", 50, 150, 100},
        {0, 0, 150, 100, 0, 0, true, "", 1, 150, 100},
        // A matrix printer: columns and rows do not count.
        {20, 20, 150, 100, 1, 0, true, "", 1, 150, 100},
        {20, 20, 150, 100, 1, 3, true, "", 2, 150, 100},
        // Too many labels is told first, the spacings stay.
        {10, 10, 10, 10, 0, 0, false, "Zu viele Etiketten", 100, 10, 10},
    };
    for (const Case& c : cases) {
        // Cleared before each case, so the box count belongs to that case alone.
        boxes_.Clear();
        data_.SetColumns(c.columns);
        data_.SetRows(c.rows);
        data_.SetXSpacing(c.x);
        data_.SetYSpacing(c.y);
        data_.SetMatrixPrinter(c.matrix);
        data_.SetSecondLabel(c.second);
        const std::string what = std::to_string(c.columns) + "x" + std::to_string(c.rows);
        // 5x10 = 50 passes, while 5x11 = 55 and 10x10 = 100 are too many. A spacing below 150 in x
        // or 100 in y fails and is raised to that value (149 becomes 150). 0x0 gives one label per
        // sheet. Too many labels is reported first and leaves the spacings as they were.
        EXPECT_EQ(EtikettDruckPruefen(), c.ok) << what;
        EXPECT_EQ(data_.LabelsPerSheet(), c.perSheet) << what;
        EXPECT_EQ(data_.XSpacing(), c.xAfter) << what;
        EXPECT_EQ(data_.YSpacing(), c.yAfter) << what;
        if (*c.box) {
            ASSERT_EQ(boxes_.Boxes().size(), 1u) << what;
            // rfind from position 0 returning 0 means the box text starts with the expected
            // message.
            EXPECT_EQ(BoxTexts()[0].rfind(c.box, 0), 0u) << BoxTexts()[0];
            const char* code = std::string(c.box) == "Zu viele Etiketten" ? "52201" : "52202";
            EXPECT_NE(BoxTexts()[0].find(code), std::string::npos) << BoxTexts()[0];
        } else {
            EXPECT_TRUE(boxes_.Boxes().empty()) << what;
        }
    }
}

TEST_F(SheetCheck, AnEmptyBodyFontBecomesCourierNewElevenPoints)
{
    // The default record has an empty face, so the default body font is filled in.
    EtikettDruckVorgaben(data_);
    EXPECT_EQ(data_.BodyFont().FaceName(), "Courier New");
    EXPECT_EQ(data_.BodyFont().Height(), -38);
    EXPECT_EQ(data_.BodyFont().Weight(), 400);

    EtikettSchrift arial;
    SetFace(arial, "Arial");
    arial.SetHeight(-50);
    arial.SetWeight(700);
    data_.SetBodyFont(arial);
    // A font that is already set is kept as it is.
    EtikettDruckVorgaben(data_);
    EXPECT_EQ(data_.BodyFont().FaceName(), "Arial");
    EXPECT_EQ(data_.BodyFont().Height(), -50);
    EXPECT_EQ(data_.BodyFont().Weight(), 700);
}

TEST_F(SheetCheck, WithoutPrintSettingsABoxAndFalse)
{
    g_EtikettDruckDaten = nullptr;
    EXPECT_FALSE(EtikettDruckPruefen());
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_NE(BoxTexts()[0].find("EtikettDruckDaten"), std::string::npos);
}

TEST(LabelMulDiv, RoundsHalvesAwayFromZero)
{
    struct Case {
        int32_t a, b, c, r;
    } cases[] = {{11, 250, 72, 38}, {-13, 72, 254, -4}, {13, 254, 72, 46},        {1, 1, 2, 1},       {-1, 1, 2, -1},
                 {3, 1, 2, 2},      {5, 7, 0, 0},       {1 << 30, 4, 8, 1 << 29}, {-40, 72, 250, -12}};
    // a * b / c rounded half away from zero: 11 * 250 / 72 = 2750 / 72 ≈ 38.19 gives 38, and -13 *
    // 72 / 254 = -936 / 254 ≈ -3.69 gives -4. 1 / 2 gives 1 and -1 / 2 gives -1. A zero divisor
    // gives 0, and 2^30 * 4 = 2^32 must not wrap, as the result 2^29 expects.
    for (const Case& c : cases)
        EXPECT_EQ(printing::labels::MulDiv(c.a, c.b, c.c), c.r) << c.a << "*" << c.b << "/" << c.c;
}

}  // namespace
