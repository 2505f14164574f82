// The label records' bytes: each record is filled field by field and compared
// with its bytes written out by hand (little-endian, at the offsets the
// application's stored records use).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "printing/labels/etikett.h"
#include "printing/server/etikettdaten.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, size_t off, std::initializer_list<uint8_t> v)
{
    // std::copy does no bounds check, so off plus the list's length must stay within the vector.
    std::copy(v.begin(), v.end(), b.begin() + static_cast<std::ptrdiff_t>(off));
}

Bytes Of(const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    // Copies the record's raw bytes so they can be compared with the hand-written vector.
    return Bytes(b, b + n);
}

// The differing offsets, for a readable failure.
std::vector<size_t> Diff(const Bytes& a, const Bytes& b)
{
    std::vector<size_t> d;
    // Only the common length is compared; each test first asserts that the record's size matches
    // the vector.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            d.push_back(i);
    return d;
}

// A font filled with distinct values, and its 96 bytes written at off.
void FillFont(EtikettSchrift& s)
{
    // Every field gets a distinct value, so a shifted field shows up as a diff. For example,
    // -0x01020304 is 0xFEFDFCFC in two's complement, which PutFont writes little-endian as FC FC
    // FD FE.
    s.SetHeight(-0x01020304);
    s.SetWidth(0x11121314);
    s.SetEscapement(900);
    s.SetOrientation(0x21222324);
    s.SetWeight(700);
    s.SetItalic(1);
    s.SetUnderline(2);
    s.SetStrikeOut(3);
    s.SetCharSet(4);
    s.SetOutPrecision(5);
    s.SetClipPrecision(6);
    s.SetQuality(7);
    s.SetPitchAndFamily(8);
    s.SetFaceName("Arial");
    // The two carried bytes mark the first and last byte of a 32-byte span. PutFont expects them
    // at font offsets 60 and 91, just before the colour.
    s.bytes[EtikettSchrift::kOffCarried] = 0xA0;
    s.bytes[EtikettSchrift::kOffCarried + 31] = 0xAF;
    s.SetColor(0x00C0FFEE);
}

void PutFont(Bytes& b, size_t off)
{
    // The font occupies 96 bytes. Width is at 4, escapement 900 (0x384) at 8, orientation at 12,
    // weight 700 (0x2BC) at 16, the eight one-byte settings at 20 to 27, and the face at 28. The
    // face's unused tail stays zero.
    Put(b, off + 0, {0xFC, 0xFC, 0xFD, 0xFE});
    Put(b, off + 4, {0x14, 0x13, 0x12, 0x11});
    Put(b, off + 8, {0x84, 0x03, 0x00, 0x00});
    Put(b, off + 12, {0x24, 0x23, 0x22, 0x21});
    Put(b, off + 16, {0xBC, 0x02, 0x00, 0x00});
    Put(b, off + 20, {1, 2, 3, 4, 5, 6, 7, 8});
    Put(b, off + 28, {'A', 'r', 'i', 'a', 'l'});
    Put(b, off + 60, {0xA0});
    Put(b, off + 91, {0xAF});
    Put(b, off + 92, {0xEE, 0xFF, 0xC0, 0x00});
}

TEST(LabelRecordBytes, PrintSettingsAndTheirBodyFont)
{
    EtikettDruckDaten d{};
    d.SetColumns(3);
    d.SetRows(0x0102);
    d.SetXSpacing(-2);
    d.SetYSpacing(0x0304);
    d.SetLabelsPerSheet(24);
    EtikettSchrift body;
    FillFont(body);
    d.SetBodyFont(body);
    d.SetMatrixPrinter(1);
    d.SetConversionMode(2);
    d.SetSecondLabel(0x5A);

    Bytes want(122, 0);
    // Columns, rows and spacings are 16-bit little-endian. Rows 0x0102 become 02 01 at 6, and an X
    // spacing of -2 becomes FE FF at 12; bytes 0 to 3 and 8 to 11 stay zero.
    Put(want, 4, {3, 0});
    Put(want, 6, {0x02, 0x01});
    Put(want, 12, {0xFE, 0xFF});
    Put(want, 14, {0x04, 0x03});
    Put(want, 16, {24, 0});
    // The body font fills bytes 20 to 115. The matrix printer flag sits at 118, the conversion
    // mode at 119, and 120 stays zero.
    PutFont(want, 20);
    Put(want, 118, {1, 2});
    Put(want, 121, {0x5A});
    ASSERT_EQ(sizeof d, want.size());
    EXPECT_EQ(Diff(Of(&d, sizeof d), want), std::vector<size_t>{});
}

TEST(LabelRecordBytes, FormatFieldsSizesTextsLinesAndPictures)
{
    auto f = std::make_unique<EtikettFormat>();
    f->feld[0].SetDruck(1);
    f->feld[1].SetX(0x0102);
    f->feld[1].SetY(-1);
    f->feld[1].SetAttrA(0x0A);
    f->feld[1].SetAttrB(0x0B);
    FillFont(f->feld[2].schrift);
    f->feld[73].beschreibung[0] = 3;
    f->feld[73].beschreibung[40] = 0x40;
    f->groesse8.SetBreite(0x0201);
    f->groesse8.SetHoehe(0x0403);
    f->groesse16[7].SetHoehe(0x0605);
    f->werte0.SetW(2, 0x0807);
    f->werte33.SetW(0, 0x0A09);
    f->zusatz[7] = 0x77;
    FillFont(f->zusatzSchrift[5].schrift);
    f->zusatzSchrift[5].beschreibung[0] = 0x41;
    f->zusatzSchrift[5].anwendung[8] = 0x42;
    f->anwendung2 = 0x43;
    f->text[0][0] = 2;
    f->text[7][60] = 0x44;
    f->linie[0].SetDruck(1);
    f->linie[7].SetX1(0x0B0A);
    f->linie[7].SetY2(0x0D0C);
    f->linie[7].SetBreite(5);
    f->bild[0].Pfad()[0] = 1;
    f->bild[1].SetDruck(1);
    f->bild[1].SetX(0x0F0E);
    f->bild[1].SetByte1(0x45);
    f->bild[1].SetByte2(0x46);
    f->bild[1].SetWert2(0x1110);
    f->gemeinsam = 0x47;

    Bytes want(12582, 0);
    // Fields start at 71 and are 144 bytes each, so 74 fields end at 71 + 74 * 144 = 10727, where
    // groesse8 begins. Within a field, the print flag is at 0, X at 1, Y at 3, the attributes at 5
    // and 6, the font at 7, and the description from 103 to 143.
    Put(want, 71, {1});
    Put(want, 71 + 144 + 1, {0x02, 0x01, 0xFF, 0xFF, 0x0A, 0x0B});
    PutFont(want, 71 + 2 * 144 + 7);
    Put(want, 71 + 73 * 144 + 103, {3});
    Put(want, 71 + 73 * 144 + 143, {0x40});
    Put(want, 10727, {0x01, 0x02, 0x03, 0x04});
    // groesse16 entries are 4 bytes each with the height at 2. werte0 starts at 10763 with 2-byte
    // values, werte33 starts at 10769, and zusatz starts at 10775.
    Put(want, 10731 + 7 * 4 + 2, {0x05, 0x06});
    Put(want, 10763 + 4, {0x07, 0x08});
    Put(want, 10769, {0x09, 0x0A});
    Put(want, 10782, {0x77});
    // zusatzSchrift entries are 146 bytes each: the font at 0, the description from 96, and
    // anwendung ending at 145.
    PutFont(want, 10937 + 5 * 146);
    Put(want, 10937 + 5 * 146 + 96, {0x41});
    Put(want, 10937 + 5 * 146 + 145, {0x42});
    Put(want, 11813, {0x43});
    // Texts are 61 bytes each from 11814. The lines begin at 12302 = 11814 + 8 * 61.
    Put(want, 11814, {2});
    Put(want, 11814 + 7 * 61 + 60, {0x44});
    Put(want, 12302, {1});
    // Lines are 10 bytes each: the flag at 0, X1 at 1, Y1 at 3, X2 at 5, Y2 at 7, and the width at
    // 9. The pictures begin at 12382 = 12302 + 8 * 10.
    Put(want, 12302 + 7 * 10 + 1, {0x0A, 0x0B});
    Put(want, 12302 + 7 * 10 + 7, {0x0C, 0x0D, 5});
    Put(want, 12382 + 1, {1});
    // Pictures are 92 bytes each: the flag at 0, the path from 1, X at 82, the two bytes at 86 and
    // 87, and wert2 at 90. gemeinsam is the record's last byte.
    Put(want, 12382 + 92, {1});
    Put(want, 12382 + 92 + 82, {0x0E, 0x0F});
    Put(want, 12382 + 92 + 86, {0x45, 0x46});
    Put(want, 12382 + 92 + 90, {0x10, 0x11});
    Put(want, 12581, {0x47});
    ASSERT_EQ(sizeof *f, want.size());
    EXPECT_EQ(Diff(Of(f.get(), sizeof *f), want), std::vector<size_t>{});
}

TEST(LabelRecordBytes, ProjectDataCurrenciesTextsAndFlags)
{
    using P = ProjektDaten;
    auto p = std::make_unique<ProjektDaten>();
    // The byte lists below fix where each kOff constant lands; for instance, kOffAltesKennzeichen
    // is 47 and kOffTexte is 587.
    p->At(P::kOffAltesKennzeichen)[0] = 3;
    p->At(P::kOffAltesKennzeichen)[3] = '+';
    p->SetTextWahl(1);
    p->SetWaehrungGesetzt(1);
    p->SetNachkomma1(2);
    p->At(P::kOffCode1)[0] = 3;
    p->At(P::kOffName1)[30] = 0x31;
    p->At(P::kOffHundertstel1)[0] = 4;
    p->SetEnde1(0x32);
    p->At(P::kOffCode2)[3] = 'R';
    p->At(P::kOffName2)[0] = 4;
    p->At(P::kOffHundertstel2)[20] = 0x33;
    p->SetEnde2(0x34);
    p->SetWaehrungWert(0x1234);
    p->SetTexteGesetzt(1);
    p->At(P::kOffTexte)[0] = 5;
    p->At(P::kOffTexte)[1049] = 0x35;
    p->SetReihenfolgeGesetzt(1);
    p->SetReihenfolge(8, 9);
    p->SetZusatztexteGesetzt(1);
    p->At(P::kOffZusatztext)[0] = 6;
    p->At(P::kOffZusatztext + P::kZusatztextLength)[40] = 0x36;
    p->SetPlus(1);

    Bytes want(1800, 0);
    Put(want, 47, {3});
    Put(want, 50, {'+'});
    Put(want, 285, {1});
    // The set flag at 341 is followed by the first currency block at 342: decimals at 342, the
    // code at 343, the name at 347, the hundredths at 378, and the end byte at 399. The second
    // block starts at 402.
    Put(want, 341, {1, 2, 3});
    Put(want, 342 + 5 + 30, {0x31, 4});
    Put(want, 342 + 57, {0x32});
    Put(want, 402 + 3, {'R', 4});
    Put(want, 402 + 35 + 20, {0x33, 0x34});
    // The 16-bit value 0x1234 is stored little-endian as 34 12.
    Put(want, 579, {0x34, 0x12});
    Put(want, 586, {1, 5});
    Put(want, 587 + 1049, {0x35, 1});
    // SetReihenfolge(8, 9) puts 9 at index 8 of the order bytes starting at 1638.
    Put(want, 1638 + 8, {9});
    Put(want, 1648, {1, 6});
    // Each additional text is kZusatztextLength, 41 bytes, so the second one starts at 1649 + 41.
    Put(want, 1649 + 41 + 40, {0x36});
    Put(want, 1799, {1});
    ASSERT_EQ(sizeof *p, want.size());
    EXPECT_EQ(Diff(Of(p.get(), sizeof *p), want), std::vector<size_t>{});
}

}  // namespace
