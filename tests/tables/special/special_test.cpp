// The special write and delete on a four-table fixture: "Kunde" is referred to
// by "Auftrag" (a plain reference), "Notiz" (a reference in its main key,
// IMMERDEL) and "Protokoll" (NODEL).
#include "tables/special/special.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/filefault.h"
#include "storage/records/sperrinhaber.h"
#include "tables/globals/globals.h"
#include "tables/write/write_fixture.h"
#include "ui/boxes/message_box.h"

namespace {

using writetest::WriteFixture;

class RecordingWait : public tables::SpecialWaitServices {
public:
    void ShowWaitWindow() override { ++shown; }
    void CloseWaitWindow() override { ++closed; }
    int shown = 0;
    int closed = 0;
};

class SpecialTest : public WriteFixture {
protected:
    SpecialTest()
    {
        base::LanguagePool_AddText(25, "T25 %1:");
        base::LanguagePool_AddText(26, " [%1]");
        base::LanguagePool_AddText(27, " T27 %1");
        base::LanguagePool_AddText(66, "T66 %1/%2");
        base::LanguagePool_AddText(1036, "T1036 %1 %2");
        tables::SetSpecialWaitServices(&wait_);
        kunde_ = Open("Kunde", {"Nr A 6 HI", "Name A 10"}, "Kunden");
        auftrag_ = Open("Auftrag", {"Nr A 6 HI", "Kunde A 6 SF_Kunde", "Text A 8"}, "Auftraege");
        notiz_ = Open("Notiz", {"Kunde A 6 HI SF_Kunde IMMERDEL", "Pos Y HI_2", "Text A 8"}, "Notizen");
        protokoll_ = Open("Protokoll", {"Nr A 6 HI", "Kunde A 6 SF_Kunde NODEL"}, "Protokolle");
    }
    ~SpecialTest() override
    {
        tables::SetSpecialWaitServices(nullptr);
        EXPECT_EQ(wait_.shown, wait_.closed);
    }

    void Note(const std::string& kunde, uint8_t pos)
    {
        Use(notiz_);
        Zero(notiz_);
        Put(notiz_, 0, kunde);
        *At(notiz_, 1) = pos;
        ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
    }
    // The Kunde field of every record of a table (its field `k`).
    std::vector<std::string> Column(uint16_t t, int k)
    {
        std::vector<std::string> v;
        Use(t);
        DB_FirstByCode(1);
        while (DB_Status() == 0) {
            if (DB_Get(0, 3, 1, 1) == 1)
                v.push_back(Text(t, k));
            DB_Next(1);
        }
        return v;
    }
    // Reads Kunde `nr` with lock and keeps a copy as the previous record.
    std::vector<uint8_t> ReadKunde(const std::string& nr)
    {
        EXPECT_EQ(ReadLocked(kunde_, nr), 1);
        return std::vector<uint8_t>(Rec(kunde_), Rec(kunde_) + T(kunde_).file.recordSize1);
    }

    RecordingWait wait_;
    uint16_t kunde_ = 0, auftrag_ = 0, notiz_ = 0, protokoll_ = 0;
};

TEST_F(SpecialTest, AKeyChangeIsCarriedIntoEveryReferringRecord)
{
    Make(kunde_, {"K1", "Anna"});
    Make(kunde_, {"K2", "Berta"});
    Make(auftrag_, {"A1", "K1", "x"});
    Make(auftrag_, {"A2", "K2", "y"});
    Note("K1", 1);
    Note("K1", 2);
    Make(protokoll_, {"P1", "K1"});
    const std::vector<uint8_t> previous = ReadKunde("K1");
    Put(kunde_, 0, "K9");
    EXPECT_EQ(DB_SpecialWrite(previous.data(), 1, 0), 1);
    EXPECT_EQ(Keys(kunde_), (std::vector<std::string>{"K2", "K9"}));
    EXPECT_EQ(Column(auftrag_, 1), (std::vector<std::string>{"K9", "K2"}));
    EXPECT_EQ(Column(auftrag_, 2), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(Column(notiz_, 0), (std::vector<std::string>{"K9", "K9"}));
    EXPECT_EQ(Column(protokoll_, 1), (std::vector<std::string>{"K9"}));
    EXPECT_EQ(T(kunde_).file.heldCount, 0);
    EXPECT_EQ(wait_.shown, 1);
}

TEST_F(SpecialTest, AnUnchangedKeyIsWrittenPlainlyWithoutAScan)
{
    Make(kunde_, {"K1", "Anna"});
    Make(auftrag_, {"A1", "K1", "x"});
    const std::vector<uint8_t> previous = ReadKunde("K1");
    Put(kunde_, 1, "Anne");
    EXPECT_EQ(DB_SpecialWrite(previous.data(), 1, 0), 1);
    EXPECT_EQ(wait_.shown, 0);
    EXPECT_EQ(ReadLocked(kunde_, "K1"), 1);
    DB_ReleaseRec(1);
    EXPECT_EQ(Text(kunde_, 1), "Anne");
}

TEST_F(SpecialTest, APlainReferenceRefusesTheDeleteAndListsFiveKeysAndTheCount)
{
    Make(kunde_, {"K1", "Anna"});
    for (int i = 1; i <= 7; ++i)
        Make(auftrag_, {"A" + std::to_string(i), "K1"});
    Note("K1", 1);
    ReadKunde("K1");
    boxes_.ExpectContaining("T1036 Kunden K1", ui::IDYES);
    boxes_.ExpectContaining("T25 Auftraege: [A1] [A2] [A3] [A4] [A5] T27 7", ui::IDOK);
    EXPECT_EQ(DB_SpecialDelete(nullptr, nullptr, 1, 1), tables::kSpecialRefused);
    boxes_.Verify();
    EXPECT_EQ(Keys(kunde_), std::vector<std::string>{"K1"});
    EXPECT_EQ(Count(auftrag_), 7);
    EXPECT_EQ(Count(notiz_), 1);
    EXPECT_EQ(T(kunde_).file.heldCount, 0);  // release mode 1 gives the lock up
}

TEST_F(SpecialTest, WithTheDependencyCheckSwitchedOffAReferredRecordIsDeletedAlone)
{
    Make(kunde_, {"K1", "Anna"});
    Make(auftrag_, {"A1", "K1"});
    Note("K1", 1);
    ReadKunde("K1");
    DBI_AbhaengigkeitenAus = 1;
    boxes_.ExpectContaining("T1036 Kunden K1", ui::IDYES);
    const int result = DB_SpecialDelete(nullptr, nullptr, 1, 0);
    DBI_AbhaengigkeitenAus = 0;
    EXPECT_EQ(result, 1);
    boxes_.Verify();
    // No referring table was looked at: the references stay, nothing else went.
    EXPECT_TRUE(Keys(kunde_).empty());
    EXPECT_EQ(Count(auftrag_), 1);
    EXPECT_EQ(Count(notiz_), 1);
    EXPECT_EQ(wait_.shown, 0);
}

TEST_F(SpecialTest, ImmerDelReferencesAreDeletedWithTheRecordAndNodelOnesStay)
{
    Make(kunde_, {"K1", "Anna"});
    Make(kunde_, {"K2", "Berta"});
    Note("K1", 1);
    Note("K2", 1);
    Note("K2", 2);
    Make(protokoll_, {"P1", "K2"});
    ReadKunde("K2");
    boxes_.ExpectContaining("T1036 Kunden K2", ui::IDYES);
    EXPECT_EQ(DB_SpecialDelete(nullptr, nullptr, 1, 0), 1);
    boxes_.Verify();
    EXPECT_EQ(Keys(kunde_), std::vector<std::string>{"K1"});
    EXPECT_EQ(Column(notiz_, 0), std::vector<std::string>{"K1"});
    EXPECT_EQ(Column(protokoll_, 1), std::vector<std::string>{"K2"});
}

TEST_F(SpecialTest, ADeleteThatCannotRemoveEveryCountedReferrerFailsShowsItsTextAndKeepsTheRecord)
{
    Make(kunde_, {"K2", "Berta"});
    Note("K2", 1);
    Note("K2", 2);
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        ReadKunde("K2");
        DB_Abhaengigkeiten deps;
        ASSERT_TRUE(deps.Sammeln(1));
        CStr1000 text;
        SperrInhaber holder{};
        if (mode == 1)
            boxes_.ExpectContaining("T1036 Kunden K2", ui::IDYES);
        int r = 0;
        {
            platform::FileFault fault;
            fault.pattern = "Notiz*";
            fault.nth = 1;
            fault.times = 0;  // every write of the referring table fails
            platform::ScopedFileFault scoped(fault);
            r = DBI_SpecialDelete(nullptr, &text, 1, 1, mode, &holder, deps);
        }
        boxes_.backend().Clear();  // the storage layer's own error boxes
        EXPECT_EQ(r, tables::kSpecialIncomplete);
        EXPECT_EQ(std::string(text.GetText()), "T66 2/0");
        EXPECT_EQ(Keys(kunde_), std::vector<std::string>{"K2"});
        EXPECT_EQ(Count(notiz_), 2);
        EXPECT_EQ(T(kunde_).file.heldCount, 0);
    }
}

TEST_F(SpecialTest, AReferringRecordThatCannotFollowTheNewKeyFailsTheWrite)
{
    Make(kunde_, {"K1", "Anna"});
    Make(auftrag_, {"A1", "K1"});
    Make(auftrag_, {"A2", "K1"});
    const std::vector<uint8_t> previous = ReadKunde("K1");
    Put(kunde_, 0, "K9");
    CStr1000 text;
    SperrInhaber holder{};
    int r = 0;
    {
        platform::FileFault fault;
        fault.pattern = "Auftrag*";
        fault.nth = 1;
        fault.times = 0;  // every write of the referring table fails
        platform::ScopedFileFault scoped(fault);
        r = DBI_SpecialWrite(1, previous.data(), &text, 0, 0, true, &holder);
    }
    boxes_.backend().Clear();  // the storage layer's own error boxes
    // The record itself went to its new key, its referrers could not follow:
    // that is no success.
    EXPECT_NE(r, 1);
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, kunde_);
    EXPECT_EQ(T(auftrag_).file.heldCount, 0);
    EXPECT_EQ(Keys(kunde_), std::vector<std::string>{"K9"});
    EXPECT_EQ(Column(auftrag_, 1), (std::vector<std::string>{"K1", "K1"}));
}

TEST_F(SpecialTest, TheMultiDeleteRefusesLikeTheSingleDelete)
{
    Make(kunde_, {"K1", "Anna"});
    Make(auftrag_, {"A1", "K1"});
    Note("K1", 1);
    ReadKunde("K1");
    DB_Abhaengigkeiten deps;
    ASSERT_TRUE(deps.Sammeln(1));
    CStr1000 text;
    SperrInhaber holder{};
    EXPECT_EQ(DBI_SpecialDelete(nullptr, &text, 1, 1, 2, &holder, deps), tables::kSpecialRefused);
    EXPECT_EQ(std::string(text.GetText()), "T25 Auftraege: [A1]");
    EXPECT_EQ(Count(notiz_), 1);
    EXPECT_EQ(Keys(kunde_), std::vector<std::string>{"K1"});
    EXPECT_EQ(wait_.shown, 0);  // silent
}

TEST_F(SpecialTest, OtherTablesKeepTheirBuffersLocksAndTheCurrentTable)
{
    Make(kunde_, {"K1", "Anna"});
    Make(auftrag_, {"A1", "K1"});
    Make(auftrag_, {"A5", "K2"});
    Note("K1", 1);
    // Auftrag holds A5 locked and has another record in its buffer.
    ASSERT_EQ(ReadLocked(auftrag_, "A5"), 1);
    Put(auftrag_, 2, "edited");
    const std::vector<uint8_t> auftragBuffer(Rec(auftrag_), Rec(auftrag_) + T(auftrag_).file.recordSize1);
    Use(notiz_);
    Put(notiz_, 2, "mine");
    const std::vector<uint8_t> previous = ReadKunde("K1");
    Put(kunde_, 0, "K7");
    storage::Dict().currentIndex = 0;
    EXPECT_EQ(DB_SpecialWrite(previous.data(), 1, 2), 1);
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, kunde_);
    EXPECT_EQ(T(kunde_).file.heldCount, 1);  // release mode 2 keeps it
    EXPECT_EQ(T(auftrag_).file.heldCount, 1);
    EXPECT_EQ(std::vector<uint8_t>(Rec(auftrag_), Rec(auftrag_) + auftragBuffer.size()), auftragBuffer);
    // Notiz's buffer referred to K1: it follows the new key, the rest stays.
    EXPECT_EQ(Text(notiz_, 0), "K7");
    EXPECT_EQ(Text(notiz_, 2), "mine");
    EXPECT_EQ(Column(auftrag_, 1), (std::vector<std::string>{"K7", "K2"}));
    Use(kunde_);
    DB_ReleaseRec(1);
    // The held record of Auftrag is still held: it can be written.
    Use(auftrag_);
    std::memcpy(Rec(auftrag_), auftragBuffer.data(), auftragBuffer.size());
    EXPECT_EQ(DB_Write(0, 3, 1, 3), 1);
    EXPECT_EQ(Column(auftrag_, 2), (std::vector<std::string>{"", "edited"}));
}

TEST_F(SpecialTest, ReadOnlyModeRefusesBothWithoutReportingSuccess)
{
    Make(kunde_, {"K1", "Anna"});
    const std::vector<uint8_t> previous = ReadKunde("K1");
    Put(kunde_, 0, "K2");
    base::SetReadOnlyMode(true);
    boxes_.ExpectContaining("T808 Datensatz speichern", ui::IDOK);
    EXPECT_EQ(DB_SpecialWrite(previous.data(), 1, 0), 0);
    boxes_.ExpectContaining("T808 Datensatz l", ui::IDOK);
    EXPECT_EQ(DB_SpecialDelete(nullptr, nullptr, 1, 0), 0);
    base::SetReadOnlyMode(false);
    boxes_.Verify();
    EXPECT_EQ(Keys(kunde_), std::vector<std::string>{"K1"});
}

}  // namespace

namespace {

class SpecialLimitsTest : public writetest::WriteFixture {};

TEST_F(SpecialLimitsTest, MoreThan21ReferringTablesRefuseTheDeleteWithAnError)
{
    // Chosen before the catalogue is allocated by the first table.
    DBI_TabZahl = storage::kMaxTables;
    const uint16_t kunde = Open("Kunde", {"Nr A 6 HI"}, "Kunden");
    for (int i = 0; i < 22; ++i)
        Open(("Ref" + std::to_string(i)).c_str(), {"Nr A 6 HI", "Kunde A 6 SF_Kunde IMMERDEL"});
    Make(kunde, {"K1"});
    ASSERT_EQ(ReadLocked(kunde, "K1"), 1);
    boxes_.ExpectContaining("zu viele verweisende Tabellen", ui::IDOK);
    EXPECT_EQ(DB_SpecialDelete(nullptr, nullptr, 1, 1), 0);
    boxes_.Verify();
    EXPECT_EQ(Keys(kunde), std::vector<std::string>{"K1"});
    EXPECT_EQ(T(kunde).file.heldCount, 0);
}

// The limits of referring tables, 30 for the write and 21 for the delete: at
// the limit the operation goes through, one table more refuses it with an
// error and changes nothing.
TEST_F(SpecialLimitsTest, AtTheLimitTheOperationGoesThroughOneTableMoreIsRefused)
{
    DBI_TabZahl = storage::kMaxTables;
    base::LanguagePool_AddText(1036, "T1036 %1 %2");
    const struct Case {
        bool write;
        int limit;
    } cases[] = {{true, 30}, {false, 21}};
    for (const Case& c : cases) {
        const std::string name = c.write ? "KundeW" : "KundeD";
        SCOPED_TRACE(name);
        const uint16_t kunde = Open(name.c_str(), {"Nr A 6 HI"}, name.c_str());
        std::vector<uint16_t> refs;
        const std::string link = "Kunde A 6 SF_" + name + " IMMERDEL";
        auto addReferrer = [&] {
            const std::string ref = name + "R" + std::to_string(refs.size());
            refs.push_back(Open(ref.c_str(), {"Nr A 6 HI", link.c_str()}));
        };
        while (int(refs.size()) < c.limit)
            addReferrer();
        Make(kunde, {"K1"});
        Make(refs.back(), {"R1", "K1"});
        // At the limit.
        ASSERT_EQ(ReadLocked(kunde, "K1"), 1);
        std::vector<uint8_t> previous(Rec(kunde), Rec(kunde) + T(kunde).file.recordSize1);
        if (c.write) {
            Put(kunde, 0, "K2");
            EXPECT_EQ(DB_SpecialWrite(previous.data(), 1, 0), 1);
            EXPECT_EQ(Keys(kunde), std::vector<std::string>{"K2"});
            ASSERT_EQ(ReadLocked(refs.back(), "R1"), 1);
            EXPECT_EQ(Text(refs.back(), 1), "K2");
            DB_ReleaseRec(1);
        } else {
            boxes_.ExpectContaining("T1036 " + name + " K1", ui::IDYES);
            EXPECT_EQ(DB_SpecialDelete(nullptr, nullptr, 1, 0), 1);
            EXPECT_TRUE(Keys(kunde).empty());
            EXPECT_EQ(Count(refs.back()), 0);
            Make(kunde, {"K1"});
            Make(refs.back(), {"R1", "K1"});
        }
        boxes_.Verify();
        // One more.
        addReferrer();
        const std::string key = c.write ? "K2" : "K1";
        ASSERT_EQ(ReadLocked(kunde, key), 1);
        previous.assign(Rec(kunde), Rec(kunde) + T(kunde).file.recordSize1);
        boxes_.ExpectContaining("zu viele verweisende Tabellen", ui::IDOK);
        if (c.write) {
            Put(kunde, 0, "K3");
            EXPECT_EQ(DB_SpecialWrite(previous.data(), 1, 0), 0);
        } else {
            EXPECT_EQ(DB_SpecialDelete(nullptr, nullptr, 1, 0), 0);
        }
        boxes_.Verify();
        EXPECT_EQ(Keys(kunde), std::vector<std::string>{key});
        EXPECT_EQ(T(kunde).file.heldCount, 1);  // release mode 0 keeps it on a refusal
        Use(kunde);
        DB_ReleaseRec(1);
        ASSERT_EQ(ReadLocked(refs[refs.size() - 2], "R1"), 1);
        EXPECT_EQ(Text(refs[refs.size() - 2], 1), key);
        DB_ReleaseRec(1);
    }
}

}  // namespace

namespace {

// Tables whose main keys refer to each other in a ring: a key change of one
// would come back to it through nested writes of the others. The definitions
// link only to tables defined before, so the link that closes the ring is set
// in the catalogue afterwards, as a catalogue put together from several
// definitions could hold it.
class SpecialCycleTest : public writetest::WriteFixture {
protected:
    // Makes the first field of `from` a sub-table field of `to`.
    static void Link(uint16_t from, uint16_t to)
    {
        FeldDef& f = Feld(Tab(from).firstField);
        f.linkedTable = to;
        f.flags2 |= storage::kFeldFlag2_SFGroupHead;
    }
};

TEST_F(SpecialCycleTest, AKeyChangeThatWouldComeBackEndsWithAnErrorAndChangesNothing)
{
    const struct Case {
        int tables;
        const char* why;
    } cases[] = {
        // A (Nr, Pos) <-> B (Nr): B's key holds A's Nr; A's Nr refers to B, so
        // B's nested write would meet A's second record.
        {2, "two tables"},
        // A -> B -> C -> A through single-field keys.
        {3, "three tables"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint16_t> t;
        if (c.tables == 2) {
            t.push_back(Open("A2", {"Nr A 6 HI", "Pos Y HI_2"}));
            t.push_back(Open("B2", {"Nr A 6 HI SF_A2"}));
        } else {
            t.push_back(Open("A3", {"Nr A 6 HI"}));
            t.push_back(Open("B3", {"Nr A 6 HI SF_A3"}));
            t.push_back(Open("C3", {"Nr A 6 HI SF_B3"}));
        }
        Link(t.front(), t.back());
        for (uint16_t x : t)
            Make(x, {"X1"});
        if (c.tables == 2) {
            Use(t[0]);
            Zero(t[0]);
            Put(t[0], 0, "X1");
            *At(t[0], 1) = 2;
            ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
        }
        ASSERT_EQ(ReadLocked(t[0], "X1"), 1);
        const std::vector<uint8_t> previous(Rec(t[0]), Rec(t[0]) + T(t[0]).file.recordSize1);
        Put(t[0], 0, "X2");
        boxes_.ExpectContaining("Verweise im Kreis", ui::IDOK);
        EXPECT_EQ(DB_SpecialWrite(previous.data(), 1, 0), 0);
        boxes_.Verify();
        EXPECT_EQ(storage::Dict().DBI_AktTabelle, t[0]);
        EXPECT_EQ(T(t[0]).file.heldCount, 1);  // release mode 0 keeps it on a refusal
        DB_ReleaseRec(1);
        const size_t ownRecords = c.tables == 2 ? 2 : 1;
        for (uint16_t x : t)
            EXPECT_EQ(Keys(x), std::vector<std::string>(x == t[0] ? ownRecords : 1, "X1")) << x;
    }
}

}  // namespace
