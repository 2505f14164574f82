// Child program of the table layer's lock-conflict tests: opens the tables of
// tests/tables/use/lockconflict_test.cpp as local multi-user tables in DIR and
// holds a lock until its standard input closes.
//
//   kv_table_lock DIR record NR   reads record NR of "Kunde" with its lock
//   kv_table_lock DIR write TABLE takes the write access on table number TABLE
//
// Prints "ready" when the lock is held, then waits for standard input to close,
// gives the lock up and closes the tables. Exit code 0 when all of it worked,
// 1 when a step failed, 2 for a bad call.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/startup/startup.h"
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
#include "ui/message_box.h"

namespace {

class LogBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest& request) override
    {
        std::fprintf(stderr, "box: %.*s\n", int(request.text.size()), request.text.data());
        return ui::IDNO;
    }
};

constexpr uint32_t kRecordSize = 18;  // Nr A 10, Ort A 8
const char* const kTables[] = {"Kunde", "Freund1", "Freund2", "Freund3"};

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
    if (argc != 4)
        return 2;
    const std::string dir = std::string(argv[1]) + "/";
    const std::string kind = argv[2];
    if (kind != "record" && kind != "write")
        return 2;

    new base::ScopedMemManager(base::MemLimits());
    static LogBoxes boxes;
    ui::SetMessageBoxBackend(&boxes);
    platform::SetSetting(kSettingDurability, kDurabilityFlush);
    platform::SetSetting(kSettingMultiUser, "1");
    platform::SystemHooks hooks = platform::DefaultSystemHooks();
    const auto realSleep = hooks.sleepMs;
    hooks.sleepMs = [realSleep](uint32_t ms) { realSleep(ms / 10 + 1); };
    platform::SetSystemHooks(hooks);
    AllocDBIBuffers();

    static std::vector<std::vector<uint8_t>> buffers;
    buffers.reserve(4);
    for (const char* name : kTables) {
        DB_Tabelle(name);
        DB_Feld("Nr A 10 HI");
        DB_Feld("Ort A 8");
        buffers.emplace_back(kRecordSize, 0);
        if (DB_Open(buffers.back().data(), kRecordSize, 0, 0, 0, dir.c_str(), 1, 0, 0, 0, 0, 0, CallCodeRec(0)) !=
            kOpenDone) {
            std::fprintf(stderr, "%s did not open\n", name);
            return 1;
        }
    }
    bool ok = true;
    if (kind == "record") {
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
        ok = o.Release(3) == kLevelNone;
    }
    while (Dict().tableCount > 0) {
        Dict().DBI_AktTabelle = uint16_t(Dict().tableCount - 1);
        DB_Close(CallCodeRec(0));
    }
    return ok ? 0 : 1;
}
