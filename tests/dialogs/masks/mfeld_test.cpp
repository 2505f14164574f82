// The field-definition language: keywords, pages, radio groups, lock conditions,
// field references, parent fields, duplicate ids and the messages.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/mask_fixture.h"

using namespace dialogs;

namespace {

// Each test gets the tables and one mask on Kunde with room for 20 fields. Its Def calls add to
// that one mask, so ids and pages build up over the test.
class MFeldTest : public masktest::MaskFixture {
protected:
    MFeldTest()
    {
        DefineTables();
        EXPECT_EQ(mask.DB_Maske_Init(50000, 50001, 1, 100, 20), 1);
    }
    // Defines one field and answers its descriptor.
    const Maskenfeld& Def(const char* definition, uint16_t controlId = 200, uint16_t vlId = 0)
    {
        // Def answers the last field in the mask. EXPECT_GT reports the case where nothing has
        // been defined yet, because then there is no last field to answer.
        mask.DB_MFeldByName(definition, controlId, vlId);
        EXPECT_GT(mask.fieldCount, 0) << definition;
        return *mask.Field(mask.fieldCount - 1u);
    }
    // at() throws when firstLock plus k lies outside the lock table, which makes the test fail.
    const MaskLockEntry& Entry(const Maskenfeld& f, int k = 0) { return mask.LockTable().at(f.firstLock + k); }

    CMaske mask;
};

// Each keyword is tried alone on a fresh one-field mask. It must set exactly the expected NA kind,
// option bit, kind value or one of the five byte flags, leave all the others at zero and add no
// lock entry. "nai" shows that NAI is also read in lower case.
TEST_F(MFeldTest, KeywordsSetTheirKindOptionOrByte)
{
    struct Case {
        const char* word;
        uint8_t naKind;
        uint32_t options;
        int32_t kind;
        const char* bytes;  // which of nna, mproc, zterm, filial, filsta is set
    } cases[] = {
        {"HIDE", kNaHide, 0, 0, ""},
        {"FNABKS", 0, 0, 1, ""},
        {"NA", kNaNA, 0, 0, ""},
        {"NA_HIDE", kNaNAHide, 0, 0, ""},
        {"NA_NOENABLE", kNaNANoEnable, 0, 0, ""},
        {"NAI", kNaNAI, 0, 0, ""},
        {"nai", kNaNAI, 0, 0, ""},
        {"NAI_HIDE", kNaNAIHide, 0, 0, ""},
        {"NAI_NOENABLE", kNaNAINoEnable, 0, 0, ""},
        {"NAI_NODISABLE", kNaNAINoDisable, 0, 0, ""},
        {"NAI_NOSHOW", kNaNAINoShow, 0, 0, ""},
        {"FLAG", kNaFlag, 0, 0, ""},
        {"NFLAG", kNaNFlag, 0, 0, ""},
        {"NNA", 0, 0, 0, "nna"},
        {"SFMUSS", 0, 0x100, 0, ""},
        {"MPROC", 0, 0, 0, "mproc"},
        {"TRANSF", 0, 0x1, 0, ""},
        {"LFF", 0, 0x2, 0, ""},
        {"ZTERM", 0, 0, 0, "zterm"},
        {"FILIAL", 0, 0, 0, "filial"},
        {"FILSTA", 0, 0, 0, "filsta"},
        {"FILKEY", 0, 0x10, 0, ""},
        {"ACTION", 0, 0x8, 0, ""},
        {"RTF", 0, 0x4, 0, ""},
        {"NOCOURIER", 0, 0x40, 0, ""},
        {"HEX", 0, 0x20, 0, ""},
        {"NOSTERN", 0, 0x80, 0, ""},
        {"ALPHADAT", 0, 0x1000, 0, ""},
        {"NAUFW", 0, 0x2000, 0, ""},
        {"SFDBNORMAL", 0, 0x8000, 0, ""},
        {"PGDN", 0, 0x10000, 0, ""},
        {"TOPDOWN", 0, 0x100000, 0, ""},
        {"ZUKUNFT1", 0, 0x200000, 0, ""},
        {"ZUKUNFT2", 0, 0x400000, 0, ""},
        {"WHEEL", 0, 0x1000000, 0, ""},
        {"VONBIS", 0, 0x2000000, 0, ""},
        {"DROPFILES", 0, 0x4000000, 0, ""},
        {"HBL", 0, 0x40000, 0, ""},
        {"NOSF", 0, 0x8000000, 0, ""},
    };
    for (const Case& c : cases) {
        CMaske m;
        ASSERT_EQ(m.DB_Maske_Init(50000, 50001, 1, 100, 1), 1);
        const std::string def = std::string("Name ") + c.word;
        m.DB_MFeldByName(def.c_str(), 200);
        ASSERT_EQ(m.fieldCount, 1) << c.word;
        const Maskenfeld& f = *m.Field(0);
        EXPECT_EQ(f.naKind, c.naKind) << c.word;
        EXPECT_EQ(f.options, c.options) << c.word;
        EXPECT_EQ(f.kind, c.kind) << c.word;
        // Names the single byte flag expected to be set, and an empty string expects none.
        const std::string bytes = c.bytes;
        EXPECT_EQ(f.nna, bytes == "nna") << c.word;
        EXPECT_EQ(f.mproc, bytes == "mproc") << c.word;
        EXPECT_EQ(f.zterm, bytes == "zterm") << c.word;
        EXPECT_EQ(f.filial, bytes == "filial") << c.word;
        EXPECT_EQ(f.filsta, bytes == "filsta") << c.word;
        EXPECT_EQ(f.lockCount, 0) << c.word;
    }
    EXPECT_TRUE(TakeBoxes().empty());
}

// Page and tab page come from the mask's current definition values when the field is defined, and
// allReadOnly adds the read-only option. Ids 300 and 302 become the lowest and highest, and 40500
// does not raise the highest.
TEST_F(MFeldTest, TheFieldGetsItsTableIdsAndTheMasksPageAndTabPage)
{
    mask.currentDefPage = 3;
    mask.currentDefTabPage = 2;
    mask.allReadOnly = 1;
    const Maskenfeld& f = Def("Land->Bez", 300, 301);
    EXPECT_EQ(f.table, 0);
    EXPECT_EQ(f.field, F("Land->Bez"));
    EXPECT_EQ(f.page, 3);
    EXPECT_EQ(f.tabPage, 2);
    EXPECT_EQ(f.controlId, 300);
    EXPECT_EQ(f.vlId, 301);
    EXPECT_EQ(f.options, kOptReadOnly);
    EXPECT_EQ(Def("Land.Grp", 302).field, F("Land->Grp")) << "'T.F' names a field of table T";
    EXPECT_EQ(mask.lowestId, 300u);
    EXPECT_EQ(mask.highestId, 302u);
    Def("Name", 40500, 40501);
    EXPECT_EQ(mask.highestId, 302u) << "ids of 40000 and above do not raise the highest";
}

// Pages 2 and 32 are accepted. 33, 300 and 2X each give message 501 with the token, and the page
// stays at 0. Kept in 8 bits, 300 would become 44 (300 - 256).
TEST_F(MFeldTest, PagesAndRadioGroups)
{
    EXPECT_EQ(Def("Name 2").page, 2);
    EXPECT_EQ(Def("Ort 32").page, 32);
    EXPECT_TRUE(TakeBoxes().empty());
    for (const char* bad : {"33", "300", "2X"}) {
        const std::string def = std::string("Nummer ") + bad;
        EXPECT_EQ(Def(def.c_str(), 210).page, 0) << bad << " is refused, not taken as 8 bits";
        EXPECT_TRUE(Shown(TakeBoxes(), 501, bad)) << bad;
    }

    // A fresh mask, so highestId reflects only the radio group: RB3 at id 180 gives 183, which is
    // 180 plus 3.
    CMaske fresh;
    ASSERT_EQ(fresh.DB_Maske_Init(50000, 50001, 1, 100, 1), 1);
    fresh.DB_MFeldByName("Anrede RB3", 180);
    EXPECT_EQ(fresh.Field(0)->radioCount, 3);
    EXPECT_EQ(fresh.Field(0)->controlId, 180);
    EXPECT_EQ(fresh.highestId, 183u) << "the group's ids are 180..182";
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(Def("Anrede RB43", 400).radioCount, 43);
    EXPECT_TRUE(TakeBoxes().empty());
    // RB43 is the largest count accepted. RB44, a bare RB, RBX and RB0 are each reported with 501,
    // and the group falls back to 2 buttons.
    for (const char* bad : {"RB44", "RB", "RBX", "RB0"}) {
        const std::string def = std::string("Anrede ") + bad;
        EXPECT_EQ(Def(def.c_str(), 500).radioCount, 2) << bad << ": counts as 2";
        EXPECT_TRUE(Shown(TakeBoxes(), 501, bad)) << bad;
    }
}

// Conditions starting with '?' lock and those starting with '!' hide. A field target stays
// unresolved and holds the table field number until a matching mask field exists. Compare modes:
// '=' and '-' give 0, '+' 1, '<' 2, '>' 3. The procedure buttons follow 40139 + n for n from 1 to
// 304: ZPB304 gives 40443, n = 0 gives 40139, and n past 304 falls back to 40140. Data buttons
// follow 40106 + n up to 33, and ZDB34 falls back to 40107.
TEST_F(MFeldTest, LockConditions)
{
    const uint32_t ort = F("Ort");
    struct Case {
        const char* token;
        uint32_t target;
        uint8_t resolved, mode;
        uint16_t first, second;
        uint8_t flags;
        const char* reason;
    } cases[] = {
        {"?Ort", ort, 0, 0, 0, 0, kLockFieldTarget, "a field defined later: the table field until resolved"},
        {"!#1ZPB3", 40142, 1, 1, 1, 0, kLockHide, "hides procedure button 3 while the value is not 1"},
        {"?2-5ALL", kLockAllFollowing, 1, 0, 2, 5, 0, "every following field while 2..5"},
        {"?AL2", kLockGroup, 0, 0, 0, 0, 0, "the lock group"},
        {"?ZPB304", 40443, 1, 0, 0, 0, 0, "the last procedure button"},
        {"?ZPB305", 40140, 1, 0, 0, 0, 0, "beyond the group: the first button"},
        {"?ZPB0", 40139, 1, 0, 0, 0, 0, "0: the id below the group"},
        {"?ZDB33", 40139, 1, 0, 0, 0, 0, "the last data button"},
        {"?ZDB34", 40107, 1, 0, 0, 0, 0, "beyond the data buttons"},
        {"?TXT40", 40683, 1, 0, 0, 0, 0, "the last text button"},
        {"?HWT120", 40609, 1, 0, 0, 0, 0, "the last HWT button"},
        {"?RHT48", 40847, 1, 0, 0, 0, 0, "the last RHT button"},
        {"?BTX11", 40760, 1, 0, 0, 0, 0, "the last BTX button"},
        {"?3,7Ort", ort, 0, 0, 3, 7, kLockList | kLockFieldTarget, "a list of two values"},
        {"?+2Ort", ort, 0, 1, 2, 0, kLockFieldTarget, "'+': differs"},
        {"?=2Ort", ort, 0, 0, 2, 0, kLockFieldTarget, "'=': equals"},
        {"?-2Ort", ort, 0, 0, 2, 0, kLockFieldTarget, "'-': equals"},
        {"?<4Ort", ort, 0, 2, 4, 0, kLockFieldTarget, "'<'"},
        {"?>4Ort", ort, 0, 3, 4, 0, kLockFieldTarget, "'>'"},
        {"?1;Ort", ort, 0, 0, 1, 0, kLockSemicolon | kLockFieldTarget, "';': a field without RTF"},
        {"?1:Ort", ort, 0, 0, 1, 0, kLockColon | kLockFieldTarget, "':': a field with RTF"},
        {"?1_Ort", ort, 0, 0, 1, 0, kLockFieldTarget, "'_' is skipped before the target"},
        {"!ort", ort, 0, 0, 0, 0, kLockHide | kLockFieldTarget, "lower case"},
    };
    for (const Case& c : cases) {
        CMaske m;
        ASSERT_EQ(m.DB_Maske_Init(50000, 50001, 1, 100, 1), 1);
        const std::string def = std::string("Name ") + c.token;
        m.DB_MFeldByName(def.c_str(), 200);
        const Maskenfeld& f = *m.Field(0);
        ASSERT_EQ(f.lockCount, 1) << c.reason;
        const MaskLockEntry& e = m.LockTable()[f.firstLock];
        EXPECT_EQ(e.target, c.target) << c.reason;
        EXPECT_EQ(e.resolved, c.resolved) << c.reason;
        EXPECT_EQ(e.compareMode, c.mode) << c.reason;
        EXPECT_EQ(e.first, c.first) << c.reason;
        EXPECT_EQ(e.second, c.second) << c.reason;
        EXPECT_EQ(e.flags, c.flags) << c.reason;
    }
    EXPECT_TRUE(TakeBoxes().empty());
}

// Each bad number is reported with 501 and the condition is still stored with the number cleared.
// 99999 does not fit in 16 bits, so first becomes 0. In "1-70000" first keeps 1 and second becomes
// 0. ZPB without a number, or with X, falls back to button 40140, and ZDB99999 to 40107. A name
// that names no field adds nothing and shows nothing.
TEST_F(MFeldTest, BadNumbersInLockConditionsAreReportedAndTheConditionKept)
{
    struct Case {
        const char* token;
        uint32_t target;
        uint16_t first, second;
    } cases[] = {
        {"?99999Ort", F("Ort"), 0, 0}, {"?1-70000Ort", F("Ort"), 1, 0}, {"?ZPB", 40140, 0, 0},
        {"?ZPBX", 40140, 0, 0},        {"?ZDB99999", 40107, 0, 0},
    };
    for (const auto& c : cases) {
        CMaske m;
        ASSERT_EQ(m.DB_Maske_Init(50000, 50001, 1, 100, 1), 1);
        const std::string def = std::string("Name ") + c.token;
        m.DB_MFeldByName(def.c_str(), 200);
        EXPECT_TRUE(Shown(TakeBoxes(), 501, c.token)) << c.token;
        ASSERT_EQ(m.Field(0)->lockCount, 1) << c.token;
        const MaskLockEntry& e = m.LockTable()[m.Field(0)->firstLock];
        EXPECT_EQ(e.target, c.target) << c.token;
        EXPECT_EQ(e.first, c.first) << c.token;
        EXPECT_EQ(e.second, c.second) << c.token;
    }
    CMaske m;
    ASSERT_EQ(m.DB_Maske_Init(50000, 50001, 1, 100, 1), 1);
    m.DB_MFeldByName("Name ?Nix", 200);
    EXPECT_EQ(m.Field(0)->lockCount, 0) << "a field that does not exist is ignored";
    EXPECT_TRUE(TakeBoxes().empty());
}

// Parsing goes on after an unknown token, so NAI and HEX still apply. The quoted 'x y' is reported
// as one token, which gives exactly two 502 boxes.
TEST_F(MFeldTest, AnUnknownTokenIsReportedAndTheRestIsRead)
{
    const Maskenfeld& f = Def("Name FOO NAI 'x y' HEX");
    EXPECT_EQ(f.naKind, kNaNAI);
    EXPECT_EQ(f.options, kOptHEX);
    const std::vector<std::string> shown = TakeBoxes();
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_TRUE(Shown(shown, 502, "FOO"));
    EXPECT_TRUE(Shown(shown, 502, "x y")) << "a quoted token is one token";
}

// "?Ort" refers forward and is resolved as soon as Ort becomes field 1. The ';' entry matches
// Notiz RTF at once, because the new field's options are not read yet when it is checked. The ':'
// entry waits for ResolveLockFields. "@?" and "@=" store table field numbers, and unknown names
// leave them at 0.
TEST_F(MFeldTest, FieldReferencesForwardAndBack)
{
    const Maskenfeld& name = Def("Name ?Ort !1;Notiz ?2:Notiz");
    EXPECT_EQ(Entry(name, 0).resolved, 0);
    Def("Ort", 201);
    EXPECT_EQ(Entry(name, 0).target, 1u) << "resolved when Ort was defined";
    EXPECT_EQ(Entry(name, 0).resolved, 1);
    Def("Notiz RTF", 202);
    EXPECT_EQ(Entry(name, 1).target, 2u) << "';' fits a new field, whose options are not read yet";
    EXPECT_EQ(Entry(name, 2).resolved, 0) << "':' waits for a field with RTF";
    mask.ResolveLockFields();
    EXPECT_EQ(Entry(name, 2).target, 2u);
    EXPECT_EQ(Entry(name, 2).resolved, 1);

    const Maskenfeld& flagged = Def("Ort @?Aktiv @=Quelle", 203);
    EXPECT_EQ(flagged.flagField, F("Aktiv"));
    EXPECT_EQ(flagged.textSourceField, F("Quelle"));
    EXPECT_EQ(Def("Ort @?Nix @=Nix", 204).flagField, 0u) << "unknown names are ignored";
    EXPECT_TRUE(TakeBoxes().empty());
}

// '~' takes the mask's repeatNumber into first, and '§' takes secondNumber into second.
TEST_F(MFeldTest, RepeatAndSecondNumbersFillTheirPlaces)
{
    mask.repeatNumber = 3;
    mask.secondNumber = 9;
    const Maskenfeld& f = Def("Name ?~,§Ort");
    EXPECT_EQ(Entry(f).first, 3);
    EXPECT_EQ(Entry(f).second, 9);
}

// An unknown name, alone or as "Table->Field", is reported with 503 and the name, and nothing is
// defined. Field number 999999 lies beyond the 2000 fields the fixture sets and is also refused
// with a box.
TEST_F(MFeldTest, NamesThatNameNoFieldDefineNothing)
{
    mask.DB_MFeldByName("Nix NAI", 200);
    mask.DB_MFeldByName("Nix->Name", 200);
    EXPECT_EQ(mask.fieldCount, 0);
    const std::vector<std::string> shown = TakeBoxes();
    EXPECT_TRUE(Shown(shown, 503, "Nix"));
    EXPECT_TRUE(Shown(shown, 503, "Nix->Name"));
    mask.DB_MFeld(999999, "", 200);
    EXPECT_EQ(mask.fieldCount, 0) << "a field number beyond the catalogue";
    EXPECT_FALSE(TakeBoxes().empty());
}

// LGrp heads Land's link group and has no parent. LNr's parent is LGrp (mask index 0). A field of
// Land, or a field that names one with "@?", gets the last link field, LNr (index 1), as its
// parent.
TEST_F(MFeldTest, ParentFieldsFollowTheLinks)
{
    const Maskenfeld& grp = Def("LGrp", 200);
    EXPECT_EQ(grp.parentField, kNoParentField) << "the head of its link group";
    EXPECT_EQ(Def("LNr", 201).parentField, 0u) << "the second key field follows the head";
    EXPECT_EQ(Def("Land->Bez", 202).parentField, 1u) << "a field of the linked table: the last link field";
    EXPECT_EQ(Def("Name @?Land->Bez", 203).parentField, 1u) << "'@?' makes the named field's table count";
    EXPECT_EQ(Def("Name", 204).parentField, kNoParentField);
    EXPECT_TRUE(TakeBoxes().empty());
}

// LNr defined without LGrp before it is reported with 505 and gets no parent, and NOSF suppresses
// the report.
TEST_F(MFeldTest, AKeyFieldWithoutItsHeadIsReported)
{
    const Maskenfeld& f = Def("LNr", 201);
    EXPECT_EQ(f.parentField, kNoParentField);
    EXPECT_TRUE(Shown(TakeBoxes(), 505, "LNr"));
    Def("LNr NOSF", 202);
    EXPECT_TRUE(TakeBoxes().empty()) << "NOSF switches the check off";
}

// Sprache carries MTUSPRED in the fixture's catalogue, and defining it marks the whole mask as
// multi-language.
TEST_F(MFeldTest, AMultiLanguageFieldMarksTheMask)
{
    Def("Name");
    EXPECT_EQ(mask.multiLanguage, 0);
    Def("Sprache", 201);
    EXPECT_EQ(mask.multiLanguage, 1);
}

// An id clash on the same page is reported once, naming the kind of clash and the earlier field,
// and the new field is still defined. No report is given when either field has FILIAL, when the
// new field has FILKEY, for list ids of 40190 and above, for control id 139, across pages, or for
// ids of 0.
TEST_F(MFeldTest, DuplicateIds)
{
    struct Side {
        const char* def;
        uint16_t control, vl;
    };
    struct Case {
        Side earlier, later;
        const char* type;  // nullptr: no report
        const char* reason;
    } cases[] = {
        {{"Name", 200, 0}, {"Ort", 200, 0}, "Control-ID == Control-ID", "same control id"},
        {{"Name", 200, 0}, {"Ort", 210, 200}, "Control-ID == VL-ID", "control id of E is the new list id"},
        {{"Name", 200, 300}, {"Ort", 300, 0}, "VL-ID == Control-ID", "list id of E is the new control id"},
        {{"Name", 200, 300}, {"Ort", 210, 300}, "VL-ID == VL-ID", "same list id"},
        {{"Name FILIAL", 200, 300}, {"Ort", 210, 300}, nullptr, "E has FILIAL"},
        {{"Name", 200, 300}, {"Ort FILIAL", 210, 300}, nullptr, "the new field has FILIAL"},
        {{"Name", 200, 300}, {"Ort FILKEY", 210, 300}, nullptr, "the new field has FILKEY"},
        {{"Name", 200, 40190}, {"Ort", 210, 40190}, nullptr, "list ids of 40190 and above"},
        {{"Name", 139, 0}, {"Ort", 139, 0}, nullptr, "control id 139 is exempt"},
        {{"Name", 200, 0}, {"Ort 2", 200, 0}, nullptr, "another page"},
        {{"Name", 0, 0}, {"Ort", 0, 0}, nullptr, "ids of 0 never count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        CMaske m;
        ASSERT_EQ(m.DB_Maske_Init(50000, 50001, 1, 100, 2), 1);
        m.DB_MFeldByName(c.earlier.def, c.earlier.control, c.earlier.vl);
        m.DB_MFeldByName(c.later.def, c.later.control, c.later.vl);
        EXPECT_EQ(m.fieldCount, 2) << "the field stays defined";
        const std::vector<std::string> shown = TakeBoxes();
        if (!c.type) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("Achtung doppelte Feld-IDC-Nummer: "), std::string::npos) << shown[0];
        EXPECT_NE(shown[0].find(std::string("\n\nTyp=") + c.type), std::string::npos) << shown[0];
        EXPECT_NE(shown[0].find("1. Feld=Name"), std::string::npos) << shown[0];
    }
}

// The earlier field's data, new or history id is set directly to 777. The new list id is compared
// with the new id, and the new control id is compared with the data and history ids.
TEST_F(MFeldTest, ButtonIdsOfEarlierFieldsCountToo)
{
    const char* types[] = {"Daten-ID == Control-ID", "Neu-ID == VL-ID", "Historie-ID == Control-ID"};
    for (int k = 0; k < 3; ++k) {
        CMaske m;
        ASSERT_EQ(m.DB_Maske_Init(50000, 50001, 1, 100, 2), 1);
        m.DB_MFeldByName("Name", 200);
        Maskenfeld& e = *m.Field(0);
        (k == 0 ? e.datenId : k == 1 ? e.neuId : e.historieId) = 777;
        if (k == 1)
            m.DB_MFeldByName("Ort", 210, 777);
        else
            m.DB_MFeldByName("Ort", 777);
        const std::vector<std::string> shown = TakeBoxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(types[k]), std::string::npos) << shown[0];
    }
}

// The same control id on different tab pages goes unreported for two plain fields. When the
// earlier field is the link field LGrp, the duplicate box appears, followed by a notice that names
// both fields.
TEST_F(MFeldTest, OtherTabPagesCountOnlyForLinkedFields)
{
    mask.DB_MFeldByName("Name", 200);
    mask.currentDefTabPage = 1;
    mask.DB_MFeldByName("Ort", 200);
    EXPECT_TRUE(TakeBoxes().empty()) << "plain fields on different tab pages";
    mask.currentDefTabPage = 0;
    mask.DB_MFeldByName("LGrp", 300);
    mask.currentDefTabPage = 1;
    mask.DB_MFeldByName("Nummer", 300);
    const std::vector<std::string> shown = TakeBoxes();
    ASSERT_EQ(shown.size(), 2u) << "the duplicate box and the tab-page notice";
    EXPECT_NE(shown[0].find("Typ=Control-ID == Control-ID"), std::string::npos);
    EXPECT_EQ(shown[1],
              "Die IDC-Nummer ist identisch bei zwei SF-Feldern auf unterschiedlichen Tabulatorseiten:\n\n1. "
              "Feld=LGrp\n2. Feld=Nummer");
}

}  // namespace
