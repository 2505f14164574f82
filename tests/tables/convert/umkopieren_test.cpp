// Converting a table's records to a new layout through DB_Open: values in their
// new fields, records 1 to 9 untouched, one question per run, No leaving the
// table as it was, the DPFSPEZ rename rule, old DOS texts, damaged records
// dropped and reported, the progress dialog of a large table; and a conversion
// killed at random points leaving either the old or the new table.
#include "tables/convert/umkopieren.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/byteorder.h"
#include "storage/indextransaction/indextransaction.h"
#include "support/child.h"
#include "support/serverlog.h"
#include "tables/convert/convert_tables.h"
#include "tables/structure/table_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace converttest;

class RecordingServices : public tables::ConversionServices {
public:
    bool Ask(const std::string& text) override
    {
        questions.push_back(text);
        return answer;
    }
    void OpenProgress(int dialog, const std::string& title, uint32_t total) override
    {
        opened.push_back({dialog, title, total});
    }
    void SetProgress(uint32_t position) override { positions.push_back(position); }
    void CloseProgress() override { ++closed; }

    struct Opened {
        int dialog;
        std::string title;
        uint32_t total;
    };
    bool answer = true;
    std::vector<std::string> questions;
    std::vector<Opened> opened;
    std::vector<uint32_t> positions;
    int closed = 0;
};

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class UmkopierenTest : public structtest::TableFixture {
protected:
    UmkopierenTest() : scoped_(&services_) {}

    // A version-1 table of `count` records, closed again.
    void FillV1(uint32_t count, const char* name = "Kunde")
    {
        std::vector<uint8_t> record(kSizeV1, 0);
        DefineV1(name);
        ASSERT_EQ(Open(record), tables::kOpenDone);
        // One transaction writes the files once, not once per record.
        ASSERT_EQ(SetWriteZugriff(File(), nullptr, 6, 0, CallCodeRec(0)), 1);
        ASSERT_TRUE(Index_TransaktionsAnfang(File(), CallCodeRec(0)));
        for (uint32_t i = 0; i < count; ++i)
            Create(RecordV1(i));
        ASSERT_TRUE(Index_Transaktionsende(File(), true, CallCodeRec(0)));
        ZugriffFreigabe(CallCodeRec(0), File());
        Close();
    }
    // Every record of the open version-2 table against its expected values.
    void ExpectV2(uint32_t count)
    {
        const auto rows = AllRecords(kSizeV2);
        ASSERT_EQ(rows.size(), count);
        std::vector<bool> seen(count, false);
        for (const auto& [number, bytes] : rows) {
            const uint32_t i = uint32_t(std::stoul(std::string(reinterpret_cast<const char*>(bytes.data()) + 1, 7)));
            ASSERT_LT(i, count);
            EXPECT_FALSE(seen[i]);
            seen[i] = true;
            EXPECT_EQ(bytes, RecordV2(i)) << "record " << number;
        }
    }

    RecordingServices services_;
    tables::ScopedConversionServices scoped_;
};

TEST_F(UmkopierenTest, NewLayoutKeepsValuesAndReservedRecordsAndAsksOncePerRun)
{
    FillV1(50);
    std::vector<uint8_t> v1(kSizeV1, 0);
    DefineV1();
    ASSERT_EQ(Open(v1), tables::kOpenDone);
    std::vector<std::vector<uint8_t>> reserved;
    for (uint32_t n = 2; n <= 9; ++n)
        reserved.push_back(RawRecord(n));
    Close();

    std::vector<uint8_t> v2(kSizeV2, 0);
    DefineV2();
    ASSERT_EQ(Open(v2), tables::kOpenDone);
    ASSERT_EQ(services_.questions.size(), 1u);
    EXPECT_EQ(services_.questions[0].rfind("Neue Programmversion. Dateiformate umkopieren ?", 0), 0u);
    ExpectV2(50);
    for (uint32_t n = 2; n <= 9; ++n)
        EXPECT_EQ(RawRecord(n), reserved[n - 2]) << n;
    Anker anchor;
    bool isNew = false;
    ASSERT_TRUE(Chk_LeseAnker(deftest::LastTableNr(), anchor, isNew, true, false, CallCodeRec(0)));
    EXPECT_EQ(anchor.kopf.Version(), 2);
    EXPECT_EQ(anchor.felder.size(), 4u);
    // The main index was rebuilt over the new records.
    std::vector<uint8_t> key(kSizeV2, 0);
    const std::string name = NameOf(17);
    std::memcpy(key.data(), name.data(), name.size());
    uint32_t length = 0;
    EXPECT_EQ(Index_SeekGet(File(), key.data(), false, length, nullptr, CallCodeRec(0)), 1);
    EXPECT_EQ(key, RecordV2(17));
    EXPECT_FALSE(fs::exists(Path("Kunde.DTA.TMP")));
    Close();

    // Reopened: nothing more to do.
    DefineV2();
    ASSERT_EQ(Open(v2), tables::kOpenDone);
    ExpectV2(50);
    Close();

    // A second table of the run is converted without asking again.
    FillV1(5, "Artikel");
    DefineV2("Artikel");
    ASSERT_EQ(Open(v2), tables::kOpenDone);
    EXPECT_EQ(services_.questions.size(), 1u);
    ExpectV2(5);
    Close();
}

TEST_F(UmkopierenTest, TheRecordCheckTidiesEveryConvertedRecord)
{
    // An old record whose place has trailing blanks and bytes behind its end.
    std::vector<uint8_t> record(kSizeV1, 0);
    DefineV1();
    ASSERT_EQ(Open(record), tables::kOpenDone);
    ASSERT_EQ(SetWriteZugriff(File(), nullptr, 6, 0, CallCodeRec(0)), 1);
    std::vector<uint8_t> untidy = RecordV1(1);
    const uint8_t ort[8] = {'B', 'a', 'd', ' ', ' ', 0, 'X', 'Y'};
    std::memcpy(untidy.data() + 10, ort, sizeof ort);
    Create(untidy);
    ZugriffFreigabe(CallCodeRec(0), File());
    Close();

    std::vector<uint8_t> v2(kSizeV2, 0);
    DefineV2();
    ASSERT_EQ(Open(v2), tables::kOpenDone);
    const auto rows = AllRecords(kSizeV2);
    ASSERT_EQ(rows.size(), 1u);
    std::vector<uint8_t> expected = RecordV2(1);
    std::memset(expected.data() + 15, 0, 8);
    std::memcpy(expected.data() + 15, "Bad", 3);
    EXPECT_EQ(rows.begin()->second, expected);
    Close();
}

TEST_F(UmkopierenTest, NoLeavesTheTableUnopenedAndUnchanged)
{
    FillV1(20);
    // The blocks behind the data file's header and the index entries behind its
    // header (the headers count the opens).
    auto blocks = [&] { return FileBytes(Path("Kunde.DTA")).substr(84); };
    auto entries = [&] { return FileBytes(Path("Kunde.IDX")).substr(35); };
    const std::string before = blocks(), indexBefore = entries();
    services_.answer = false;
    std::vector<uint8_t> v2(kSizeV2, 0);
    DefineV2();
    EXPECT_EQ(Open(v2), tables::kOpenFailed);
    Close();
    EXPECT_EQ(blocks(), before);
    EXPECT_EQ(entries(), indexBefore);
    // The answer holds for the run: no second question, no second chance.
    DefineV2();
    EXPECT_EQ(Open(v2), tables::kOpenFailed);
    Close();
    EXPECT_EQ(services_.questions.size(), 1u);
    EXPECT_EQ(blocks(), before);
    // The old layout still opens.
    std::vector<uint8_t> v1(kSizeV1, 0);
    DefineV1();
    ASSERT_EQ(Open(v1), tables::kOpenDone);
    EXPECT_EQ(AllRecords(kSizeV1).size(), 20u);
    Close();
}

TEST_F(UmkopierenTest, RenamedFieldWithDpfspezKeepsItsValues)
{
    FillV1(3);
    // Ort becomes Stadt at the same place, type and length, marked DPFSPEZ; the
    // field before it kept its place. The version is raised.
    std::vector<uint8_t> record(kSizeV1, 0);
    DB_Tabelle("Kunde");
    DB_Strukturversion(2);
    DB_Feld("Name A 10 HI");
    DB_Feld("Stadt A 8 DPFSPEZ");
    DB_Feld("Betrag U");
    ASSERT_EQ(Open(record), tables::kOpenDone);
    const auto rows = AllRecords(kSizeV1);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& [number, bytes] : rows)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 10, 1), "O") << number;
    Close();

    // Without DPFSPEZ a renamed field loses its values.
    DB_Tabelle("Kunde");
    DB_Strukturversion(3);
    DB_Feld("Name A 10 HI");
    DB_Feld("Ort A 8");
    DB_Feld("Betrag U");
    ASSERT_EQ(Open(record), tables::kOpenDone);
    for (const auto& [number, bytes] : AllRecords(kSizeV1))
        EXPECT_EQ(bytes[10], 0) << number;
    Close();
}

TEST_F(UmkopierenTest, OldCodePageTextsAndDefaultsOfNewFields)
{
    FillV1(1);
    // Mark the stored data as written in the old code page, with an OEM text.
    std::vector<uint8_t> v1(kSizeV1, 0);
    DefineV1();
    ASSERT_EQ(Open(v1), tables::kOpenDone);
    std::vector<uint8_t> anchor = RawRecord(1);
    anchor[13] &= uint8_t(~tables::kAnkerFlagCurrentLayout);
    ASSERT_TRUE(WriteRaw(1, anchor));
    const uint32_t number = AllRecords(kSizeV1).at(0).first;
    std::vector<uint8_t> row = RecordV1(0);
    const uint8_t oem[] = {'M', 0x81, 'n', 'c', 'h', 0xE1};  // "Münchß" in code page 850
    std::memset(row.data() + 10, 0, 8);
    std::memcpy(row.data() + 10, oem, sizeof oem);
    ASSERT_TRUE(WriteRaw(number, row));
    Close();

    static const char plz[5] = {'9', '9', '9', '9', '9'};
    DB_Tabelle("Kunde");
    DB_Strukturversion(1);
    DB_Feld("Name A 10 HI");
    DB_Feld("Ort A 8");
    DB_Feld("Betrag U");
    DB_Feld("Plz A 5");
    Feld(storage::Dict().fieldCount - 1).defaultValue = plz;
    DB_Feld("Seit E");
    std::vector<uint8_t> record(kSizeV1 + 5 + 4, 0);
    ASSERT_EQ(Open(record), tables::kOpenDone);
    const auto rows = AllRecords(uint32_t(record.size()));
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<uint8_t>& got = rows[0].second;
    const uint8_t windows[] = {'M', 0xFC, 'n', 'c', 'h', 0xDF};
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 10, got.begin() + 16), std::vector<uint8_t>(windows, windows + 6));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data()) + 22, 5), "99999");
    PackedDate today;
    PackedDate::SetToday(today);
    EXPECT_EQ(platform::LoadLE16(got.data() + 27), uint16_t(today.year));
    EXPECT_EQ(got[29], today.month);
    EXPECT_EQ(got[30], today.day);
    Close();
}

TEST_F(UmkopierenTest, DamagedRecordsAreDroppedCountedAndReported)
{
    FillV1(10);
    // Spoil the stored bytes of one record in the file.
    std::vector<uint8_t> v1(kSizeV1, 0);
    DefineV1();
    ASSERT_EQ(Open(v1), tables::kOpenDone);
    const uint32_t victim = AllRecords(kSizeV1).at(4).first;
    Close();
    {
        std::string bytes = FileBytes(Path("Kunde.DTA"));
        const std::string name = NameOf(4);
        const size_t at = bytes.find(name);
        ASSERT_NE(at, std::string::npos);
        bytes[at + 2] ^= 0x55;
        std::ofstream(Path("Kunde.DTA"), std::ios::binary | std::ios::trunc) << bytes;
    }
    (void)victim;
    std::vector<uint8_t> v2(kSizeV2, 0);
    DefineV2();
    boxes_.ExpectContaining("1 beschädigte Datensätze entfernt", ui::IDOK);
    ASSERT_EQ(Open(v2), tables::kOpenDone);
    EXPECT_EQ(tables::ConversionRun().droppedRecords, 1u);
    EXPECT_EQ(AllRecords(kSizeV2).size(), 9u);
    Close();
}

// What the table's procedures saw during a conversion.
struct ProcCall {
    char which;
    uint16_t version;
    int32_t conversion;
    uint8_t active, opening;
    std::string ort;
};
std::vector<ProcCall> g_calls;

int32_t OldLayoutAfterRead(void* record, uint16_t version, int32_t conversion)
{
    // The old layout: Ort at offset 10; its second character becomes 'x'.
    char* ort = static_cast<char*>(record) + 10;
    g_calls.push_back({'r', version, conversion, tables::OpenVars().DB_Aktiv, tables::OpenVars().openInProgress,
                       std::string(ort, 2)});
    ort[1] = 'x';
    return 1;
}
int32_t NewLayoutBeforeWrite(void* record, uint16_t version, int32_t conversion)
{
    // The new layout: Plz at offset 10, Ort at 15.
    char* r = static_cast<char*>(record);
    g_calls.push_back({'w', version, conversion, tables::OpenVars().DB_Aktiv, tables::OpenVars().openInProgress,
                       std::string(r + 15, 2)});
    std::memcpy(r + 10, "12345", 5);
    return 1;
}

TEST_F(UmkopierenTest, ProceduresSeeTheOldAndTheNewRecordWithTheStoredVersion)
{
    FillV1(2);
    g_calls.clear();
    std::vector<uint8_t> v2(kSizeV2, 0);
    DefineV2();
    DB_SetTabProcs(NewLayoutBeforeWrite, OldLayoutAfterRead, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(Open(v2), tables::kOpenDone);
    ASSERT_EQ(g_calls.size(), 4u);
    for (const ProcCall& c : g_calls) {
        EXPECT_EQ(c.version, 1);  // the stored version
        EXPECT_EQ(c.conversion, 1);
        EXPECT_EQ(c.active, 0);
        EXPECT_EQ(c.opening, 0);
    }
    EXPECT_EQ(g_calls[0].which, 'r');
    EXPECT_EQ(g_calls[0].ort, "O0");
    EXPECT_EQ(g_calls[1].which, 'w');
    EXPECT_EQ(g_calls[1].ort, "Ox");  // the after-read procedure's change, moved to the new place
    for (const auto& [number, bytes] : AllRecords(kSizeV2))
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 10, 5), "12345") << number;
    EXPECT_EQ(tables::OpenVars().openInProgress, 0);
    Close();
}

TEST_F(UmkopierenTest, ATypeChangedWithoutARaisedVersionIsConverted)
{
    FillV1(4);
    // Betrag U becomes W (2 bytes) while the version stays 1: the old layout
    // must not be read as the new one.
    std::vector<uint8_t> record(20, 0);
    DB_Tabelle("Kunde");
    DB_Strukturversion(1);
    DB_Feld("Name A 10 HI");
    DB_Feld("Ort A 8");
    DB_Feld("Betrag W");
    ASSERT_EQ(Open(record), tables::kOpenDone);
    EXPECT_EQ(services_.questions.size(), 1u);
    for (const auto& [number, bytes] : AllRecords(20)) {
        const uint32_t i = uint32_t(std::stoul(std::string(reinterpret_cast<const char*>(bytes.data()) + 1, 7)));
        EXPECT_EQ(platform::LoadLE16(bytes.data() + 18), uint16_t(BetragOf(i))) << number;
    }
    Close();
}

TEST_F(UmkopierenTest, RefusedBeforeAnythingChanges)
{
    FillV1(3);
    std::vector<uint8_t> v1(kSizeV1, 0);
    DefineV1();
    ASSERT_EQ(Open(v1), tables::kOpenDone);
    const uint16_t table = deftest::LastTableNr();
    // 30 stored fields of 65,535 bytes would not fit the work buffer.
    Anker huge;
    huge.kopf.SetFormat(3);
    huge.kopf.SetFlags(tables::kAnkerFlagCurrentLayout);
    for (int k = 0; k < 30; ++k) {
        tables::AnkerFeld f;
        f.SetName(std::string("F").append(std::to_string(k)));
        f.SetType('A');
        f.SetLength(65535);
        huge.felder.push_back(f);
    }
    huge.kopf.SetFieldCount(30);
    bool reopen = false;
    boxes_.ExpectContaining("größer als der Umkopierpuffer", ui::IDOK);
    EXPECT_EQ(Dat_Umkopieren(table, huge, std::vector<int32_t>(30, -1), reopen, CallCodeRec(0)),
              tables::kUmkopierenRefused);
    boxes_.Verify();
    // A stored format above 3.
    Anker newer;
    newer.kopf.SetFormat(4);
    boxes_.ExpectContaining("#572[Kunde]", ui::IDOK);
    EXPECT_EQ(Dat_Umkopieren(table, newer, {}, reopen, CallCodeRec(0)), tables::kUmkopierenRefused);
    boxes_.Verify();
    EXPECT_TRUE(services_.questions.empty());
    EXPECT_TRUE(Exists("Kunde.IDX"));
    EXPECT_EQ(AllRecords(kSizeV1).size(), 3u);
    Close();
}

TEST_F(UmkopierenTest, FieldStampsFollowTheirFields)
{
    // Version 1 with stamps: 22 bytes of values, then one 4-byte stamp per field.
    std::vector<uint8_t> v1(kSizeV1 + 12, 0);
    DB_Tabelle("Kunde", nullptr, nullptr, nullptr, 1, 1);
    DB_Strukturversion(1);
    DB_Feld("Name A 10 HI");
    DB_Feld("Ort A 8");
    DB_Feld("Betrag U");
    ASSERT_EQ(Open(v1), tables::kOpenDone);
    std::vector<uint8_t> row = RecordV1(3);
    for (uint8_t k = 0; k < 12; ++k)
        row.push_back(uint8_t(0x10 * (k / 4 + 1) + k % 4));
    Create(row);
    Close();

    std::vector<uint8_t> v2(kSizeV2 + 16, 0);
    DB_Tabelle("Kunde", nullptr, nullptr, nullptr, 1, 1);
    DB_Strukturversion(2);
    DB_Feld("Name A 10 HI");
    DB_Feld("Plz A 5");
    DB_Feld("Ort A 8");
    DB_Feld("Betrag L");
    ASSERT_EQ(Open(v2), tables::kOpenDone);
    const auto rows = AllRecords(kSizeV2 + 16);
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<uint8_t>& got = rows[0].second;
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + kSizeV2), RecordV2(3));
    const std::vector<uint8_t> stamps = {0x10, 0x11, 0x12, 0x13, 0,    0,    0,    0,
                                         0x20, 0x21, 0x22, 0x23, 0x30, 0x31, 0x32, 0x33};
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + kSizeV2, got.end()), stamps);
    Close();
}

TEST_F(UmkopierenTest, BytesBeyondAWrongAnchorFollowTheLastField)
{
    FillV1(1);
    // A record longer than the anchor says (values and stamps): its surplus
    // lands behind the last stored field's new place.
    std::vector<uint8_t> v1(kSizeV1, 0);
    DefineV1();
    ASSERT_EQ(Open(v1), tables::kOpenDone);
    const uint32_t number = AllRecords(kSizeV1).at(0).first;
    std::vector<uint8_t> row = RecordV1(0);
    row.resize(kSizeV1 + 12, 0);
    for (uint8_t b : {0xA1, 0xA2, 0xA3, 0xA4})
        row.push_back(b);
    ASSERT_TRUE(WriteRaw(number, row));
    Close();

    // The new record is longer than the old one, so the whole record is read.
    kvtest::FakeServerLog log;
    std::vector<uint8_t> record(kSizeV1 + 4 + 20, 0);
    DB_Tabelle("Kunde");
    DB_Strukturversion(2);
    DB_Feld("Name A 10 HI");
    DB_Feld("Ort A 8");
    DB_Feld("Betrag U");
    DB_Feld("Extra U");
    DB_Feld("Pad A 20");
    ASSERT_EQ(Open(record), tables::kOpenDone);
    const auto rows = AllRecords(uint32_t(record.size()));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(rows[0].second.begin() + kSizeV1, rows[0].second.begin() + kSizeV1 + 4),
              (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}));
    bool logged = false;
    for (const std::string& t : log.Texts())
        logged = logged || t == "DEBUG: Alter Anker unkorrekt - wird korrigiert !";
    EXPECT_TRUE(logged);
    Close();
}

// ---- Child runs: a large table and kills ----

// Runs the child program with stdout to `out`; its pid.
pid_t StartChild(const std::vector<std::string>& args, const std::string& out)
{
    std::vector<std::string> a = args;
    a.insert(a.begin(), std::string(KV_HELPER_DIR) + "/kv_convert_kill");
    std::vector<char*> argv;
    for (std::string& s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? pid : -1;
}

// Runs the child to its end; its output, with the exit code checked.
std::string RunChild(const std::vector<std::string>& args, const std::string& out)
{
    const pid_t pid = StartChild(args, out);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(kvtest::WaitForExit(pid, std::chrono::seconds(600)), 0) << FileBytes(out);
    return FileBytes(out);
}

int FromEnvironment(const char* name, int fallback)
{
    const char* env = std::getenv(name);
    return env && std::atoi(env) > 0 ? std::atoi(env) : fallback;
}

TEST_F(UmkopierenTest, LargeTableShowsTheProgressDialog)
{
    // The child has a memory manager large enough for tens of thousands of
    // records.
    const std::string work = Folder(), out = dir_.str() + "/child.out";
    const int count = FromEnvironment("KV_CONVERT_LARGE", 30001);
    RunChild({"fill", work, std::to_string(count)}, out);
    const std::string converted = RunChild({"convert", work}, out);
    EXPECT_NE(converted.find("progress open 32181 Kunde " + std::to_string(count) + "\n"), std::string::npos)
        << converted;
    EXPECT_NE(converted.find("progress positions " + std::to_string((count + 15) / 16) + " 16\n"), std::string::npos)
        << converted;
    EXPECT_NE(converted.find("progress close\ndone\n"), std::string::npos) << converted;
    // The real dialog 32181 showed the table's title, its bar ran over the
    // records to the last position given, and it closed.
    EXPECT_NE(converted.find("shown 32181 Kunde " + std::to_string(count) + " visible\n"), std::string::npos)
        << converted;
    // The bar and the counter are redrawn when they moved by more than a
    // 200th of the run: at the end they stand within that of the last record.
    const size_t at = converted.find("shown bar at ");
    ASSERT_NE(at, std::string::npos) << converted;
    int bar = -1, counter = -2, total = -3;
    ASSERT_EQ(std::sscanf(converted.c_str() + at, "shown bar at %d, counter %d of %d", &bar, &counter, &total), 3);
    EXPECT_EQ(counter, bar);
    EXPECT_EQ(total, count);
    EXPECT_GT(bar, count - count / 200 - 16);
    EXPECT_LE(bar, count);
    EXPECT_NE(converted.find("shown closed\n"), std::string::npos) << converted;
    EXPECT_EQ(RunChild({"check", work, std::to_string(count)}, out), "checked new\n");

    // At 30,000 records and below no dialog.
    const std::string small = dir_.str() + "/small/";
    fs::create_directory(small);
    RunChild({"fill", small, "30000"}, out);
    EXPECT_EQ(RunChild({"convert", small}, out), "converting\ndone\n");
}

TEST_F(UmkopierenTest, KilledConversionLeavesTheOldOrTheNewTable)
{
    constexpr int kCount = 3000;
    const std::string pristine = dir_.str() + "/pristine/", work = dir_.str() + "/work/",
                      out = dir_.str() + "/child.out";
    fs::create_directory(pristine);
    RunChild({"fill", pristine, std::to_string(kCount)}, out);
    auto restore = [&] {
        fs::remove_all(work);
        fs::create_directory(work);
        for (const auto& e : fs::directory_iterator(pristine)) {
            const std::string ext = e.path().extension().string();
            if (ext == ".DTA" || ext == ".IDX")
                fs::copy_file(e.path(), work + e.path().filename().string());
        }
    };
    // One whole run measures how long a conversion takes.
    restore();
    const auto start = std::chrono::steady_clock::now();
    RunChild({"convert", work}, out);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    std::mt19937 random(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    const int kills = FromEnvironment("KV_CONVERT_KILLS", 3);
    int oldSeen = 0, newSeen = 0;
    for (int k = 0; k < kills; ++k) {
        restore();
        const pid_t pid = StartChild({"convert", work}, out);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kvtest::WaitForLine(out, "convert"), "ing") << FileBytes(out);
        const auto delay = std::chrono::microseconds(random() % uint64_t(whole.count() + 1));
        SCOPED_TRACE(testing::Message() << "kill " << k << " after " << delay.count() << " us");
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Old or new: opened in the new layout, every record has its values
        // (converted now when the old table was left).
        const std::string checked = RunChild({"check", work, std::to_string(kCount)}, out);
        ASSERT_TRUE(checked == "checked old\n" || checked == "checked new\n") << checked;
        (checked == "checked old\n" ? oldSeen : newSeen)++;
    }
    std::printf("conversion of %d records: %lld us; kills: %d, old table left %d, new %d\n", kCount,
                static_cast<long long>(whole.count()), kills, oldSeen, newSeen);
}

}  // namespace
