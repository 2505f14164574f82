// Child program of the table layer's kill runs: creates and rewrites records of
// the table "Kunde" (Nr U main key, Name A 20 with a second index, Stand U)
// through DB_Create and DB_Write with write-through durability, until it is
// killed or has done COUNT steps.
//
//   kv_tables_writer DIR COUNT LOG [HELD [DURABILITY [delete]]]
//
// Step i creates record i with Stand 0; every third step also reads an earlier
// record with lock and writes it with Stand + 1 and a new name. Each result
// reported as done is appended to LOG at once: "C nr" after a create returned 1,
// "W nr stand" after a write returned 1. With HELD above 0 the steps run in held
// write accesses of HELD steps each (DB_SetWriteAccess .. DB_Release); the
// DURABILITY "flush" chooses a flush at each access's end. With "delete" every
// fifth step i also deletes record i / 5 (rewritten before, never again):
// "d nr" is logged before the delete and "D nr" after it returned 1. Before each
// write "w nr stand" is logged. At the end "X n"
// gives the writes the file-fault counter saw. Exit code 0 when every operation
// worked, else 1.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/startup/startup.h"
#include "helpers/stderr_boxes.h"
#include "platform/files/filefault.h"
#include "platform/settings.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"
#include "tables/write/write.h"
#include "ui/boxes/message_box.h"

namespace {

void Log(int fd, const std::string& line)
{
    const std::string l = line + "\n";
    if (write(fd, l.data(), l.size()) != ssize_t(l.size()))
        std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 7)
        return 2;
    const std::string dir = std::string(argv[1]) + "/";
    const uint32_t count = uint32_t(std::atol(argv[2]));
    const uint32_t held = argc > 4 ? uint32_t(std::atol(argv[4])) : 0;
    const bool flush = argc > 5 && std::string(argv[5]) == storage::kDurabilityFlush;
    const bool deletes = argc > 6 && std::string(argv[6]) == "delete";
    const int fd = ::open(argv[3], O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return 2;
    base::MemLimits limits;
    limits.reserved = limits.defaultFirstCommit = limits.minSize = 128u << 20;
    limits.reserveStep = limits.commitStep = 4096;
    base::ScopedMemManager mm(limits);
    mm->SetPageFileFolder(dir.c_str());
    static kvhelper::StderrBoxes boxes(ui::IDOK);
    ui::SetMessageBoxBackend(&boxes);
    platform::SetSetting(storage::kSettingDurability,
                         flush ? storage::kDurabilityFlush : storage::kDurabilityWriteThrough);
    AllocDBIBuffers();
    tables::SetWritePump([] {});

    DB_Tabelle("Kunde");
    DB_Feld("Nr U HI");
    DB_Feld("Name A 20 SI_ByName_1");
    DB_Feld("Stand U");
    const TabDef& t = *storage::LastDefinedTable();
    const uint32_t nr = Feld(t.firstField).offset;
    const uint32_t name = Feld(t.firstField + 1).offset;
    const uint32_t stand = Feld(t.firstField + 2).offset;
    static std::vector<uint8_t> record(Feld(t.lastField).offset + Feld(t.lastField).length, 0);
    if (DB_Open(record.data(), uint32_t(record.size()), 0, 0, 0, dir.c_str(), 1, 0, 1, 0, 0, 0, CallCodeRec(0)) !=
        tables::kOpenDone)
        std::_Exit(1);
    storage::Dict().DBI_AktTabelle = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
    bool ok = true;
    bool holding = false;
    for (uint32_t i = 1; i <= count && ok; ++i) {
        if (held && !holding) {
            if (!DB_SetWriteAccess(6, 0, false, 1)) {
                ok = false;
                break;
            }
            holding = true;
        }
        std::memset(record.data(), 0, record.size());
        std::memcpy(record.data() + nr, &i, 4);
        const std::string n = std::string("N").append(std::to_string(i));
        std::memcpy(record.data() + name, n.data(), n.size());
        if (DB_Create(3, nullptr, 1) != 1) {
            ok = false;
            break;
        }
        Log(fd, "C " + std::to_string(i));
        if (holding && i % held == 0) {
            DB_Release(false, 1);
            holding = false;
        }
        if (deletes && i % 5 == 0) {
            const uint32_t d = i / 5;
            std::memset(record.data(), 0, record.size());
            std::memcpy(record.data() + nr, &d, 4);
            Log(fd, "d " + std::to_string(d));
            if (DB_Read(1, 3, 1, 1) != 1 || DB_Delete(1) != 1) {
                ok = false;
                break;
            }
            Log(fd, "D " + std::to_string(d));
        }
        if (i % 3 != 0)
            continue;
        const uint32_t k = i / 3;
        std::memset(record.data(), 0, record.size());
        std::memcpy(record.data() + nr, &k, 4);
        if (DB_Read(1, 3, 1, 1) != 1) {
            ok = false;
            break;
        }
        uint32_t s = 0;
        std::memcpy(&s, record.data() + stand, 4);
        ++s;
        std::memcpy(record.data() + stand, &s, 4);
        const std::string w = std::string("W").append(std::to_string(k)).append("-").append(std::to_string(s));
        std::memset(record.data() + name, 0, 20);
        std::memcpy(record.data() + name, w.data(), w.size());
        Log(fd, "w " + std::to_string(k) + " " + std::to_string(s));
        if (DB_Write(0, 0, 1, 3) != 1) {
            ok = false;
            break;
        }
        Log(fd, "W " + std::to_string(k) + " " + std::to_string(s));
    }
    if (holding)
        DB_Release(false, 1);
    DB_Close(CallCodeRec(0));
    Log(fd, "X " + std::to_string(platform::FileFaultMatches()));
    ::close(fd);
    std::fflush(stderr);
    std::_Exit(ok && boxes.shown == 0 ? 0 : 1);
}
