// What the client programs of the served-table tests share: the process's
// memory arena and message boxes, the login to the test server on 127.0.0.1
// with the server client's storage services installed, and the table "Kunde"
// (Name A 10 main key, Ort A 8, Betrag U), or another of its fields, opened in
// server mode.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/startup/startup.h"
#include "helpers/stderr_boxes.h"
#include "platform/settings.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/tables/storageservices.h"
#include "serverclient/tableserver/loopback_login.h"
#include "storage/dictionary/catalogue.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "tables/write/write.h"
#include "ui/boxes/message_box.h"

namespace kvhelper {

inline constexpr uint32_t kKundeRecordSize = 22;

inline void PutText(std::vector<uint8_t>& record, uint32_t at, uint32_t length, const std::string& text)
{
    std::memcpy(record.data() + at, text.data(), std::min<size_t>(text.size(), length));
}

// A small arena of 64 MiB, its page file in the client's drive folder.
inline base::MemLimits ServedClientLimits()
{
    base::MemLimits limits;
    limits.reserved = limits.defaultFirstCommit = limits.minSize = 64u << 20;
    limits.reserveStep = limits.commitStep = 4096;
    return limits;
}

// Message boxes go to standard error and are answered "OK".
inline StderrBoxes& ServedClientBoxes()
{
    static StderrBoxes boxes(ui::IDOK);
    return boxes;
}

// Sets the client up with `drive` as its drive C and logs in to the test
// server on `port` as computer `name`; the storage services are installed.
// 0, or 3 after "LOGIN failed" was printed.
inline int StartServedClient(base::ScopedMemManager& mm, uint16_t port, const char* name, const char* drive)
{
    mm->SetPageFileFolder((std::string(drive) + "/").c_str());
    ui::SetMessageBoxBackend(&ServedClientBoxes());
    platform::SetSetting("DRIVE_C", drive);
    platform::SetSetting(tables::kSettingMultiUser, "1");
    if (!tabletest::LogInOnLoopback(port, name, [](uint16_t) { return true; })) {
        std::printf("LOGIN failed\n");
        return 3;
    }
    serverclient::InstallStorageServerServices();
    return 0;
}

// Defines the table `name` with the fields of "Kunde" and opens it in server
// mode with the freshness period `freshness` (seconds; 0: the default) into
// `record`, then makes it the current table. With `ortIndex` Ort is the key of
// a second index, "ByOrt", with the counter flag (several records share a
// town). The tables defined before stay open (this one gets the next number).
// The process ends with code 4 after "OPEN failed" when the open fails.
inline void OpenServedTable(std::vector<uint8_t>& record, const char* drive, const char* name, uint16_t freshness = 0,
                            bool ortIndex = false)
{
    AllocDBIBuffers();
    tables::SetWritePump([] {});
    DB_Tabelle(name);
    DB_Feld("Name A 10 HI");
    DB_Feld(ortIndex ? "Ort A 8 SIM_ByOrt" : "Ort A 8");
    DB_Feld("Betrag U");
    const std::string folder = std::string(drive) + "/";
    if (DB_Open(record.data(), kKundeRecordSize, 0, 0, freshness, folder.c_str(), 1, 0, 0, 0, 0, 0, CallCodeRec(0)) !=
        tables::kOpenDone) {
        std::printf("OPEN failed\n");
        std::fflush(stdout);
        std::_Exit(4);
    }
    storage::Dict().DBI_AktTabelle = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
}

// Defines "Kunde" and opens it (OpenServedTable).
inline void OpenServedKunde(std::vector<uint8_t>& record, const char* drive, uint16_t freshness = 0)
{
    OpenServedTable(record, drive, "Kunde", freshness);
}

// Closes the table (unless `close` is false: it is closed already), logs off
// and ends the process with `rc`, or 5 when it is 0 and a message box was
// shown. The string pool's blocks belong to the memory manager of main's
// frame: no static destructor may run after it.
[[noreturn]] inline void EndServedClient(int rc, bool close = true)
{
    if (close)
        DB_Close(CallCodeRec(0));
    Server_AbmeldenClient();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(rc == 0 && ServedClientBoxes().shown != 0 ? 5 : rc);
}

}  // namespace kvhelper
