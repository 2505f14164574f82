// kv_served_oob: one client of the out-of-band tests of served tables. Logs
// in to the test server on 127.0.0.1:PORT as computer NAME (DRIVE is its drive
// C), installs the server client's storage services, defines the table "Kunde"
// (Name A 10 main key, Ort A 8, Betrag U) and opens it in server mode:
//
//   kv_served_oob PORT NAME DRIVE create NAME ORT
//       DB_Create, "CREATED <result>"
//   kv_served_oob PORT NAME DRIVE watch NAME FILE OTHER
//       DB_Read of NAME, "READY <result>"; once FILE exists (at most 60 s):
//       DB_Read of OTHER with lock (an access of the server), "SEEN <result>
//       <ort> oob=<out-of-band packets> complete=<flag> changed=<flag>" with
//       the table's flags right after the last packet; then two reads of NAME
//       without lock, the first with the pending out-of-band marker set, the
//       second after it was cleared: "LOCAL <first granted locally> <marker
//       still set after the first> <second granted locally>" (0 or 1 each)
//   kv_served_oob PORT NAME DRIVE close NAME ORT FILE
//       DB_Create, then DB_Close, "CLOSED <result>"; once FILE exists (at most
//       60 s) logs off, the table staying closed
//
// Exit code 0 after the operation, 2 for bad arguments, 3 when the login
// failed, 4 when the open failed; 5 when a message box was shown.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/startup/startup.h"
#include "helpers/served_kunde_client.h"
#include "platform/settings.h"
#include "serverclient/accessdata/zugangsdaten.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/login/login.h"
#include "serverclient/tables/outofband.h"
#include "serverclient/tables/storageservices.h"
#include "serverclient/tableserver/loopback_login.h"
#include "storage/dictionary/catalogue.h"
#include "storage/server/blockfileserver.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/write/write.h"
#include "ui/boxes/message_box.h"

using namespace serverclient;

namespace {

constexpr uint32_t kRecordSize = kvhelper::kKundeRecordSize;
using kvhelper::PutText;

// The out-of-band packets handled, and the table's flags after the last one.
int g_packets = 0;
int g_complete = -1, g_changed = -1;

void CountingHook(const uint8_t* packet, uint32_t size)
{
    OutOfBandHook(packet, size);
    ++g_packets;
    if (storage::Dict().DBI_AnzahlTabellen == 0)
        return;
    const uint16_t table = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
    g_complete = Tab(table).file.serverComplete;
    g_changed = ServerClient().AufServerGeaendert[table];
}

// Reads `name` without lock; true when the access was granted locally.
bool ReadLocally(std::vector<uint8_t>& record, const char* name)
{
    std::memset(record.data(), 0, kRecordSize);
    PutText(record, 0, 10, name);
    ServerClient().DatenOffset = 0;
    DB_Read(0, 3, 1, 1);
    return ServerClient().DatenOffset == 1;
}

// Waits until the test has made `path` (its word to go on): woken by the
// file's creation in its folder, at most 60 s in all.
void WaitForFile(const char* path)
{
    const std::string file(path);
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0)
        return;
    const bool watched = ::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The file may stand there before the watch did.
    while (watched && ::access(path, F_OK) != 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) > 0) {
            alignas(inotify_event) char events[4096];
            if (::read(fd, events, sizeof events) < 0)
                break;
        }
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    base::ScopedMemManager mm(kvhelper::ServedClientLimits());
    if (const int rc = kvhelper::StartServedClient(mm, uint16_t(std::stoi(argv[1])), argv[2], argv[3]))
        return rc;
    ServerClient().hooks.outOfBand = &CountingHook;
    static std::vector<uint8_t> record(kvhelper::kKundeRecordSize, 0);
    kvhelper::OpenServedKunde(record, argv[3]);
    const std::string op = argv[4];
    int rc = 0;
    std::memset(record.data(), 0, kRecordSize);
    PutText(record, 0, 10, argv[5]);
    if (op == "create" && argc == 7) {
        PutText(record, 10, 8, argv[6]);
        std::printf("CREATED %d\n", DB_Create(3, nullptr, 1));
    } else if (op == "watch" && argc == 8) {
        std::printf("READY %d\n", DB_Read(0, 3, 1, 1));
        std::fflush(stdout);
        WaitForFile(argv[6]);
        std::memset(record.data(), 0, kRecordSize);
        PutText(record, 0, 10, argv[7]);
        const int r = DB_Read(1, 3, 1, 1);
        std::printf("SEEN %d %.8s oob=%d complete=%d changed=%d\n", r,
                    reinterpret_cast<const char*>(record.data() + 10), g_packets, g_complete, g_changed);
        storage::SetOutOfBandMarker(storage::OutOfBandMarker::kPending);
        const bool marked = ReadLocally(record, argv[5]);
        const bool stillSet = storage::OutOfBandMarkerSet();
        storage::ClearOutOfBandMarkers();
        const bool cleared = ReadLocally(record, argv[5]);
        std::printf("LOCAL %d %d %d\n", int(marked), int(stillSet), int(cleared));
    } else if (op == "close" && argc == 8) {
        PutText(record, 10, 8, argv[6]);
        const int created = DB_Create(3, nullptr, 1);
        std::printf("CLOSED %d\n", created == 1 && DB_Close(CallCodeRec(0)) == 0 ? 1 : 0);
        std::fflush(stdout);
        WaitForFile(argv[7]);
        kvhelper::EndServedClient(0, false);
    } else {
        rc = 2;
    }
    kvhelper::EndServedClient(rc);
}
