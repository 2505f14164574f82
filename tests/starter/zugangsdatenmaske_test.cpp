// The access-data dialog's record: its layout against the table layer's own
// placing of the nine fields, and the copying in and out of the access data.
#include <gtest/gtest.h>

#include <string>

#include "base/memory/memmanager_fixture.h"
#include "base/memory/stringpool.h"
#include "starter/dialogs/zugangsdatenmaske.h"
#include "storage/dictionary/catalogue.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"

using starter::ZugangsdatenMaskRec;

namespace {

class AccessDataMaskRecord : public memtest::MemFixture {
protected:
    // Each test starts from an emptied catalogue with DBI_TabZahl at 20 and DBI_FeldZahl at 200,
    // so the table the layout test registers is the only one in it.
    AccessDataMaskRecord() : MemFixture(memtest::GrowingArena(16 << 20, 1 << 20, 1 << 20))
    {
        storage::ResetCatalogue();
        DBI_TabZahl = 20;
        DBI_FeldZahl = 200;
    }
    ~AccessDataMaskRecord() override
    {
        // Resetting the catalogue and freeing every string buffer again keeps definitions and
        // strings made by one test from reaching the next.
        storage::ResetCatalogue();
        DBI_StringBufferFreeAll();
    }
};

TEST_F(AccessDataMaskRecord, LayoutIsWhereTheTableLayerPutsTheNineFields)
{
    // A new table is made, and the nine definitions are then passed to DB_Feld in order, so the
    // table layer computes the offsets itself; the test only compares them with the mask record's
    // constants.
    DB_TabelleMemVar2();
    for (const char* d : starter::kAccessDataFieldDefinitions)
        DB_Feld(d);
    // After the reset, the table just created is the last one in the dictionary, at index
    // DBI_AnzahlTabellen - 1.
    const TabDef& t = ::Tab(storage::Dict().DBI_AnzahlTabellen - 1);
    ASSERT_EQ(storage::FieldsOf(t), 9u);
    struct Expected {
        const char* name;
        size_t offset;
        size_t length;
        uint8_t type;
    } expected[] = {
        {"ServerIP", ZugangsdatenMaskRec::kOffServerIP, 80, 'A'},
        {"PortNr", ZugangsdatenMaskRec::kOffPortNr, 2, 'W'},
        {"ServerLIZ", ZugangsdatenMaskRec::kOffServerLIZ, 4, 'U'},
        {"Firma", ZugangsdatenMaskRec::kOffFirma, 80, 'A'},
        {"PWAusw", ZugangsdatenMaskRec::kOffPWAusw, 1, 'Y'},
        {"ServerPW1", ZugangsdatenMaskRec::kOffServerPW1, 80, 'A'},
        {"PWSpeichern", ZugangsdatenMaskRec::kOffPWSpeichern, 1, 'B'},
        {"AutoLogin", ZugangsdatenMaskRec::kOffAutoLogin, 1, 'B'},
        {"IPManuell", ZugangsdatenMaskRec::kOffIPManuell, 1, 'Y'},
    };
    // end keeps the furthest byte any field reaches; it must equal kSize, so the record has no
    // bytes beyond its last field and no field runs past it.
    size_t end = 0;
    for (uint32_t i = 0; i < 9; ++i) {
        const FeldDef& f = Feld(t.firstField + i);
        EXPECT_EQ(f.offset, expected[i].offset) << expected[i].name;
        EXPECT_EQ(f.length, expected[i].length) << expected[i].name;
        EXPECT_EQ(f.type, expected[i].type) << expected[i].name;
        end = std::max<size_t>(end, f.offset + f.length);
    }
    EXPECT_EQ(end, ZugangsdatenMaskRec::kSize);
}

// Every field of the access data is set, including the validity flag and the two identifiers,
// which are not among the mask's nine fields.
ZugangsdatenRec Stored()
{
    ZugangsdatenRec zd;
    zd.SetGueltig(1);
    zd.SetServerIP("cloud.example");
    zd.SetPortNr(7050);
    zd.SetServerLIZ(4711);
    zd.SetFirma("Camping Müller");
    zd.SetPWAusw(3);
    zd.SetServerPW1("geheim");
    zd.SetPWSpeichern(1);
    zd.SetAutoLogin(1);
    zd.SetIPManuell(1);
    zd.SetServerKennung(0x4B56000000000001ull);
    zd.SetStarterID(123456789);
    return zd;
}

TEST(AccessDataMaskCopy, InAndOutKeepTheFieldsAndMarkTheDataConfirmed)
{
    ZugangsdatenMaskRec mask;
    Zugangsdaten_InMaske(Stored(), mask);
    EXPECT_EQ(mask.ServerIP(), "cloud.example");
    EXPECT_EQ(mask.PortNr(), 7050);
    EXPECT_EQ(mask.ServerLIZ(), 4711u);
    EXPECT_EQ(mask.Firma(), "Camping Müller");
    // The mask shows the password kind one lower than it is stored, so the stored kind 3 appears
    // as 2.
    EXPECT_EQ(mask.PWAusw(), 2);  // kind 3 is the third choice, 2 counted from 0
    EXPECT_EQ(mask.ServerPW1(), "geheim");
    EXPECT_EQ(mask.PWSpeichern(), 1);
    EXPECT_EQ(mask.AutoLogin(), 1);
    EXPECT_EQ(mask.IPManuell(), 1);

    // back starts as the full stored data, so the comparison shows exactly which bytes AusMaske
    // changes: the two identifiers are cleared, the confirmed flag is set, and all other bytes
    // stay the same.
    ZugangsdatenRec back = Stored();
    Zugangsdaten_AusMaske(mask, back);
    ZugangsdatenRec expected = Stored();
    // The installation's and the server's identifiers are gone; the dialog flag is set.
    expected.SetServerKennung(0);
    expected.SetStarterID(0);
    expected.SetDialogBestaetigt(1);
    // Comparing all kSize raw bytes rather than the accessors also catches changes to bytes that
    // no accessor reads.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.bytes), ZugangsdatenRec::kSize),
              std::string(reinterpret_cast<const char*>(expected.bytes), ZugangsdatenRec::kSize));
}

TEST(AccessDataMaskCopy, FieldsAtTheirLimits)
{
    // Kind 0 is shown as choice 0 and comes back as kind 1, so the round trip turns an unset kind
    // into the first kind. Port 65536 + 80 is cut to its low 16 bits, 80.
    struct Case {
        const char* what;
        uint16_t kindIn;    // PWAusw of the access data
        uint8_t kindShown;  // in the mask
        uint16_t kindBack;  // in the access data after the mask
        uint32_t portIn;
        uint16_t portShown;
    } cases[] = {
        {"no kind shows as the first choice", 0, 0, 1, 705, 705},
        {"first kind", 1, 0, 1, 1, 1},
        {"last kind", 5, 4, 5, 65535, 65535},
        {"a port beyond 16 bits keeps its low bits", 2, 1, 2, 65536 + 80, 80},
    };
    for (const Case& c : cases) {
        ZugangsdatenRec zd;
        zd.SetPWAusw(c.kindIn);
        zd.SetPortNr(c.portIn);
        // Texts of exactly 80 characters fill each field completely, which tests the case without
        // a terminator.
        zd.SetServerIP(std::string(80, 'i'));
        zd.SetFirma(std::string(80, 'f'));
        zd.SetServerPW1(std::string(80, 'p'));
        ZugangsdatenMaskRec mask;
        Zugangsdaten_InMaske(zd, mask);
        EXPECT_EQ(mask.PWAusw(), c.kindShown) << c.what;
        EXPECT_EQ(mask.PortNr(), c.portShown) << c.what;
        // Full 80-character texts fill their fields without a terminator.
        EXPECT_EQ(mask.ServerIP(), std::string(80, 'i')) << c.what;
        EXPECT_EQ(mask.Firma(), std::string(80, 'f')) << c.what;
        EXPECT_EQ(mask.ServerPW1(), std::string(80, 'p')) << c.what;
        // The port's low byte comes first at kOffPortNr; for 705 (0x2C1), that byte is 0xC1.
        EXPECT_EQ(mask.bytes[ZugangsdatenMaskRec::kOffPortNr], uint8_t(c.portShown)) << c.what;

        // back starts empty, so Gueltig and DialogBestaetigt being 1 can only come from AusMaske
        // itself.
        ZugangsdatenRec back;
        Zugangsdaten_AusMaske(mask, back);
        EXPECT_EQ(back.PWAusw(), c.kindBack) << c.what;
        // The truncated port is what comes back, not the original 32-bit value.
        EXPECT_EQ(back.PortNr(), c.portShown) << c.what;
        EXPECT_EQ(back.ServerIP(), std::string(80, 'i')) << c.what;
        EXPECT_EQ(back.ServerPW1(), std::string(80, 'p')) << c.what;
        EXPECT_EQ(back.Gueltig(), 1) << c.what;
        EXPECT_EQ(back.DialogBestaetigt(), 1) << c.what;
    }
}

TEST(AccessDataMaskCopy, ClearSecretLeavesOnlyThePasswordZeroed)
{
    ZugangsdatenMaskRec mask;
    Zugangsdaten_InMaske(Stored(), mask);
    // The copy taken before ClearSecret lets every byte outside the 80-byte ServerPW1 field be
    // checked as unchanged, while every byte inside it must be zero.
    ZugangsdatenMaskRec before = mask;
    mask.ClearSecret();
    for (size_t i = 0; i < ZugangsdatenMaskRec::kSize; ++i) {
        const bool secret = i >= ZugangsdatenMaskRec::kOffServerPW1 && i < ZugangsdatenMaskRec::kOffServerPW1 + 80;
        EXPECT_EQ(mask.bytes[i], secret ? 0 : before.bytes[i]) << i;
    }
}

}  // namespace
