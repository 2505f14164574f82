// Child program of the index module's multi-user runs: one process working on
// the three-index table of tests/storage/indexmodule/fixture_table.h, opened
// as a local multi-user table.
//
//   kv_idx_stress DIR WORKER COUNT LOG [held]
//
// Does COUNT locked read-modify-write increments of the counters of the 50
// records "C00".."C49" (which the test creates first) and, every fifth step,
// creates a record of its own or deletes the oldest one it still has. Each
// finished operation is appended to LOG at once: "I name" after an increment was
// written, "C name" after a create, "D name" before a delete starts and "d name"
// after it. With "held" each create is made in a held write access of its
// own together with a second one ("C name" and "C name+"), whose index changes
// reach the files at the access's end. Exit code 0 when every operation worked,
// else 1.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <new>
#include <random>
#include <string>

#include "base/memory/memmanager.h"
#include "base/memory/stringpool.h"
#include "base/startup/startup.h"
#include "helpers/stderr_boxes.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "storage/blockfile/state.h"
#include "storage/indexmodule/fixture_table.h"
#include "storage/records/locklist.h"
#include "ui/message_box.h"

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
    if (argc != 5 && argc != 6)
        return 2;
    const bool held = argc == 6 && std::string(argv[5]) == "held";
    const std::string dir = argv[1];
    const int worker = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    const int fd = ::open(argv[4], O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return 2;

    base::MemLimits limits;
    limits.reserved = limits.defaultFirstCommit = limits.minSize = 128u << 20;
    limits.reserveStep = limits.commitStep = 4096;
    base::ScopedMemManager mm(limits);
    mm->SetPageFileFolder((dir + "/").c_str());
    static kvhelper::StderrBoxes boxes(ui::IDOK);
    ui::SetMessageBoxBackend(&boxes);
    platform::SetSetting(storage::kSettingDurability, storage::kDurabilityFlush);
    // The region-lock waits pause a few milliseconds instead of hundreds.
    platform::SystemHooks hooks = platform::DefaultSystemHooks();
    const auto realSleep = hooks.sleepMs;
    hooks.sleepMs = [realSleep](uint32_t ms) { realSleep(ms / 10 + 1); };
    platform::SetSystemHooks(hooks);
    AllocDBIBuffers();

    const CallCodeRec ctx = CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(23998));
    // The open takes the exclusive range with a limited number of tries: while
    // the others work it may have to try again.
    static BDatei t;
    bool opened = false;
    for (int attempt = 0; attempt < 50 && !opened; ++attempt) {
        opened = imtable::OpenTableFiles(t, dir, true, ctx);
        if (!opened) {
            Index_Close(t, ctx);
            t.~BDatei();
            new (&t) BDatei();
            storage::ResetAccessState();
            storage::ResetIndexModule();
        }
    }
    boxes.shown = 0;
    if (!opened) {
        std::fprintf(stderr, "worker %d: the table did not open\n", worker);
        std::_Exit(1);
    }
    std::mt19937 random(uint32_t(worker) * 7919u + 17u);
    std::deque<std::string> own;
    int created = 0;
    bool ok = true;
    for (int step = 0; step < count && ok; ++step) {
        if (step % 5 == 4) {
            if (own.size() < 3 || random() % 2) {
                const std::string name =
                    std::string("W").append(std::to_string(worker)).append("-").append(std::to_string(created));
                const imtable::Bytes r =
                    imtable::Rec(name, "OWN", uint32_t(1'000'000 * (worker + 1) + created), uint32_t(worker));
                ++created;
                CStr1000 collector;
                if (held && SetWriteZugriff(t, nullptr, 6, 0, ctx) != storage::kIdxAccessOk) {
                    std::fprintf(stderr, "held write access refused\n");
                    ok = false;
                    break;
                }
                if (Index_Create(t, r.data(), imtable::kRecordSize, &collector, false, ctx) != 1) {
                    std::fprintf(stderr, "create %s failed\n", name.c_str());
                    ok = false;
                    break;
                }
                Log(fd, "C " + name);
                own.push_back(name);
                if (held) {
                    const std::string second = name + "+";
                    const imtable::Bytes r2 =
                        imtable::Rec(second, "OWN", uint32_t(1'000'000 * (worker + 1) + 500'000 + created), 0);
                    if (Index_Create(t, r2.data(), imtable::kRecordSize, &collector, false, ctx) != 1) {
                        std::fprintf(stderr, "create %s failed\n", second.c_str());
                        ok = false;
                        break;
                    }
                    Log(fd, "C " + second);
                    ZugriffFreigabe(ctx, t);
                }
            } else {
                const std::string name = own.front();
                own.pop_front();
                imtable::Bytes r = imtable::Rec(name, "", 0);
                Index_Set(t, 0);
                uint32_t length = 0;
                int got;
                while ((got = Index_SeekGet(t, r.data(), true, length, nullptr, ctx)) == storage::kLockHeld)
                    usleep(200);
                if (got != 1) {
                    std::fprintf(stderr, "seek %s: %d\n", name.c_str(), got);
                    ok = false;
                    break;
                }
                Log(fd, "D " + name);
                if (!Index_Delete(t, r.data(), ctx)) {
                    ok = false;
                    break;
                }
                Log(fd, "d " + name);
            }
            continue;
        }
        char name[8];
        std::snprintf(name, sizeof name, "C%02u", unsigned(random() % 50));
        imtable::Bytes r = imtable::Rec(name, "", 0);
        Index_Set(t, 0);
        uint32_t length = 0;
        int got;
        while ((got = Index_SeekGet(t, r.data(), true, length, nullptr, ctx)) == storage::kLockHeld)
            usleep(200 + random() % 500);
        if (got != 1) {
            std::fprintf(stderr, "seek %s: %d\n", name, got);
            ok = false;
            break;
        }
        imtable::SetValue(r, imtable::ValueOf(r) + 1);
        const int w = Index_Write(t, r.data(), imtable::kRecordSize, 1, nullptr, ctx);
        if (w != 1) {
            std::fprintf(stderr, "write %s: %d\n", name, w);
            ok = false;
            break;
        }
        Log(fd, std::string("I ") + name);
    }
    Index_Close(t, ctx);
    ::close(fd);
    const int shown = boxes.shown;
    ui::SetMessageBoxBackend(nullptr);
    if (!ok || shown)
        std::fprintf(stderr, "worker %d: %s, %d boxes\n", worker, ok ? "done" : "failed", shown);
    // The framework's buffers outlive the memory manager of this program: end
    // without running the destructors of static objects.
    std::fflush(stderr);
    std::_Exit(ok && shown == 0 ? 0 : 1);
}
