// kv_table_runs: the other process of the walks along key runs and of the
// cursors whose entry goes (tests/tables/records/cursor_steps_test.cpp,
// cursor_place_test.cpp). Opens the table "Liste" (helpers/runs_table.h) in DIR
// as a local multi-user table and changes it:
//
//   kv_table_runs DIR delete NR...                 DB_Read of NR with lock, DB_Delete
//   kv_table_runs DIR create NR ORT GRUPPE...      DB_Create of NR (Code = NR)
//   kv_table_runs DIR regroup NR GRUPPE...         DB_Read of NR with lock, Gruppe =
//                                                  GRUPPE, DB_Write
//
// Commands may follow one another in one call and run in their order, e.g.
// "kv_table_runs DIR delete A4 A3 create T2 Bonn 0".
//
// Prints "ready" once every change is made and ends. Exit code 0 when all of
// them worked, 1 when one failed (what failed goes to standard error), 2 for a
// bad call.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/startup/startup.h"
#include "helpers/runs_table.h"
#include "helpers/stderr_boxes.h"
#include "platform/settings.h"
#include "storage/blockfile/state.h"
#include "tables/records/recordinterface.h"
#include "tables/write/write.h"
#include "ui/boxes/message_box.h"

namespace {

struct Command {
    std::string kind;
    std::vector<std::string> args;
};

bool IsKind(const std::string& word) { return word == "delete" || word == "create" || word == "regroup"; }

// The commands of argv[2..]; empty for a bad call (an unknown command, one
// without arguments, or a wrong number of them).
std::vector<Command> Commands(int argc, char** argv)
{
    std::vector<Command> commands;
    for (int i = 2; i < argc; ++i) {
        if (IsKind(argv[i]))
            commands.push_back({argv[i], {}});
        else if (commands.empty())
            return {};
        else
            commands.back().args.push_back(argv[i]);
    }
    for (const Command& c : commands) {
        const size_t group = c.kind == "create" ? 3 : c.kind == "regroup" ? 2 : 1;
        if (c.args.empty() || c.args.size() % group != 0)
            return {};
    }
    return commands;
}

// Puts `r` into the table's record buffer (for a read: its key Nr).
void Load(std::vector<uint8_t>& record, const tabletest::RunsRecord& r)
{
    std::copy(r.bytes.begin(), r.bytes.end(), record.begin());
}

// Runs one command on the open table; the number of changes that failed.
int Run(const Command& c, std::vector<uint8_t>& record)
{
    int failed = 0;
    const std::vector<std::string>& a = c.args;
    if (c.kind == "delete") {
        for (const std::string& nr : a) {
            Load(record, tabletest::RunsRecord(nr, "", "", 0));
            const int read = DB_Read(1, 3, 1, 1);
            if (read != 1 || DB_Delete(1) != 1) {
                std::fprintf(stderr, "%s not deleted (read %d)\n", nr.c_str(), read);
                ++failed;
            }
        }
    } else if (c.kind == "regroup") {
        for (size_t i = 0; i + 1 < a.size(); i += 2) {
            Load(record, tabletest::RunsRecord(a[i], "", "", 0));
            const int read = DB_Read(1, 3, 1, 1);
            if (read == 1)
                record[tabletest::kRunsGruppeOffset] = uint8_t(std::atoi(a[i + 1].c_str()));
            const int written = read == 1 ? DB_Write(0, 3, 1, 3) : 0;
            if (written != 1) {
                std::fprintf(stderr, "%s not regrouped (read %d, write %d)\n", a[i].c_str(), read, written);
                ++failed;
            }
        }
    } else {
        for (size_t i = 0; i + 2 < a.size(); i += 3) {
            Load(record, tabletest::RunsRecord(a[i], a[i], a[i + 1], uint8_t(std::atoi(a[i + 2].c_str()))));
            if (DB_Create(3, nullptr, 1) != 1) {
                std::fprintf(stderr, "%s not created\n", a[i].c_str());
                ++failed;
            }
        }
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<Command> commands = Commands(argc, argv);
    if (commands.empty())
        return 2;
    // A small arena: the child changes a few records and ends.
    base::MemLimits limits;
    limits.reserved = limits.defaultFirstCommit = limits.minSize = 64u << 20;
    limits.reserveStep = limits.commitStep = 4096;
    base::ScopedMemManager mm(limits);
    static kvhelper::StderrBoxes boxes(ui::IDOK);
    ui::SetMessageBoxBackend(&boxes);
    platform::SetSetting(tables::kSettingMultiUser, "1");
    // What the tests look at is what the other process reads, not what a power
    // loss would keep: a flush at the end of each access is enough.
    platform::SetSetting(storage::kSettingDurability, storage::kDurabilityFlush);
    AllocDBIBuffers();
    static std::vector<uint8_t> record(tabletest::kRunsRecordSize, 0);
    if (!tabletest::OpenRunsTable(record, argv[1])) {
        std::fprintf(stderr, "Liste did not open\n");
        return 1;
    }
    int failed = 0;
    for (const Command& c : commands)
        failed += Run(c, record);
    if (boxes.shown)
        std::fprintf(stderr, "%d boxes shown\n", boxes.shown);
    if (failed == 0 && boxes.shown == 0)
        std::printf("ready\n");
    std::fflush(stdout);
    DB_Close(CallCodeRec(0));
    std::fflush(stderr);
    std::_Exit(failed || boxes.shown ? 1 : 0);
}
