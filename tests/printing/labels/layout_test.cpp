// The label layout: a pass through the layout table gives every item of a
// format back unchanged, each kind of item carries its members in the table, and
// a full table refuses the next item.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "labels_support.h"
#include "printing/labels/layout.h"
#include "support/campaign_size.h"

using namespace labeltest;

namespace {

// Compares the two formats byte by byte over the whole record and names the first differing offset
// with both byte values. An empty string means the bytes are equal, so an ASSERT_EQ against ""
// prints where a pass changed the format.
std::string FirstDifference(const EtikettFormat& a, const EtikettFormat& b)
{
    const auto* x = reinterpret_cast<const uint8_t*>(&a);
    const auto* y = reinterpret_cast<const uint8_t*>(&b);
    for (size_t i = 0; i < sizeof(EtikettFormat); ++i)
        if (x[i] != y[i])
            return "offset " + std::to_string(i) + ": " + std::to_string(x[i]) + " != " + std::to_string(y[i]);
    return "";
}

// What an editor sees: checks the table, changes nothing.
LayoutTabelle* g_seen = nullptr;
// The editor callback for EtikettLayoutDurchlauf only keeps the table's address and writes
// nothing. Any change to the format after the pass therefore comes from the conversion to and from
// the table, not from the callback.
void Look(LayoutTabelle& t) { g_seen = &t; }

TEST(LabelLayoutPass, LeavesARandomConsistentFormatByteForByte)
{
    // The number of seeds is read through CampaignCount under the name KV_LAYOUT_RUNS, with 200
    // passed as its default.
    const int runs = int(kvtest::CampaignCount("KV_LAYOUT_RUNS", 200));
    for (int seed = 1; seed <= runs; ++seed) {
        auto format = RandomFormat(uint32_t(seed));
        // The untouched copy is compared after the pass. Each seed rebuilds the same random
        // format, so the seed printed on failure reproduces it.
        const auto before = std::make_unique<EtikettFormat>(*format);
        EtikettLayoutDurchlauf(*format, &Look);
        ASSERT_EQ(FirstDifference(*before, *format), "") << "seed " << seed;
    }
}

TEST(LabelLayoutPass, ATableOf78ItemsEachKindWithItsMembers)
{
    // Seed 7 fills every byte at random, and the setters below then put recognisable values into
    // single members. Each value must come out at exactly one table entry.
    auto format = RandomFormat(7);
    // Some values that identify where they came from.
    format->groesse8.SetBreite(111);
    format->groesse8.SetHoehe(222);
    format->groesse16[3].SetBreite(-19);  // field 19
    format->groesse16[3].SetHoehe(1919);
    format->zusatz[4] = 0x28;  // field 28
    format->gemeinsam = 0x45;
    CStrToPascalField("Zusatz 68", format->text[2], 61);
    format->werte33.SetW(0, 3301);
    format->werte33.SetW(1, -3302);
    format->werte33.SetW(2, 3306);
    format->feld[33].SetAttrA(0x33);
    CStrToPascalField("/bilder/logo.bmp", format->bild[1].Pfad(), 81);
    format->bild[1].SetDruck(1);
    format->bild[1].SetByte1(0xB1);
    format->bild[1].SetByte2(0xB2);
    format->bild[1].SetWert1(1001);
    format->bild[1].SetWert2(-1002);
    LabelLine& line = format->linie[7];
    line.SetDruck(1);
    line.SetX1(10);
    line.SetY1(20);
    line.SetX2(30);
    line.SetY2(40);
    line.SetBreite(5);

    auto t = std::make_unique<LayoutTabelle>();
    LayoutTabelleLeeren(*t);
    LayoutAusFormat(*t, *format);
    // The unary + turns byte-sized members into int, so gtest prints numbers rather than
    // characters; the same holds for every + below.
    ASSERT_EQ(+t->anzahl, 78);
    // The positions in the editor's order.
    const LayoutEintrag& f8 = t->eintrag[9];
    EXPECT_EQ(f8.x, format->feld[8].X());
    EXPECT_EQ(+f8.wert[0], 111);
    EXPECT_EQ(+f8.wert[1], 222);
    EXPECT_EQ(+t->eintrag[21].wert[0], -19);  // field 19
    EXPECT_EQ(+t->eintrag[21].wert[1], 1919);
    EXPECT_EQ(+t->eintrag[4].zusatz, 0x28);      // field 28
    EXPECT_EQ(+t->eintrag[13].gemeinsam, 0x45);  // field 12
    EXPECT_EQ(+t->eintrag[43].gemeinsam, 0x45);  // field 45
    EXPECT_STREQ(t->eintrag[62].text.GetText(), "Zusatz 68");
    const LayoutEintrag& f33 = t->eintrag[30];
    EXPECT_EQ(+f33.attrA, 0x33);
    EXPECT_EQ(+f33.wert[0], 3301);
    EXPECT_EQ(+f33.wert[1], -3302);
    EXPECT_EQ(+f33.wert6, 3306);
    const LayoutEintrag& b2 = t->eintrag[69];
    EXPECT_EQ(+b2.druck, 1);
    EXPECT_STREQ(b2.text.GetText(), "/bilder/logo.bmp");
    EXPECT_EQ(+b2.attrA, 0xB1);
    EXPECT_EQ(+b2.bild, 0xB2);
    EXPECT_EQ(+b2.wert[0], 1001);
    EXPECT_EQ(+b2.wert[1], -1002);
    // A line keeps its first point in x and y, and its second point and its width in wert[2],
    // wert[3] and wert[4].
    const LayoutEintrag& l8 = t->eintrag[77];
    EXPECT_EQ(+l8.druck, 1);
    EXPECT_EQ(+l8.x, 10);
    EXPECT_EQ(+l8.y, 20);
    EXPECT_EQ(+l8.wert[2], 30);
    EXPECT_EQ(+l8.wert[3], 40);
    EXPECT_EQ(+l8.wert[4], 5);
    // The conversion leaves art at 0 and beschriftung empty in every entry it fills.
    for (int i = 0; i < t->anzahl; ++i) {
        EXPECT_EQ(+t->eintrag[i].art, 0) << i;
        EXPECT_TRUE(t->eintrag[i].beschriftung.IsEmpty()) << i;
    }
}

TEST(LabelLayoutPass, APictureComesBackPrintedExactlyWhenItHasAPath)
{
    // The pass sets each picture's print flag from its path. bild[0] is marked printed with an
    // empty path and comes back unprinted; bild[1] has a path, is marked unprinted, and comes back
    // printed. No editor callback is needed.
    auto format = RandomFormat(3);
    std::memset(format->bild[0].Pfad(), 0, 81);
    format->bild[0].SetDruck(1);
    CStrToPascalField("a.bmp", format->bild[1].Pfad(), 81);
    format->bild[1].SetDruck(0);
    EtikettLayoutDurchlauf(*format, nullptr);
    EXPECT_EQ(+format->bild[0].Druck(), 0);
    EXPECT_EQ(+format->bild[1].Druck(), 1);
}

TEST(LabelLayoutPass, ReadersStayWithinTheFormatsWidths)
{
    // A count byte beyond its field (a damaged format) is read within the field.
    auto format = RandomFormat(11);
    // A text field is 61 bytes, so 200 is capped to 60, the field minus its count byte. A path is
    // 81 bytes, so 250 becomes 80.
    format->text[0][0] = 200;
    std::memset(format->text[0] + 1, 'x', 60);
    format->bild[0].Pfad()[0] = 250;
    std::memset(format->bild[0].Pfad() + 1, 'y', 80);
    const auto before = std::make_unique<EtikettFormat>(*format);
    EtikettLayoutDurchlauf(*format, nullptr);
    EXPECT_EQ(+format->text[0][0], 60);
    EXPECT_EQ(+format->bild[0].Pfad()[0], 80);
    // The neighbouring text and the picture's X keep their bytes, which shows the capped reads did
    // not run past their fields.
    EXPECT_EQ(std::memcmp(format->text[1], before->text[1], 61), 0);
    EXPECT_EQ(format->bild[0].X(), before->bild[0].X());
}

class LabelLayoutTable : public LabelFixture {};

TEST_F(LabelLayoutTable, TheHundredAndFirstItemIsRefused)
{
    auto t = std::make_unique<LayoutTabelle>();
    LayoutTabelleLeeren(*t);
    // Emptying the table also sets its four einstellung values to these numbers.
    EXPECT_EQ(+t->einstellung[0], 800);
    EXPECT_EQ(+t->einstellung[1], 450);
    EXPECT_EQ(+t->einstellung[2], 5);
    EXPECT_EQ(+t->einstellung[3], 5);
    for (int i = 0; i < 100; ++i)
        ASSERT_NE(LayoutEintragAnfuegen(*t, 1, i, -i), nullptr) << i;
    EXPECT_TRUE(boxes_.Boxes().empty());
    LabelLine line{1, 1, 2, 3, 4, 5};
    // On the full table both the line append and the next entry append are refused. Each refusal
    // shows a box, which gives the two boxes checked below, and the count stays at 100.
    LayoutLinieAnfuegen(*t, line);
    EXPECT_EQ(LayoutEintragAnfuegen(*t, 1, 5, 5), nullptr);
    EXPECT_EQ(+t->anzahl, 100);
    ASSERT_EQ(boxes_.Boxes().size(), 2u);
    // rfind with position 0 returns 0 only when the box text starts with the overflow message.
    EXPECT_EQ(BoxTexts()[0].rfind("Layout-Überlauf, QUN interner Fehler Nr. 209", 0), 0u) << BoxTexts()[0];
    EXPECT_EQ(+t->eintrag[99].x, 99);

    // Reading gives the items in order and stops after the last.
    uint8_t druck = 0;
    int32_t x = 0, y = 0;
    for (int i = 0; i < 100; ++i) {
        // Reading walks the entries from the first. After the hundredth it returns nullptr and
        // leaves x untouched, so the value 4711 survives.
        ASSERT_NE(LayoutEintragLesen(*t, druck, x, y), nullptr);
        EXPECT_EQ(x, i);
        EXPECT_EQ(y, -i);
    }
    x = 4711;
    EXPECT_EQ(LayoutEintragLesen(*t, druck, x, y), nullptr);
    EXPECT_EQ(x, 4711);
}

TEST_F(LabelLayoutTable, WithoutALabelFormatABoxAndNoCrash)
{
    g_EtikettFormat = nullptr;
    // Without a format the edit shows one box naming EtikettFormat instead of using the null
    // pointer.
    EtikettLayoutBearbeiten();
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_NE(BoxTexts()[0].find("EtikettFormat"), std::string::npos);
}

TEST(LabelTexts, TheConstructorEmptiesEveryText)
{
    alignas(EtikettTexte) unsigned char storage[sizeof(EtikettTexte)];
    // The storage is filled with 'Q' before construction, so any member the constructor left unset
    // would still hold those bytes.
    std::memset(storage, 'Q', sizeof storage);
    auto* t = new (storage) EtikettTexte;
    EXPECT_EQ(+t->nummer, 0);
    for (const auto& s : t->a)
        EXPECT_TRUE(s.IsEmpty());
    for (const auto& s : t->c)
        EXPECT_TRUE(s.IsEmpty());
    for (const auto& s : t->e)
        EXPECT_TRUE(s.IsEmpty());
    // The object was built with placement new, so its destructor must be called by hand.
    t->~EtikettTexte();
}

}  // namespace
