// Child program of the table layer's lock-conflict tests: opens the tables of
// tests/tables/use/lockconflict_test.cpp as local multi-user tables in DIR and
// holds a lock until its standard input closes.
//
//   kv_table_lock DIR record NR   reads record NR of "Kunde" with its lock
//   kv_table_lock DIR write TABLE takes the write access on table number TABLE
//   kv_table_lock DIR work COUNT LOG WORKER
//   kv_table_lock DIR special TABLE KEY
//
// record and write print "ready" when the lock is held, then wait for standard
// input to close, give the lock up and close the tables. special opens the
// four tables of tests/tables/special/special_lock_test.cpp instead (Kunde,
// Auftrag, Notiz, Protokoll) and reads the record of table number TABLE whose
// first field is KEY (and, for Notiz, whose position is 1) with its lock; it
// too prints "ready" and waits. work runs COUNT
// batches on "Kunde": each a use object with the write access and a
// transaction that creates the three records "w<WORKER>-<i>-0..2"; after the
// scope ended (the commit) and the three records read back, "C w<WORKER>-<i>"
// is appended to LOG. Exit code 0 when all of it worked, 1 when a step failed,
// 2 for a bad call.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/startup/startup.h"
#include "helpers/stderr_boxes.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue.h"
#include "storage/indexmodule/indexmodule.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"
#include "ui/boxes/message_box.h"

namespace {

constexpr uint32_t kRecordSize = 18;  // Nr A 10, Ort A 8
const char* const kTables[] = {"Kunde", "Freund1", "Freund2", "Freund3"};

// The tables of the special operations' lock tests, defined as the test
// defines them.
struct SpecialTable {
    const char* name;
    const char* title;
    std::vector<const char*> fields;
};
const SpecialTable kSpecialTables[] = {
    {"Kunde", "Kunden", {"Nr A 6 HI", "Name A 10"}},
    {"Auftrag", "Auftraege", {"Nr A 6 HI", "Kunde A 6 SF_Kunde", "Text A 8"}},
    {"Notiz", "Notizen", {"Kunde A 6 HI SF_Kunde IMMERDEL", "Pos Y HI_2", "Text A 8"}},
    {"Protokoll", "Protokolle", {"Nr A 6 HI", "Kunde A 6 SF_Kunde NODEL"}},
};

void WaitForParent()
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char buf[16];
    while (::read(0, buf, sizeof buf) > 0) {
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const std::string dir = std::string(argv[1]) + "/";
    const std::string kind = argv[2];
    if (kind != "record" && kind != "write" && kind != "work" && kind != "special")
        return 2;
    if ((kind == "work") != (argc == 6) || (kind == "special") != (argc == 5))
        return 2;

    new base::ScopedMemManager(base::MemLimits());
    static kvhelper::StderrBoxes boxes(ui::IDNO);
    ui::SetMessageBoxBackend(&boxes);
    platform::SetSetting(storage::kSettingDurability, storage::kDurabilityFlush);
    platform::SetSetting(tables::kSettingMultiUser, "1");
    platform::SystemHooks hooks = platform::DefaultSystemHooks();
    const auto realSleep = hooks.sleepMs;
    hooks.sleepMs = [realSleep](uint32_t ms) { realSleep(ms / 10 + 1); };
    platform::SetSystemHooks(hooks);
    AllocDBIBuffers();

    static std::vector<std::vector<uint8_t>> buffers;
    buffers.reserve(4);
    if (kind == "special") {
        for (const SpecialTable& t : kSpecialTables) {
            DB_Tabelle(t.name, t.title);
            for (const char* f : t.fields)
                DB_Feld(f);
            const FeldDef& last = Feld(Tab(uint16_t(storage::Dict().DBI_AnzahlTabellen - 1)).lastField);
            buffers.emplace_back(last.offset + last.length, 0);
            if (DB_Open(buffers.back().data(), uint32_t(buffers.back().size()), 0, 0, 0, dir.c_str(), 1, 0, 0, 0, 0, 0,
                        CallCodeRec(0)) != tables::kOpenDone) {
                std::fprintf(stderr, "%s did not open\n", t.name);
                return 1;
            }
        }
    } else {
        for (const char* name : kTables) {
            DB_Tabelle(name);
            DB_Feld("Nr A 10 HI");
            DB_Feld("Ort A 8");
            buffers.emplace_back(kRecordSize, 0);
            if (DB_Open(buffers.back().data(), kRecordSize, 0, 0, 0, dir.c_str(), 1, 0, 0, 0, 0, 0, CallCodeRec(0)) !=
                tables::kOpenDone) {
                std::fprintf(stderr, "%s did not open\n", name);
                return 1;
            }
        }
    }
    bool ok = true;
    if (kind == "work") {
        const int count = std::atoi(argv[3]);
        const int log = ::open(argv[4], O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log < 0)
            return 2;
        const std::string worker = argv[5];
        auto key = [&](int i, int k) { return "w" + worker + "-" + std::to_string(i) + "-" + std::to_string(k); };
        for (int i = 0; i < count && ok; ++i) {
            {
                DB_UseObj o = DB_UseObj::DB_UseObj_Nr(0, 4);
                if (!o.WLock(6, 6, 0) || !o.TransaktionsAnfang()) {
                    std::fprintf(stderr, "batch %d: no write access or transaction\n", i);
                    return 1;
                }
                for (int k = 0; k < 3; ++k) {
                    std::vector<uint8_t> r(kRecordSize, 0);
                    const std::string nr = key(i, k);
                    std::memcpy(r.data(), nr.data(), nr.size());
                    std::memcpy(r.data() + 10, "batch", 5);
                    if (Index_Create(Tab(0).file, r.data(), kRecordSize, nullptr, false, CallCodeRec(0)) != 1) {
                        std::fprintf(stderr, "create %s failed\n", nr.c_str());
                        return 1;
                    }
                }
            }
            for (int k = 0; k < 3 && ok; ++k) {
                DB_UseNr(0, 0, 5);
                std::memset(buffers[0].data(), 0, kRecordSize);
                const std::string nr = key(i, k);
                std::memcpy(buffers[0].data(), nr.data(), nr.size());
                ok = DB_Read(0, 3, 6, 1) == 1;
            }
            if (!ok) {
                std::fprintf(stderr, "batch %d does not read back\n", i);
                break;
            }
            const std::string line = "C w" + worker + "-" + std::to_string(i) + "\n";
            if (::write(log, line.data(), line.size()) != ssize_t(line.size()))
                return 1;
        }
        ::close(log);
    } else if (kind == "special") {
        const int table = std::atoi(argv[3]);
        if (table < 0 || table > 3)
            return 2;
        DB_UseNr(uint16_t(table), 0, 1);
        std::vector<uint8_t>& r = buffers[size_t(table)];
        std::memset(r.data(), 0, r.size());
        std::strncpy(reinterpret_cast<char*>(r.data()), argv[4], 6);
        if (table == 2)
            r[Feld(Tab(2).firstField + 1).offset] = 1;
        if (DB_Read(1, 3, 1) != 1) {
            std::fprintf(stderr, "record %s of %s not locked\n", argv[4], kSpecialTables[table].name);
            return 1;
        }
        WaitForParent();
        Index_SatzFreigabe(Tab(uint16_t(table)).file, CallCodeRec(0));
    } else if (kind == "record") {
        DB_UseNr(0, 0, 1);
        std::memset(buffers[0].data(), 0, kRecordSize);
        std::strncpy(reinterpret_cast<char*>(buffers[0].data()), argv[3], 10);
        if (DB_Read(1, 3, 1) != 1) {
            std::fprintf(stderr, "record %s not locked\n", argv[3]);
            return 1;
        }
        WaitForParent();
        Index_SatzFreigabe(Tab(0).file, CallCodeRec(0));
    } else {
        const int table = std::atoi(argv[3]);
        if (table < 0 || table > 3)
            return 2;
        DB_UseObj o = DB_UseObj::DB_UseObj_Nr(uint16_t(table), 2);
        if (!o.WLock(6, 6, 0)) {
            std::fprintf(stderr, "no write access on %s\n", kTables[table]);
            return 1;
        }
        WaitForParent();
        ok = o.Release(3) == storage::kLevelNone;
    }
    while (storage::Dict().DBI_AnzahlTabellen > 0) {
        storage::Dict().DBI_AktTabelle = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
        DB_Close(CallCodeRec(0));
    }
    return ok ? 0 : 1;
}
