// The special write and delete against a second process: the four tables of
// special_test.cpp opened as local multi-user tables, and a child program
// (tests/helpers/kv_table_lock.cpp, kind "special") that holds the lock of one
// referring record. The operation gives 812 and changes nothing: the files
// byte for byte (but the access bookkeeping in their headers), the current table and index, the record buffers and the
// records held locked stay as they were; once the child let go, the same
// operation goes through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/settings.h"
#include "storage/records/sperrinhaber.h"
#include "tables/special/special.h"
#include "tables/use/table_child.h"
#include "tables/write/write_fixture.h"
#include "ui/boxes/message_box.h"

namespace {

class CountingWait : public tables::SpecialWaitServices {
public:
    void ShowWaitWindow() override { ++shown; }
    void CloseWaitWindow() override { ++closed; }
    int shown = 0;
    int closed = 0;
};

// Multi-user tables for the fixture's lifetime; set before the first table
// opens and taken back after the last one closed.
struct MultiUserTables {
    MultiUserTables()
    {
        platform::SetSetting(tables::kSettingMultiUser, "1");
        // The region-lock waits pause briefly instead of hundreds of milliseconds.
        platform::SystemHooks hooks = platform::DefaultSystemHooks();
        hooks.sleepMs = [](uint32_t) { ::usleep(200); };
        platform::SetSystemHooks(hooks);
    }
    ~MultiUserTables()
    {
        platform::SetSystemHooks(platform::DefaultSystemHooks());
        platform::UnsetSetting(tables::kSettingMultiUser);
    }
};

using Bytes = std::vector<uint8_t>;

class SpecialLockTest : private MultiUserTables, public writetest::WriteFixture {
protected:
    // Table numbers as the child knows them.
    enum : uint16_t { kKunde = 0, kAuftrag = 1, kNotiz = 2, kProtokoll = 3 };

    SpecialLockTest()
    {
        base::LanguagePool_AddText(25, "T25 %1:");
        base::LanguagePool_AddText(26, " [%1]");
        base::LanguagePool_AddText(27, " T27 %1");
        base::LanguagePool_AddText(66, "T66 %1/%2");
        base::LanguagePool_AddText(1036, "T1036 %1 %2");
        tables::SetSpecialWaitServices(&wait_);
        // The same definitions as the child's.
        kunde_ = OpenShared("Kunde", {"Nr A 6 HI", "Name A 10"}, "Kunden");
        auftrag_ = OpenShared("Auftrag", {"Nr A 6 HI", "Kunde A 6 SF_Kunde", "Text A 8"}, "Auftraege");
        notiz_ = OpenShared("Notiz", {"Kunde A 6 HI SF_Kunde IMMERDEL", "Pos Y HI_2", "Text A 8"}, "Notizen");
        protokoll_ = OpenShared("Protokoll", {"Nr A 6 HI", "Kunde A 6 SF_Kunde NODEL"}, "Protokolle");
    }
    ~SpecialLockTest() override
    {
        tables::SetSpecialWaitServices(nullptr);
        EXPECT_EQ(wait_.shown, wait_.closed);
    }

    // Open of the fixture without the local-only flag: the table is shared.
    uint16_t OpenShared(const char* name, std::initializer_list<const char*> fields, const char* title)
    {
        DB_Tabelle(name, title);
        for (const char* f : fields)
            DB_Feld(f);
        const uint16_t nr = deftest::LastTableNr();
        std::vector<uint8_t>& buffer = buffers_.emplace_back(dicttest::RecordLength(deftest::LastTable()), 0);
        EXPECT_EQ(DB_Open(buffer.data(), uint32_t(buffer.size()), 0, 0, 0, (dir_.str() + "/").c_str(), 1, 0, 0, 0, 0, 0,
                          CallCodeRec(0)),
                  tables::kOpenDone)
            << name;
        EXPECT_EQ(deftest::LastTable().file.multiUser, 1) << name;
        opened_.push_back(nr);
        return nr;
    }

    void Note(const std::string& kunde, uint8_t pos)
    {
        Use(notiz_);
        Zero(notiz_);
        Put(notiz_, 0, kunde);
        *At(notiz_, 1) = pos;
        ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
    }
    Bytes Buffer(uint16_t t) { return Bytes(Rec(t), Rec(t) + T(t).file.recordSize1); }

    // Every file of the folder with its bytes.
    std::map<std::string, Bytes> Files()
    {
        std::map<std::string, Bytes> files;
        for (const auto& e : std::filesystem::directory_iterator(dir_.str())) {
            std::ifstream in(e.path(), std::ios::binary);
            files[e.path().filename().string()] = Bytes(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }

    // Every byte of every file the same, but for the bookkeeping that a write
    // access leaves even when it wrote no record: the data file's second
    // change counter (bytes 64..67, raised when an access wrote an index
    // header) and the index file's 35-byte header, which the end of the access
    // writes out. The data file's record change counter (bytes 56..59) is
    // compared: no record was written or deleted.
    static void ExpectSameFiles(const std::map<std::string, Bytes>& before, const std::map<std::string, Bytes>& after)
    {
        EXPECT_EQ(after.size(), before.size());
        for (const auto& [name, bytes] : before) {
            const auto it = after.find(name);
            if (it == after.end()) {
                ADD_FAILURE() << name << " is gone";
                continue;
            }
            const bool index = name.size() > 4 && name.substr(name.size() - 4) == ".IDX";
            EXPECT_EQ(it->second.size(), bytes.size()) << name;
            for (size_t i = 0; i < std::min(bytes.size(), it->second.size()); ++i) {
                const bool bookkeeping = index ? i < 35 : (i >= 64 && i < 68);
                if (!bookkeeping && bytes[i] != it->second[i]) {
                    ADD_FAILURE() << name << " differs at byte " << i << ": " << int(bytes[i]) << " -> "
                                  << int(it->second[i]);
                    break;
                }
            }
        }
    }

    CountingWait wait_;
    uint16_t kunde_ = 0, auftrag_ = 0, notiz_ = 0, protokoll_ = 0;
};

TEST_F(SpecialLockTest, AReferringRecordLockedByAnotherProcessGives812AndChangesNothing)
{
    ASSERT_EQ(kunde_, kKunde);
    ASSERT_EQ(protokoll_, kProtokoll);
    // K1: a plain reference (A1), two notes in Notiz's key, a NODEL protocol.
    // K2: only IMMERDEL notes and a NODEL protocol, so its delete would go
    // through.
    Make(kunde_, {"K1", "Anna"});
    Make(kunde_, {"K2", "Berta"});
    Make(auftrag_, {"A1", "K1", "x"});
    Make(auftrag_, {"A5", "K3", "y"});
    Note("K1", 1);
    Note("K1", 2);
    Note("K2", 1);
    Note("K2", 2);
    Make(protokoll_, {"P1", "K1"});
    Make(protokoll_, {"P2", "K2"});

    enum Op { kWrite, kDelete, kSilentDelete };
    const struct Case {
        Op op;
        const char* kunde;
        uint16_t lockedTable;
        const char* lockedKey;
        const char* why;
    } cases[] = {
        {kWrite, "K1", kAuftrag, "A1", "key change, plain referrer locked"},
        {kWrite, "K1", kNotiz, "K1", "key change, referrer with the reference in its key locked"},
        {kWrite, "K1", kProtokoll, "P1", "key change, NODEL referrer locked"},
        {kDelete, "K2", kNotiz, "K2", "delete, IMMERDEL referrer locked"},
        {kSilentDelete, "K2", kNotiz, "K2", "multi-delete, IMMERDEL referrer locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // This process: Auftrag holds A5 locked with an edited buffer, Notiz
        // and Protokoll have buffers of their own, Kunde holds the record.
        ASSERT_EQ(ReadLocked(auftrag_, "A5"), 1);
        Put(auftrag_, 2, "edited");
        Use(notiz_);
        Zero(notiz_);
        Put(notiz_, 0, c.kunde);
        Put(notiz_, 2, "mine");
        Use(protokoll_);
        Zero(protokoll_);
        Put(protokoll_, 0, "P9");
        ASSERT_EQ(ReadLocked(kunde_, c.kunde), 1);
        const Bytes previous = Buffer(kunde_);
        if (c.op == kWrite)
            Put(kunde_, 0, "K9");
        const std::vector<Bytes> buffersBefore = {Buffer(kunde_), Buffer(auftrag_), Buffer(notiz_), Buffer(protokoll_)};

        tabletest::TableChild child({dir_.str(), "special", std::to_string(c.lockedTable), c.lockedKey});
        ASSERT_TRUE(child.WaitReady());
        const std::map<std::string, Bytes> filesBefore = Files();
        const uint8_t statusBefore = DB_Status();
        boxes_.SetUnexpectedAnswer(ui::IDOK);
        if (c.op == kDelete)
            boxes_.ExpectContaining("T1036 Kunden K2", ui::IDYES);
        auto run = [&] {
            if (c.op == kWrite)
                return int(DB_SpecialWrite(previous.data(), 1, 0));
            if (c.op == kDelete)
                return DB_SpecialDelete(nullptr, nullptr, 1, 0);
            DB_Abhaengigkeiten deps;
            EXPECT_TRUE(deps.Sammeln(1));
            CStr1000 text;
            SperrInhaber holder{};
            return DBI_SpecialDelete(nullptr, &text, 1, 0, 2, &holder, deps);
        };
        EXPECT_EQ(run(), tables::kSpecialLocked);
        boxes_.backend().Clear();

        ExpectSameFiles(filesBefore, Files());
        EXPECT_EQ(storage::Dict().DBI_AktTabelle, kunde_);
        EXPECT_EQ(storage::Dict().currentIndex, 0);
        EXPECT_EQ(DB_Status(), statusBefore);
        const std::vector<Bytes> buffersAfter = {Buffer(kunde_), Buffer(auftrag_), Buffer(notiz_), Buffer(protokoll_)};
        EXPECT_EQ(buffersAfter, buffersBefore);
        EXPECT_EQ(T(kunde_).file.heldCount, 1);  // release mode 0 keeps it on a failure
        EXPECT_EQ(T(auftrag_).file.heldCount, 1);
        for (uint16_t t : {notiz_, protokoll_})
            EXPECT_EQ(T(t).file.heldCount, 0) << t;
        EXPECT_EQ(child.Finish(), 0);

        // Without the other process the same call goes through, and Auftrag's
        // held record can still be written.
        if (c.op == kDelete)
            boxes_.ExpectContaining("T1036 Kunden K2", ui::IDYES);
        EXPECT_EQ(run(), 1);
        boxes_.Verify();
        if (c.op == kWrite) {
            EXPECT_EQ(Keys(kunde_), (std::vector<std::string>{"K2", "K9"}));
            // Back to K1 for the next case.
            ASSERT_EQ(ReadLocked(kunde_, "K9"), 1);
            const Bytes changed = Buffer(kunde_);
            Put(kunde_, 0, "K1");
            ASSERT_EQ(DB_SpecialWrite(changed.data(), 1, 0), 1);
        } else {
            EXPECT_EQ(Keys(kunde_), std::vector<std::string>{"K1"});
            EXPECT_EQ(Count(notiz_), 2);
            Make(kunde_, {"K2", "Berta"});
            Note("K2", 1);
            Note("K2", 2);
        }
        Use(auftrag_);
        std::memcpy(Rec(auftrag_), buffersBefore[1].data(), buffersBefore[1].size());
        EXPECT_EQ(DB_Write(0, 3, 1, 3), 1);
        EXPECT_EQ(T(auftrag_).file.heldCount, 0);
        Use(kunde_);
        if (T(kunde_).file.heldCount > 0)
            DB_ReleaseRec(1);
    }
    EXPECT_EQ(Keys(auftrag_), (std::vector<std::string>{"A1", "A5"}));
    ReadLocked(auftrag_, "A1");
    EXPECT_EQ(Text(auftrag_, 1), "K1");
    DB_ReleaseRec(1);
}

}  // namespace
