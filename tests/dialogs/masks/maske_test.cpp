// The mask definition: DB_Maske_Init, the lock table, resolving and freeing.
#include <gtest/gtest.h>

#include "dialogs/masks/callcodes_masks.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/mask_fixture.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/services/maskglobals.h"

using namespace dialogs;

namespace {

// Every test in this file starts with Land, Kunde and MEMVARZ defined and bound, and Kunde (table
// 1) as the current table, so bare names such as "Name" resolve to Kunde's fields.
class MaskeTest : public masktest::MaskFixture {
protected:
    MaskeTest() { DefineTables(); }
};

// Each refused table must leave the mask empty. Init returns 0, shows one box, reserves no field
// slots, creates no page dialog and remembers no record. A later DB_MFeld on that mask is then
// turned away with message 508.
TEST_F(MaskeTest, InitRefusesATableItCannotSizeAndAllocatesNothing)
{
    struct Case {
        uint16_t table;
        const char* name;  // by name when not null
        const char* reason;
    } cases[] = {
        {255, nullptr, "255 is no table number"},
        {300, nullptr, "beyond the catalogue"},
        {7, nullptr, "a number no table was defined under"},
        {0, "Nix", "a name that names no table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        CMaske mask;
        // A case with a name goes through the by-name entry point, and the others pass the number.
        // Both use the same call codes, template 100 and capacity 5, so only the table differs.
        const int r = c.name ? mask.DB_Maske_InitByName(50000, 50001, c.name, 100, 5)
                             : mask.DB_Maske_Init(50000, 50001, c.table, 100, 5);
        EXPECT_EQ(r, 0);
        // TakeBoxes also empties the recorder, so the check after DB_MFeld sees only the boxes
        // that DB_MFeld showed.
        EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"DB_Maske_Init() - Falsche Tabelle"});
        EXPECT_EQ(mask.fieldCapacity, 0);
        EXPECT_EQ(mask.pages[0].dialog, nullptr);
        EXPECT_TRUE(mask.RememberedRecord().empty());
        mask.DB_MFeld(F("Name"), "", 200);
        EXPECT_EQ(mask.fieldCount, 0);
        EXPECT_TRUE(Shown(TakeBoxes(), 508, nullptr)) << "no field goes into a mask that was refused";
    }
}

TEST_F(MaskeTest, InitSetsUpTheMainPageSlotsAndRemembersTheRecord)
{
    // Puts known bytes into Kunde's record before init, so the remembered copy can be compared
    // with the record byte for byte.
    std::memcpy(Bytes("Kunde->Name"), "Muster", 6);
    CMaske mask;
    ASSERT_EQ(mask.DB_Maske_InitByName(50000, 50001, "Kunde", 4711, 3), 1);
    EXPECT_EQ(mask.mainTable, 1);
    // The chain is built from both call codes: the inner code of 50001 is combined with 50000.
    EXPECT_EQ(mask.callChain, DB_GiveCode2(50000, DB_GiveCode(50001)));
    ASSERT_NE(mask.pages[0].dialog, nullptr);
    EXPECT_EQ(mask.pages[0].dialog->TemplateId(), 4711);
    EXPECT_EQ(mask.pages[0].dialog->mask, &mask);
    EXPECT_EQ(mask.pageCount, 1);
    EXPECT_EQ(mask.searchState, 1);
    // 0xFFFF is the starting value, so the first field id defined on the mask lowers it (MFeldTest
    // sees 300 after one field with id 300).
    EXPECT_EQ(mask.lowestId, 0xFFFFu);
    // Both starting values lie above the counts the fixture sets (140 tables, 2000 fields).
    for (const MaskProcSlot& s : mask.procs) {
        EXPECT_EQ(s.table, 260);
        EXPECT_EQ(s.field, 70000u);
    }
    // The copy holds recordSize1 bytes, which Bind set to the largest offset plus length among
    // Kunde's fields.
    ASSERT_EQ(mask.RememberedRecord().size(), Tab(1).file.recordSize1);
    EXPECT_EQ(std::memcmp(mask.RememberedRecord().data(), Tab(1).recordBuffer, Tab(1).file.recordSize1), 0);
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, 1);
    EXPECT_TRUE(TakeBoxes().empty());
}

// The table's record-copy procedure sees the remembered copy and may adjust it;
// the record itself stays as it is.
namespace {
// Holds the pointer the procedure was given, so the test can check that it received the mask's
// copy and not the record buffer.
const uint8_t* g_copySeen = nullptr;
void BlankTheCopysName(const void* copy)
{
    g_copySeen = static_cast<const uint8_t*>(copy);
    // Zeroes six bytes of Name in the copy, the length of "Muster". The cast is needed because the
    // procedure receives a const pointer.
    std::memset(const_cast<uint8_t*>(g_copySeen) + Feld(masktest::MaskFixture::FieldNr("Kunde->Name")).offset, 0, 6);
}
}  // namespace

TEST_F(MaskeTest, InitHandsTheRememberedRecordToTheRecordCopyProcedure)
{
    std::memcpy(Bytes("Kunde->Name"), "Muster", 6);
    // The procedure is installed for this one init and removed at once, so no other call in the
    // test runs it.
    Tab(1).procs3.recordCopy = &BlankTheCopysName;
    CMaske mask;
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 1, 4711, 3), 1);
    Tab(1).procs3.recordCopy = nullptr;
    EXPECT_EQ(g_copySeen, mask.RememberedRecord().data());
    const uint32_t at = Feld(F("Kunde->Name")).offset;
    EXPECT_EQ(mask.RememberedRecord()[at], 0) << "the procedure changed the copy";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Bytes("Kunde->Name")), 6), "Muster") << "not the record";
}

// With a capacity of 3, the fourth definition ("Anrede") is refused with 508. The count stays at
// 3, Field(3) answers null, and the third slot holds Nummer.
TEST_F(MaskeTest, AMaskOfThreeFieldsTakesThreeAndRefusesTheFourth)
{
    CMaske mask;
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 1, 100, 3), 1);
    for (const char* name : {"Name", "Ort", "Nummer", "Anrede"})
        mask.DB_MFeldByName(name, 200);
    EXPECT_EQ(mask.fieldCount, 3);
    const std::vector<std::string> shown = TakeBoxes();
    EXPECT_TRUE(Shown(shown, 508, nullptr));
    EXPECT_EQ(mask.Field(2)->field, F("Nummer"));
    EXPECT_EQ(mask.Field(3), nullptr);
}

// The entries of each field, as (target) lists, read through the field's first
// entry and count.
std::vector<std::vector<uint32_t>> EntriesByField(CMaske& mask)
{
    std::vector<std::vector<uint32_t>> out;
    for (uint32_t i = 0; i < mask.fieldCount; ++i) {
        const Maskenfeld& f = *mask.Field(i);
        std::vector<uint32_t> targets;
        for (uint32_t k = 0; k < f.lockCount; ++k)
            targets.push_back(mask.LockTable().at(f.firstLock + k).target);
        out.push_back(targets);
    }
    return out;
}

// Trace of the five adds. After A, B and C the table is [A0 B0 C0]. Adding A again moves A0 to the
// end and appends: [B0 C0 A0 A1]. Adding B again gives [C0 A0 A1 B0 B1]. That is five entries,
// with C starting at 0.
TEST_F(MaskeTest, AFieldsEntriesStayTogetherAndNoDeadCopiesRemain)
{
    CMaske mask;
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 1, 100, 3), 1);
    mask.DB_MFeldByName("Name", 200);
    mask.DB_MFeldByName("Ort", 201);
    mask.DB_MFeldByName("Nummer", 202);
    const auto add = [&](uint16_t field, uint32_t target) {
        // Every entry gets the same condition values, and only the field and the target differ, so
        // the entries are told apart by their targets.
        mask.AddLockField(field, target, 0, false, 1, 0, true, false, 0);
    };
    add(0, 40140);  // A
    add(1, 40141);  // B
    add(2, 40142);  // C
    add(0, 40143);  // A again: its entry moves behind C's
    add(1, 40144);  // B again
    EXPECT_EQ(EntriesByField(mask), (std::vector<std::vector<uint32_t>>{{40140, 40143}, {40141, 40144}, {40142}}));
    EXPECT_EQ(mask.LockTable().size(), 5u) << "moved entries leave no dead copies";
    EXPECT_EQ(mask.Field(2)->firstLock, 0) << "C's first entry followed the move";
    // The entry for 40143 keeps the first value of 1 and stays resolved after its field's entries
    // were moved together.
    const MaskLockEntry& e = mask.LockTable()[mask.Field(0)->firstLock + 1];
    EXPECT_EQ(e.first, 1);
    EXPECT_EQ(e.resolved, 1);
}

// The table stops at 550 entries: 549 for Name plus 1 for Ort. The next two adds are dropped, and
// only a developer sees a box for each one.
TEST_F(MaskeTest, AFullLockTableDropsEntriesAndTellsOnlyADeveloper)
{
    struct Case {
        uint8_t developer;
        std::vector<std::string> boxes;
        const char* why;
    };
    const std::vector<std::string> twice{"DEBUG (ZOK): Zu viele Sperrfelder!", "DEBUG (ZOK): Zu viele Sperrfelder!"};
    const Case cases[] = {
        {0, {}, "an ordinary user sees no debugging box"},
        {1, twice, "a developer is told once per dropped entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // developerUser is global mask state, so the test sets it for each case and sets it back
        // to 0 at the end.
        dialogs::Masks().developerUser = c.developer;
        CMaske mask;
        ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 1, 100, 2), 1);
        mask.DB_MFeldByName("Name", 200);
        mask.DB_MFeldByName("Ort", 201);
        for (int i = 0; i < 549; ++i)
            mask.AddLockField(0, 40140, 0, false, uint16_t(i), 0, true, false, 0);
        mask.AddLockField(1, 40141, 0, false, 7, 0, true, false, 0);
        EXPECT_TRUE(TakeBoxes().empty());
        ASSERT_EQ(mask.LockTable().size(), 550u);
        mask.AddLockField(0, 40142, 0, false, 9, 0, true, true, 0);
        mask.AddLockField(1, 40142, 0, false, 9, 0, true, true, 0);
        EXPECT_EQ(TakeBoxes(), c.boxes);
        EXPECT_EQ(mask.LockTable().size(), 550u);
        EXPECT_EQ(mask.Field(0)->lockCount, 549);
        EXPECT_EQ(mask.Field(1)->lockCount, 1);
        // Ort's single entry still carries first == 7, so the dropped adds did not disturb the
        // entries already stored.
        EXPECT_EQ(mask.LockTable()[mask.Field(1)->firstLock].first, 7);
    }
    dialogs::Masks().developerUser = 0;
}

// Name (field 4, page 2) refers to fields defined before it, so its entries stay unresolved until
// ResolveLockFields. "?Ort" takes field 1, the Ort on page 2, and not field 0 on page 0. ";Notiz"
// takes field 3, the plain one. ":Notiz" takes field 2, the one with RTF.
TEST_F(MaskeTest, ResolvingTakesTheFirstFieldOnTheOwnersPageThatFitsTheSeparator)
{
    CMaske mask;
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 1, 100, 6), 1);
    mask.DB_MFeldByName("Ort", 200);                            // 0: page 0
    mask.DB_MFeldByName("Ort 2", 201);                          // 1: page 2
    mask.DB_MFeldByName("Notiz 2 RTF", 202);                    // 2: page 2, rich text
    mask.DB_MFeldByName("Notiz 2", 203);                        // 3: page 2, plain
    mask.DB_MFeldByName("Name 2 ?Ort ?1;Notiz ?2:Notiz", 204);  // 4
    ASSERT_EQ(mask.Field(4)->lockCount, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(mask.LockTable()[mask.Field(4)->firstLock + k].resolved, 0) << "backward references wait";
    mask.ResolveLockFields();
    EXPECT_EQ(EntriesByField(mask)[4], (std::vector<uint32_t>{1, 3, 2}));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(mask.LockTable()[mask.Field(4)->firstLock + k].resolved, 1);
    EXPECT_TRUE(TakeBoxes().empty());
}

// LGrp, a link field, is marked for reloading its linked data. Name with NA is marked for the NA
// refresh, and Ort with HIDE is not.
TEST_F(MaskeTest, MarkFieldsForRefresh)
{
    CMaske mask;
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 1, 100, 4), 1);
    mask.DB_MFeldByName("LGrp", 200);
    mask.DB_MFeldByName("Name NA", 201);
    mask.DB_MFeldByName("Ort HIDE", 202);
    mask.MarkFieldsForRefresh();
    EXPECT_EQ(mask.Field(0)->reloadLinked, 1);
    EXPECT_EQ(mask.Field(1)->reloadLinked, 0);
    EXPECT_EQ(mask.Field(1)->naRefresh, 1);
    EXPECT_EQ(mask.Field(2)->naRefresh, 0) << "HIDE is NA kind 1";
}

// Sets the flag in its destructor, so the test can see whether a subclass's members were
// destroyed.
struct Owned {
    explicit Owned(bool* flag) : flag_(flag) {}
    ~Owned() { *flag_ = true; }
    bool* flag_;
};

class OwningMask : public CMaske {
public:
    explicit OwningMask(bool* flag) : owned(std::make_unique<Owned>(flag)) {}
    std::unique_ptr<Owned> owned;
};

// The flag turns true only if OwningMask's destructor ran when DeleteMaske was given a CMaske
// pointer.
TEST_F(MaskeTest, DeletingASubclassThroughTheBaseRunsItsDestructor)
{
    bool destroyed = false;
    CMaske* mask = new OwningMask(&destroyed);
    ASSERT_EQ(mask->DB_Maske_Init(50000, 50001, 1, 100, 1), 1);
    DeleteMaske(mask);
    EXPECT_TRUE(destroyed);
}

// After FreeDefinition, Current must no longer point at the page dialog that was freed. The mask
// is left empty and can be initialised again.
TEST_F(MaskeTest, FreeingTheDefinitionLeavesNoCurrentDialogBehind)
{
    CMaske mask;
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 1, 100, 1), 1);
    CMaskDialog::SetCurrent(mask.pages[0].dialog.get());
    EXPECT_EQ(CMaskDialog::Current(), mask.pages[0].dialog.get());
    mask.FreeDefinition();
    EXPECT_EQ(CMaskDialog::Current(), nullptr);
    EXPECT_EQ(mask.fieldCount, 0);
    EXPECT_EQ(mask.pages[0].dialog, nullptr);
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 1, 100, 1), 1) << "a freed mask can be defined again";
}

}  // namespace
