// kv_table_runs: the other process of the walks along key runs
// (tests/tables/records/cursor_steps_test.cpp). Opens the table "Liste"
// (helpers/runs_table.h) in DIR as a local multi-user table and changes it:
//
//   kv_table_runs DIR delete NR...                 DB_Read of NR with lock, DB_Delete
//   kv_table_runs DIR create NR ORT GRUPPE...      DB_Create of NR (Code = NR)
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
#include "tables/records/recordinterface.h"
#include "tables/write/write.h"
#include "ui/boxes/message_box.h"

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const std::string kind = argv[2];
    if ((kind != "delete" && kind != "create") || (kind == "create" && (argc - 3) % 3 != 0))
        return 2;
    base::ScopedMemManager mm{base::MemLimits()};
    static kvhelper::StderrBoxes boxes(ui::IDOK);
    ui::SetMessageBoxBackend(&boxes);
    platform::SetSetting(tables::kSettingMultiUser, "1");
    AllocDBIBuffers();
    static std::vector<uint8_t> record(tabletest::kRunsRecordSize, 0);
    if (!tabletest::OpenRunsTable(record, argv[1])) {
        std::fprintf(stderr, "Liste did not open\n");
        return 1;
    }
    int failed = 0;
    if (kind == "delete") {
        for (int i = 3; i < argc; ++i) {
            const std::vector<uint8_t> r = tabletest::RunsRecord(argv[i], "", "", 0).bytes;
            std::copy(r.begin(), r.end(), record.begin());
            const int read = DB_Read(1, 3, 1, 1);
            if (read != 1 || DB_Delete(1) != 1) {
                std::fprintf(stderr, "%s not deleted (read %d)\n", argv[i], read);
                ++failed;
            }
        }
    } else {
        for (int i = 3; i + 2 < argc; i += 3) {
            const std::vector<uint8_t> r =
                tabletest::RunsRecord(argv[i], argv[i], argv[i + 1], uint8_t(std::atoi(argv[i + 2]))).bytes;
            std::copy(r.begin(), r.end(), record.begin());
            if (DB_Create(3, nullptr, 1) != 1) {
                std::fprintf(stderr, "%s not created\n", argv[i]);
                ++failed;
            }
        }
    }
    if (boxes.shown)
        std::fprintf(stderr, "%d boxes shown\n", boxes.shown);
    if (failed == 0 && boxes.shown == 0)
        std::printf("ready\n");
    std::fflush(stdout);
    DB_Close(CallCodeRec(0));
    std::fflush(stderr);
    std::_Exit(failed || boxes.shown ? 1 : 0);
}
