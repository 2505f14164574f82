// kv_served_table: one client of the served-table tests. Logs in to the test
// server on 127.0.0.1:PORT as computer NAME (DRIVE is its drive C), installs
// the server client's storage services, defines the table "Kunde" (Name A 10
// main key, Ort A 8, Betrag U), opens it in server mode, does one thing and
// prints what it found. Options in front of the operation:
//
//   --table=T      the table is T instead of "Kunde" (the same fields)
//   --first=F      the table F (the same fields) is opened first and stays
//                  open, so that the table of the operation gets the next
//                  table number
//   --byort        Ort is the key of a second index, "ByOrt", with the
//                  counter flag (every client of the table must give it)
//
//   kv_served_table PORT NAME DRIVE create NAME ORT [NAME ORT]...
//                                  DB_Create of each in turn (so that they take
//                                  the running numbers 1, 2, ... of this
//                                  process), "CREATED <result>..."
//   kv_served_table PORT NAME DRIVE read NAME         DB_Read, "READ <result> <ort>"
//   kv_served_table PORT NAME DRIVE lock NAME [MODE [TEXTS]]
//                                  DB_Read with lock in display mode MODE (3:
//                                  logged, no box), the texts by number taken
//                                  from the text source TEXTS when given;
//                                  "LOCK <result> <computer nr>|<holder's
//                                  computer>|<user>" (a question box, when
//                                  shown, is answered "no" and does not count)
//   kv_served_table PORT NAME DRIVE lockfree NAME FILE1 FILE2
//                                  DB_Read with lock, "HELD <result>"; once
//                                  FILE1 exists DB_ReleaseRec, "RELEASED";
//                                  ends once FILE2 exists
//   kv_served_table PORT NAME DRIVE rollback NAME ORT
//                                  in a use object with a long write access:
//                                  a transaction, DB_Create ("CREATED
//                                  <result>"), left by an exception (the
//                                  rollback), then DB_Read of NAME,
//                                  "AFTER <result>"
//   kv_served_table PORT NAME DRIVE writetest
//                                  DB_SetWriteAccessWithFriends with mode 8 and
//                                  a lock-holder record, "WRITETEST <ok>
//                                  <table>|<computer nr>|<computer>|<user nr>|<user>"
//   kv_served_table PORT NAME DRIVE hold NAME FILE OTHER
//                                  DB_Read with lock, "HELD <result>"; once FILE
//                                  exists (at most 60 s) DB_Read of OTHER with
//                                  lock (an access of the server), "SEEN <result> <ort>",
//                                  then "CHANGED[ <number>...]": the numbers of
//                                  its tables flagged changed on the server
//   kv_served_table PORT NAME DRIVE reopen NAME ORT OTHER
//                                  DB_Read of OTHER, DB_Create of NAME, DB_Close,
//                                  the table opened again, then DB_Read of NAME
//                                  and of OTHER: "REOPENED <result> <ort>
//                                  <create> <close> | <result> <ort> | <result>
//                                  <ort>" (close: 1 when it succeeded)
//   kv_served_table PORT NAME DRIVE switch NAME ORT OTHER NEW NEWORT
//                                  DB_Create of NAME, DB_Close, the table OTHER
//                                  (the same fields) opened under the closed
//                                  one's number, DB_Read of NAME and DB_Create
//                                  of NEW in it, then DB_Read of NEW:
//                                  "SWITCHED <create> <close> | <result> <ort>
//                                  | <create> | <result> <ort>" (close: 1 when
//                                  it succeeded)
//   kv_served_table PORT NAME DRIVE reads NAME...
//                                  DB_Read of each NAME: "READS <result> <ort>
//                                  | <result> <ort> | ..."
//   kv_served_table PORT NAME DRIVE lockreads NAME...
//                                  as reads, each DB_Read with lock (display
//                                  mode 3: a refusal is its result, no box),
//                                  the locks kept to the end
//   kv_served_table PORT NAME DRIVE stale NAME FILE PERIOD
//                                  opens the table with a freshness period of
//                                  PERIOD seconds; DB_Read of NAME, "FIRST";
//                                  once FILE exists (at most 60 s) DB_Read of
//                                  NAME again, "FRESH"; then waits PERIOD
//                                  seconds and a half and reads it a third
//                                  time, "LATER": each "<tag> <result> <ort>
//                                  sent=<packets the read sent>" (0: granted
//                                  from the local shortcut)
//   kv_served_table PORT NAME DRIVE createon FILE NAME ORT
//                                  prints "READY" once the table is open; once
//                                  FILE exists (at most 60 s) DB_Create,
//                                  "CREATED <result>"
//   kv_served_table PORT NAME DRIVE increment NAME N [GO]
//                                  N times: DB_Read with lock (again until it
//                                  is granted), Betrag + 1, DB_Write giving up
//                                  the lock; "INCREMENTED <done> <refused reads>"
//   kv_served_table PORT NAME DRIVE createmany PREFIX N [GO]
//                                  DB_Create of PREFIX0 .. PREFIX<N-1> (Ort
//                                  "x"); "CREATEDMANY <created>"
//                                  (with GO: "READY" once the table is open,
//                                  the loop starts once GO exists, at most
//                                  60 s: two clients then start together)
//   kv_served_table PORT NAME DRIVE count PREFIX N
//                                  DB_Read of PREFIX0 .. PREFIX<N-1>;
//                                  "COUNT <found>"
//   kv_served_table PORT NAME DRIVE betrag NAME
//                                  DB_Read, "BETRAG <result> <Betrag>"
//   kv_served_table PORT NAME DRIVE rename NAME NEW
//                                  DB_Read with lock, the name set to NEW,
//                                  DB_Write; "RENAMED <read> <write>"
//   kv_served_table PORT NAME DRIVE move NAME ORT
//                                  DB_Read with lock, Ort set to ORT,
//                                  DB_Write; "MOVED <read> <write>"
//   kv_served_table PORT NAME DRIVE delete NAME
//                                  DB_Read with lock, DB_Delete;
//                                  "DELETED <read> <delete>"
//   kv_served_table PORT NAME DRIVE listpos NAME FILE [TEXTS]
//                                  DB_Read of NAME: "AT <position>" (its place
//                                  in the main index, DB_GetLastSeekNr); once
//                                  FILE exists (at most 60 s) DB_Get with lock
//                                  (an access of the server with the record as
//                                  key data), DB_GetLastSeekNr, DB_ReleaseRec,
//                                  then DB_Next and DB_Get: "NOW <get> <name>
//                                  <position> NEXT <get> <name> BOXES <boxes
//                                  shown since the start>" (boxes do not count
//                                  for the exit code; the texts by number
//                                  from the text source TEXTS when given)
//   kv_served_table PORT NAME DRIVE listhold NAME FILE ACCESS [TEXTS]
//                                  as listpos up to "AT"; once FILE exists
//                                  a held access of the table (ACCESS "perf":
//                                  DB_SetPerformanceAccess with the server
//                                  option, so that the server is asked, "write":
//                                  DB_SetWriteAccess) with the record as key
//                                  data, inside it DB_GetLastSeekNr, DB_Next and
//                                  DB_Get, then DB_Release: "HELD <ok>
//                                  <position> NEXT <get> <name> BOXES <boxes>"
//   kv_served_table PORT NAME DRIVE ordinal NAME ORT FIRST THEN NEXT [TEXTS]
//                                  "OPENED" once the table is open; once FIRST
//                                  exists (at most 60 s) DB_Create of NAME;
//                                  then twice DB_Count of the whole table and
//                                  DB_GoAndGet of record 2 ("AT <count>
//                                  <result> <name>" each time); "READY"; once
//                                  THEN exists NEXT: "create:<name>" DB_Create
//                                  of that record, "perf" a held performance
//                                  access asking the server
//                                  (DB_SetPerformanceAccess with the server
//                                  option, the record as key data), then
//                                  DB_GetLastSeekNr and DB_Get of the record
//                                  under the cursor (inside the access, which
//                                  then ends): "THEN <result> CURSOR <get>
//                                  <name> <position> BOXES <boxes shown since
//                                  the start>" (the texts by number from the
//                                  text source TEXTS when given)
//                                  (the boxes count for the exit code)
//   kv_served_table PORT NAME DRIVE gone NAME PLACE FILE ACTION [TEXTS]
//                                  puts the cursor on a record: PLACE "read"
//                                  by DB_Read of NAME, a number N by DB_Count
//                                  of the whole table and DB_GoAndGet of
//                                  record N; "AT <result> <name>"; once FILE
//                                  exists ACTION at the cursor: "get" DB_Get
//                                  in a held performance access asking the
//                                  server (the record as key data), "lockget"
//                                  DB_Get with lock, "update" DB_Get
//                                  with lock and, when it read, Ort "Bneu" and
//                                  DB_Write, "delete" DB_Get with lock and,
//                                  when it read, DB_Delete, "lock"
//                                  DB_SatzSperre and, when it locked, Ort
//                                  "Bneu" and DB_Write: "GONE <result> <name>
//                                  <write or delete result, 0 when not run>
//                                  BOXES <boxes shown since the start>" (the
//                                  boxes count for the exit code)
//   kv_served_table PORT NAME DRIVE cursor INDEX PLACE FILE ACTIONS END [TEXTS]
//                                  puts the cursor of INDEX ("Kunde" the main
//                                  index, "ByOrt" the second, with --byort) on
//                                  a record: PLACE "read:KEY" by DB_Read with
//                                  KEY in the index's key field (Name or Ort),
//                                  "steps:NAME" by DB_First and DB_Next, each
//                                  with DB_Get, until NAME is read, "go:N" by
//                                  DB_Count of the whole table and DB_GoAndGet
//                                  of record N, "kept:N" by DB_Count, DB_Last
//                                  and DB_GoAndGet of record N (the cursor
//                                  comes from the last entry); "AT <result>
//                                  <name>"; once FILE exists each action of
//                                  the comma-separated ACTIONS in turn: "sync"
//                                  a performance access asking the server (the
//                                  record as key data), given up at once:
//                                  "<1 when granted>"; "next" or "pred"
//                                  DB_Next or DB_Pred, then DB_Get: "<result>
//                                  <name, - when not read>"; any action of
//                                  "gone": "<result> <name> <write or delete
//                                  result>"; "DID <each action's result> | ...
//                                  BOXES <boxes shown since the start>" (the
//                                  boxes count for the exit code); then ends
//                                  once END exists ("-": at once)
//   kv_served_table PORT NAME DRIVE walk START LOCK FILE [TEXTS]
//                                  a walk along the second index (--byort)
//                                  from START: "first" DB_First, "count"
//                                  DB_Count of the whole table and DB_First,
//                                  "go" DB_Count and DB_GoAndGet of record 10;
//                                  then DB_Get (with LOCK "lock" with lock,
//                                  given up at once) and DB_Next to the end;
//                                  "MET 10" once ten records were met (at the
//                                  first for "go"), then on once FILE exists,
//                                  after a performance access asking the
//                                  server (the record as key data);
//                                  at the end "WALKED <status: 1 at the
//                                  end> <name>..." (the boxes count for the
//                                  exit code)
//
// Exit code 0 after the operation, 2 for bad arguments, 3 when the login
// failed, 4 when the open failed; 5 when a message box was shown (but by
// "lock" in a display mode that asks).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "base/memory/memmanager.h"
#include "base/startup/startup.h"
#include "helpers/served_kunde_client.h"
#include "platform/byteorder.h"
#include "platform/settings.h"
#include "serverclient/accessdata/zugangsdaten.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/login/login.h"
#include "serverclient/tables/changeflags.h"
#include "serverclient/tables/storageservices.h"
#include "serverclient/tableserver/loopback_login.h"
#include "storage/dictionary/catalogue.h"
#include "storage/records/sperrinhaber.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"
#include "tables/write/write.h"
#include "ui/boxes/message_box.h"

using namespace serverclient;

namespace {

constexpr uint32_t kRecordSize = kvhelper::kKundeRecordSize;
using kvhelper::PutText;

// Waits until `file` exists, at most 60 s.
void WaitForFile(const char* file)
{
    for (int i = 0; i < 6000 && ::access(file, F_OK) != 0; ++i)
        ::usleep(10000);
}

struct LeaveScope {};

// The name (the main key) of the record in `record`.
std::string RecordName(const std::vector<uint8_t>& record)
{
    return std::string(reinterpret_cast<const char*>(record.data()),
                       strnlen(reinterpret_cast<const char*>(record.data()), 10));
}

// "<result> <ort>" of a read of `name` into `record` (with `lock` 1 a read
// with lock, which is kept).
std::string ReadOrt(std::vector<uint8_t>& record, const char* name, uint8_t lock = 0)
{
    std::memset(record.data(), 0, kRecordSize);
    PutText(record, 0, 10, name);
    const int r = DB_Read(lock, 3, 1, 1);
    char text[32];
    std::snprintf(text, sizeof text, "%d %.8s", r, reinterpret_cast<const char*>(record.data() + 10));
    return text;
}

// An action at the cursor of "gone" and "cursor": "get" DB_Get in a held
// performance access asking the server (the record as key data), "lock"
// DB_SatzSperre, any other DB_Get with lock; then for "update" and "lock",
// when it read or locked, Ort "Bneu" and DB_Write of the buffer, for "delete"
// DB_Delete. "<result> <name in the buffer> <write or delete result, 0 when
// not run>".
std::string ActAtCursor(const std::string& action, std::vector<uint8_t>& record)
{
    int got = 0, then = 0;
    if (action == "lock") {
        got = DB_SatzSperre(1);
    } else if (action == "get") {
        // Inside an access that asks the server, so that the read sees the
        // other client's change.
        const bool access = DB_SetPerformanceAccess(1, false, 1);
        got = DB_Get(0, 3, 1);
        if (access)
            DB_Release(false, 1);
    } else {
        got = DB_Get(1, 3, 1);
    }
    const std::string name = RecordName(record);
    if (got == 1 && (action == "update" || action == "lock")) {
        std::memset(record.data() + 10, 0, 8);
        PutText(record, 10, 8, "Bneu");
        then = DB_Write(0, 3, 1, 3);
    } else if (got == 1 && action == "delete") {
        then = DB_Delete(1);
    }
    return std::to_string(got) + " " + name + " " + std::to_string(then);
}

// Puts every text of a text source ("number<TAB>text", escapes '~' a blank,
// backslash-n a line break, backslash-t a blank and a tab) into the language
// pool.
void LoadTexts(const char* source)
{
    std::FILE* f = std::fopen(source, "r");
    if (!f)
        return;
    char line[8192];
    while (std::fgets(line, sizeof line, f)) {
        char* tab = std::strchr(line, '\t');
        if (line[0] == '#' || !tab)
            continue;
        std::string text;
        for (const char* c = tab + 1; *c && *c != '\n' && *c != '\r'; ++c) {
            if (*c == '~') {
                text += ' ';
            } else if (*c == '\\' && c[1] == 'n') {
                text += "\r\n";
                ++c;
            } else if (*c == '\\' && c[1] == 't') {
                text += " \t";
                ++c;
            } else {
                text += *c;
            }
        }
        base::LanguagePool_AddText(std::atoi(line), text.c_str());
    }
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv)
{
    // The options in front of the operation are taken out of the arguments.
    const char* table = "Kunde";
    const char* first = nullptr;
    bool ortIndex = false;
    std::vector<char*> args(argv, argv + argc);
    while (args.size() > 4 && std::strncmp(args[4], "--", 2) == 0) {
        if (std::strncmp(args[4], "--table=", 8) == 0)
            table = args[4] + 8;
        else if (std::strncmp(args[4], "--first=", 8) == 0)
            first = args[4] + 8;
        else if (std::strcmp(args[4], "--byort") == 0)
            ortIndex = true;
        else
            return 2;
        args.erase(args.begin() + 4);
    }
    argc = int(args.size());
    argv = args.data();
    if (argc < 5)
        return 2;
    base::ScopedMemManager mm(kvhelper::ServedClientLimits());
    if (const int rc = kvhelper::StartServedClient(mm, uint16_t(std::stoi(argv[1])), argv[2], argv[3]))
        return rc;
    static std::vector<uint8_t> record(kRecordSize, 0), firstRecord(kRecordSize, 0);
    const std::string op = argv[4];
    const uint16_t freshness = op == "stale" && argc == 8 ? uint16_t(std::atoi(argv[7])) : 0;
    if (first)
        kvhelper::OpenServedTable(firstRecord, argv[3], first, 0, ortIndex);
    kvhelper::OpenServedTable(record, argv[3], table, freshness, ortIndex);
    int rc = 0;
    std::memset(record.data(), 0, kRecordSize);
    if (argc > 5 && op != "createon")
        PutText(record, 0, 10, argv[5]);
    if (op == "create" && argc >= 7 && argc % 2 == 1) {
        // One process makes them all: they take its running numbers 1, 2, ...
        std::string line = "CREATED";
        for (int i = 5; i + 1 < argc; i += 2) {
            std::memset(record.data(), 0, kRecordSize);
            PutText(record, 0, 10, argv[i]);
            PutText(record, 10, 8, argv[i + 1]);
            line += " " + std::to_string(DB_Create(3, nullptr, 1));
        }
        std::printf("%s\n", line.c_str());
    } else if (op == "read" && argc == 6) {
        const int r = DB_Read(0, 3, 1, 1);
        std::printf("READ %d %.8s\n", r, reinterpret_cast<const char*>(record.data() + 10));
    } else if (op == "lock" && argc >= 6 && argc <= 8) {
        SperrInhaber holder{};
        const int mode = argc >= 7 ? std::atoi(argv[6]) : 3;
        if (argc == 8)
            LoadTexts(argv[7]);
        const int r = DB_Read(1, mode, 1, 1, &holder);
        std::printf("LOCK %d %u|%.30s|%.30s\n", r, unsigned(holder.computerNumber), holder.name1, holder.name2);
        if (mode != 3)
            kvhelper::ServedClientBoxes().shown = 0;
    } else if (op == "lockfree" && argc == 8) {
        std::printf("HELD %d\n", DB_Read(1, 3, 1, 1));
        std::fflush(stdout);
        WaitForFile(argv[6]);
        DB_ReleaseRec(1);
        std::printf("RELEASED\n");
        std::fflush(stdout);
        WaitForFile(argv[7]);
    } else if (op == "rollback" && argc == 7) {
        try {
            DB_UseObj use(1);
            use.UseNr(storage::Dict().DBI_AktTabelle);
            if (!use.WLock(7, 7, 0) || !use.TransaktionsAnfang()) {
                std::printf("NO TRANSACTION\n");
            } else {
                PutText(record, 10, 8, argv[6]);
                std::printf("CREATED %d\n", DB_Create(3, nullptr, 1));
                throw LeaveScope{};
            }
        } catch (const LeaveScope&) {
        }
        std::memset(record.data(), 0, kRecordSize);
        PutText(record, 0, 10, argv[5]);
        std::printf("AFTER %d\n", DB_Read(0, 3, 1, 1));
    } else if (op == "writetest" && argc == 5) {
        SperrInhaber holder{};
        const bool ok = DB_SetWriteAccessWithFriends(8, 0, 0, nullptr, false, 1, &holder);
        if (ok)
            DB_Release(false, 1);
        std::printf("WRITETEST %d %u|%u|%.30s|%u|%.30s\n", ok ? 1 : 0, unsigned(holder.tableNumber),
                    unsigned(holder.computerNumber), holder.name1, unsigned(holder.secondNumber), holder.name2);
    } else if (op == "hold" && argc == 8) {
        std::printf("HELD %d\n", DB_Read(1, 3, 1, 1));
        std::fflush(stdout);
        WaitForFile(argv[6]);
        std::memset(record.data(), 0, kRecordSize);
        PutText(record, 0, 10, argv[7]);
        const int r = DB_Read(1, 3, 1, 1);
        std::printf("SEEN %d %.8s\n", r, reinterpret_cast<const char*>(record.data() + 10));
        std::string changed = "CHANGED";
        for (uint16_t t = 0; t < storage::Dict().DBI_AnzahlTabellen; ++t)
            if (Server_IstTabelleGeaendert(t))
                changed += " " + std::to_string(t);
        std::printf("%s\n", changed.c_str());
    } else if (op == "reopen" && argc == 8) {
        const std::string before = ReadOrt(record, argv[7]);
        std::memset(record.data(), 0, kRecordSize);
        PutText(record, 0, 10, argv[5]);
        PutText(record, 10, 8, argv[6]);
        const int created = DB_Create(3, nullptr, 1);
        const int closed = DB_Close(CallCodeRec(0)) == 0 ? 1 : 0;
        kvhelper::OpenServedKunde(record, argv[3]);
        const std::string own = ReadOrt(record, argv[5]);
        const std::string other = ReadOrt(record, argv[7]);
        std::printf("REOPENED %s %d %d | %s | %s\n", before.c_str(), created, closed, own.c_str(), other.c_str());
    } else if (op == "switch" && argc == 10) {
        PutText(record, 10, 8, argv[6]);
        const int created = DB_Create(3, nullptr, 1);
        const int closed = DB_Close(CallCodeRec(0)) == 0 ? 1 : 0;
        kvhelper::OpenServedTable(record, argv[3], argv[7]);
        const std::string old = ReadOrt(record, argv[5]);
        std::memset(record.data(), 0, kRecordSize);
        PutText(record, 0, 10, argv[8]);
        PutText(record, 10, 8, argv[9]);
        const int createdNew = DB_Create(3, nullptr, 1);
        const std::string own = ReadOrt(record, argv[8]);
        std::printf("SWITCHED %d %d | %s | %d | %s\n", created, closed, old.c_str(), createdNew, own.c_str());
    } else if ((op == "reads" || op == "lockreads") && argc >= 6) {
        std::string line = "READS";
        for (int i = 5; i < argc; ++i)
            line += (i == 5 ? " " : " | ") + ReadOrt(record, argv[i], op == "lockreads" ? 1 : 0);
        std::printf("%s\n", line.c_str());
    } else if (op == "stale" && argc == 8) {
        // A plain read of NAME; the packets it sent tell whether it asked the
        // server.
        const auto readAndTell = [&](const char* tag) {
            const uint32_t before = ServerClient().channels[0].NaechsterSendeBlock;
            std::memset(record.data(), 0, kRecordSize);
            PutText(record, 0, 10, argv[5]);
            const int r = DB_Read(0, 3, 1, 1);
            const uint32_t sent = ServerClient().channels[0].NaechsterSendeBlock - before;
            std::printf("%s %d %.8s sent=%u\n", tag, r, reinterpret_cast<const char*>(record.data() + 10),
                        unsigned(sent));
            std::fflush(stdout);
        };
        readAndTell("FIRST");
        WaitForFile(argv[6]);
        readAndTell("FRESH");
        ::usleep(useconds_t(freshness) * 1000000u + 500000u);
        readAndTell("LATER");
    } else if (op == "createon" && argc == 8) {
        std::printf("READY\n");
        std::fflush(stdout);
        WaitForFile(argv[5]);
        PutText(record, 0, 10, argv[6]);
        PutText(record, 10, 8, argv[7]);
        std::printf("CREATED %d\n", DB_Create(3, nullptr, 1));
    } else if (op == "increment" && (argc == 7 || argc == 8)) {
        const int n = std::atoi(argv[6]);
        if (argc == 8) {
            std::printf("READY\n");
            std::fflush(stdout);
            WaitForFile(argv[7]);
        }
        int done = 0, refused = 0;
        for (int i = 0; i < n; ++i) {
            int r = 0;
            // A lock held by the other client is asked for again.
            for (int tries = 0; tries < 1000000; ++tries) {
                std::memset(record.data(), 0, kRecordSize);
                PutText(record, 0, 10, argv[5]);
                r = DB_Read(1, 3, 1, 1);
                if (r == 1)
                    break;
                ++refused;
                ::usleep(200);
            }
            if (r != 1)
                break;
            const uint32_t betrag = platform::LoadLE32(record.data() + 18) + 1;
            platform::StoreLE32(record.data() + 18, betrag);
            if (DB_Write(0, 3, 1, 3) != 1)
                break;
            ++done;
        }
        std::printf("INCREMENTED %d %d\n", done, refused);
    } else if ((op == "createmany" && (argc == 7 || argc == 8)) || (op == "count" && argc == 7)) {
        const int n = std::atoi(argv[6]);
        if (argc == 8) {
            std::printf("READY\n");
            std::fflush(stdout);
            WaitForFile(argv[7]);
        }
        int ok = 0;
        for (int i = 0; i < n; ++i) {
            std::memset(record.data(), 0, kRecordSize);
            PutText(record, 0, 10, argv[5] + std::to_string(i));
            if (op == "createmany") {
                PutText(record, 10, 8, "x");
                ok += DB_Create(3, nullptr, 1) == 1 ? 1 : 0;
            } else {
                ok += DB_Read(0, 3, 1, 1) == 1 ? 1 : 0;
            }
        }
        std::printf("%s %d\n", op == "createmany" ? "CREATEDMANY" : "COUNT", ok);
    } else if (op == "rename" && argc == 7) {
        const int r = DB_Read(1, 3, 1, 1);
        std::memset(record.data(), 0, 10);
        PutText(record, 0, 10, argv[6]);
        std::printf("RENAMED %d %d\n", r, r == 1 ? int(DB_Write(0, 3, 1, 3)) : 0);
    } else if (op == "move" && argc == 7) {
        const int r = DB_Read(1, 3, 1, 1);
        std::memset(record.data() + 10, 0, 8);
        PutText(record, 10, 8, argv[6]);
        std::printf("MOVED %d %d\n", r, r == 1 ? int(DB_Write(0, 3, 1, 3)) : 0);
    } else if (op == "delete" && argc == 6) {
        const int r = DB_Read(1, 3, 1, 1);
        std::printf("DELETED %d %d\n", r, r == 1 ? DB_Delete(1) : 0);
    } else if (op == "listpos" && (argc == 7 || argc == 8)) {
        if (argc == 8)
            LoadTexts(argv[7]);
        const int r = DB_Read(0, 3, 1, 1);
        std::printf("AT %d %d\n", r, int(DB_GetLastSeekNr(1)));
        std::fflush(stdout);
        WaitForFile(argv[6]);
        const int got = DB_Get(1, 3, 1, 1);
        const std::string name(reinterpret_cast<const char*>(record.data()),
                               strnlen(reinterpret_cast<const char*>(record.data()), 10));
        const int32_t position = DB_GetLastSeekNr(1);
        if (got == 1)
            DB_ReleaseRec(1);
        DB_Next(1);
        std::memset(record.data(), 0, kRecordSize);
        const int next = DB_Get(0, 3, 1, 1);
        std::printf("NOW %d %s %d NEXT %d %.10s BOXES %d\n", got, name.c_str(), int(position), next,
                    reinterpret_cast<const char*>(record.data()), kvhelper::ServedClientBoxes().shown);
        kvhelper::ServedClientBoxes().shown = 0;
    } else if (op == "listhold" && (argc == 8 || argc == 9) &&
               (std::strcmp(argv[7], "perf") == 0 || std::strcmp(argv[7], "write") == 0)) {
        if (argc == 9)
            LoadTexts(argv[8]);
        const int r = DB_Read(0, 3, 1, 1);
        std::printf("AT %d %d\n", r, int(DB_GetLastSeekNr(1)));
        std::fflush(stdout);
        WaitForFile(argv[6]);
        const bool write = std::strcmp(argv[7], "write") == 0;
        const bool ok = write ? DB_SetWriteAccess(6, 0, false, 1) : DB_SetPerformanceAccess(1, false, 1);
        const int32_t position = DB_GetLastSeekNr(1);
        DB_Next(1);
        std::memset(record.data(), 0, kRecordSize);
        const int next = DB_Get(0, 3, 1, 1);
        std::printf("HELD %d %d NEXT %d %.10s BOXES %d\n", ok ? 1 : 0, int(position), next,
                    reinterpret_cast<const char*>(record.data()), kvhelper::ServedClientBoxes().shown);
        DB_Release(false, 1);
        kvhelper::ServedClientBoxes().shown = 0;
    } else if (op == "ordinal" && (argc == 10 || argc == 11)) {
        if (argc == 11)
            LoadTexts(argv[10]);
        // The name of the record in the buffer.
        const auto name = [&] {
            return std::string(reinterpret_cast<const char*>(record.data()),
                               strnlen(reinterpret_cast<const char*>(record.data()), 10));
        };
        std::printf("OPENED\n");
        std::fflush(stdout);
        WaitForFile(argv[7]);
        PutText(record, 10, 8, argv[6]);
        std::printf("CREATED %d\n", DB_Create(3, nullptr, 1));
        for (int round = 0; round < 2; ++round) {
            const int32_t count = DB_Count(nullptr, 0, 1, 0);
            std::memset(record.data(), 0, kRecordSize);
            const int r = DB_GoAndGet(2, false, 3, 1);
            std::printf("AT %d %d %s\n", int(count), r, name().c_str());
        }
        std::printf("READY\n");
        std::fflush(stdout);
        WaitForFile(argv[8]);
        const std::string next = argv[9];
        int then = 0;
        if (next.rfind("create:", 0) == 0) {
            std::memset(record.data(), 0, kRecordSize);
            PutText(record, 0, 10, next.substr(7));
            PutText(record, 10, 8, argv[6]);
            then = DB_Create(3, nullptr, 1);
        } else if (next == "perf") {
            then = DB_SetPerformanceAccess(1, false, 1) ? 1 : 0;
        }
        const int32_t position = DB_GetLastSeekNr(1);
        std::memset(record.data(), 0, kRecordSize);
        const int got = DB_Get(0, 3, 1);
        if (next == "perf" && then == 1)
            DB_Release(false, 1);
        std::printf("THEN %d CURSOR %d %s %d BOXES %d\n", then, got, name().c_str(), int(position),
                    kvhelper::ServedClientBoxes().shown);
    } else if (op == "gone" && (argc == 9 || argc == 10)) {
        if (argc == 10)
            LoadTexts(argv[9]);
        int at = 0;
        if (std::strcmp(argv[6], "read") == 0) {
            at = DB_Read(0, 3, 1, 1);
        } else {
            DB_Count(nullptr, 0, 1, 0);
            std::memset(record.data(), 0, kRecordSize);
            at = DB_GoAndGet(std::atoi(argv[6]), false, 3, 1);
        }
        std::printf("AT %d %s\n", at, RecordName(record).c_str());
        std::fflush(stdout);
        WaitForFile(argv[7]);
        const std::string gone = ActAtCursor(argv[8], record);
        std::printf("GONE %s BOXES %d\n", gone.c_str(), kvhelper::ServedClientBoxes().shown);
    } else if (op == "cursor" && (argc == 10 || argc == 11) &&
               (std::strcmp(argv[5], "Kunde") == 0 || (ortIndex && std::strcmp(argv[5], "ByOrt") == 0))) {
        if (argc == 11)
            LoadTexts(argv[10]);
        const bool byOrt = std::strcmp(argv[5], "ByOrt") == 0;
        storage::Dict().currentIndex = byOrt ? 1 : 0;
        const std::string place = argv[6];
        const auto after = [&](const char* prefix) {
            return place.rfind(prefix, 0) == 0 ? place.substr(std::strlen(prefix)) : std::string();
        };
        std::memset(record.data(), 0, kRecordSize);
        int at = 0;
        if (!after("read:").empty()) {
            PutText(record, byOrt ? 10 : 0, byOrt ? 8 : 10, after("read:"));
            at = DB_Read(0, 3, 1, 1);
        } else if (!after("steps:").empty()) {
            DB_FirstByCode(1);
            while (DB_Status() == 0) {
                std::memset(record.data(), 0, kRecordSize);
                at = DB_Get(0, 3, 1);
                if (at != 1 || RecordName(record) == after("steps:"))
                    break;
                DB_Next(1);
            }
        } else if (!after("go:").empty() || !after("kept:").empty()) {
            DB_Count(nullptr, 0, 1, 0);
            if (!after("kept:").empty())
                DB_Last(1);
            std::memset(record.data(), 0, kRecordSize);
            at = DB_GoAndGet(std::atoi((after("go:") + after("kept:")).c_str()), false, 3, 1);
        }
        std::printf("AT %d %s\n", at, RecordName(record).c_str());
        std::fflush(stdout);
        WaitForFile(argv[7]);
        std::string did = "DID";
        const std::string actions = std::string(argv[8]) + ",";
        for (size_t from = 0, comma; (comma = actions.find(',', from)) != std::string::npos; from = comma + 1) {
            const std::string action = actions.substr(from, comma - from);
            did += from == 0 ? " " : " | ";
            if (std::strstr(",sync,next,pred,get,lockget,update,delete,lock,", ("," + action + ",").c_str()) ==
                nullptr) {
                rc = 2;
                break;
            }
            if (action == "sync") {
                const bool access = DB_SetPerformanceAccess(1, false, 1);
                if (access)
                    DB_Release(false, 1);
                did += access ? "1" : "0";
            } else if (action == "next" || action == "pred") {
                if (action == "next")
                    DB_Next(1);
                else
                    DB_Pred(1);
                std::memset(record.data(), 0, kRecordSize);
                const int got = DB_Get(0, 3, 1);
                did += std::to_string(got) + " " + (got == 1 ? RecordName(record) : "-");
            } else {
                did += ActAtCursor(action, record);
            }
        }
        std::printf("%s BOXES %d\n", did.c_str(), kvhelper::ServedClientBoxes().shown);
        std::fflush(stdout);
        if (std::strcmp(argv[9], "-") != 0)
            WaitForFile(argv[9]);
    } else if (op == "walk" && (argc == 8 || argc == 9)) {
        if (argc == 9)
            LoadTexts(argv[8]);
        storage::Dict().currentIndex = 1;
        const std::string start = argv[5];
        const bool lock = std::strcmp(argv[6], "lock") == 0;
        if (start != "first")
            DB_Count(nullptr, 0, 1, 0);
        std::string walked;
        int got = 0, met = 0;
        if (start == "go") {
            std::memset(record.data(), 0, kRecordSize);
            got = DB_GoAndGet(10, lock, 3, 1);
            met = 9;
        } else {
            DB_FirstByCode(1);
        }
        while ((got == 1 || DB_Status() == 0) && met < 1000) {
            if (got != 1) {
                std::memset(record.data(), 0, kRecordSize);
                got = DB_Get(lock ? 1 : 0, 3, 1);
                if (got != 1)
                    break;
            }
            got = 0;
            if (lock)
                DB_ReleaseRec(1);
            walked += " " + RecordName(record);
            if (++met == 10) {
                std::printf("MET 10\n");
                std::fflush(stdout);
                WaitForFile(argv[7]);
                // The other client's changes come with an access that asks
                // the server, which puts the cursor back on its record.
                if (DB_SetPerformanceAccess(1, false, 1))
                    DB_Release(false, 1);
            }
            DB_Next(1);
        }
        std::printf("WALKED %d%s\n", DB_Status(), walked.c_str());
    } else if (op == "betrag" && argc == 6) {
        const int r = DB_Read(0, 3, 1, 1);
        std::printf("BETRAG %d %u\n", r, unsigned(platform::LoadLE32(record.data() + 18)));
    } else {
        rc = 2;
    }
    kvhelper::EndServedClient(rc);
}
