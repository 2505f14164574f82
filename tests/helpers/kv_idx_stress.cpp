// Child program of the index module's multi-user runs: one process working on
// the three-index table of tests/storage/indexmodule/fixture_table.h, opened
// as a local multi-user table.
//
//   kv_idx_stress DIR WORKER COUNT LOG [held] [move] [through] [stopmove=N:J]
//                 [waitfor=OTHERLOG]
//
// Does COUNT locked read-modify-write increments of the counters of the 50
// records "C00".."C49" (which the test creates first) and, every fifth step,
// creates a record of its own or deletes the oldest one it still has. Each
// finished operation is appended to LOG at once: "I name" after an increment was
// written, "C name" after a create, "D name" before a delete starts and "d name"
// after it. With "held" each create is made in a held write access of its
// own together with a second one ("C name" and "C name+"), whose index changes
// reach the files at the access's end. With "move" every increment also gives
// the record's tail the bytes of imtable::MovedTail (noise for an odd value,
// zeros for an even one), so that every other increment moves the record to
// another block. With "through" the table writes through instead of flushing
// at each access's end. With "stopmove=N:J" (and "move") the process is killed
// before the J-th file write of its N-th increment that moves a record (counted
// from 1), after a pause with the record locked until OTHERLOG grows (the
// other process finished an operation); J = 0 counts that increment's writes
// and logs "M n". With a file fault that only
// counts (KV_FILE_FAULT "write:0:..."), "E n" at the end gives the number
// counted. Exit code 0 when every operation worked and no box was shown but the
// chain check's reports of a chain another process left half changed when it
// was killed (mended when this one read the file again, told as the open tells
// it), else 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <new>
#include <random>
#include <string>

#include "base/memory/memmanager.h"
#include "base/memory/stringpool.h"
#include "base/startup/startup.h"
#include "helpers/stderr_boxes.h"
#include "platform/clock.h"
#include "platform/files/filefault.h"
#include "platform/settings.h"
#include "storage/blockfile/state.h"
#include "storage/indexmodule/fixture_table.h"
#include "storage/records/locklist.h"
#include "ui/boxes/message_box.h"

namespace {

void Log(int fd, const std::string& line)
{
    const std::string l = line + "\n";
    if (write(fd, l.data(), l.size()) != ssize_t(l.size()))
        std::_Exit(3);
}

// The boxes, the chain check's reports of what it mended counted apart: 530
// (damage found), 531, 532 (links or lengths rebuilt), 514 (a gap bridged),
// 1014-1016 and 1003 (the repair done). Without the language table a box
// names its numbers as "ERROR(nnnnn)".
class MendCountingBoxes : public kvhelper::StderrBoxes {
public:
    using StderrBoxes::StderrBoxes;
    int Show(const ui::BoxRequest& request) override
    {
        const std::string text(request.text);
        for (int n : {530, 531, 532, 514, 1014, 1015, 1016, 1003}) {
            char code[16];
            std::snprintf(code, sizeof code, "ERROR(%05d)", n);
            if (text.find(code) != std::string::npos) {
                ++mendReports;
                --shown;
                break;
            }
        }
        return StderrBoxes::Show(request);
    }
    int mendReports = 0;
};

off_t FileLength(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    bool held = false, move = false, through = false;
    int stopMove = 0;  // the moving increment to stop in, 0: none
    uint32_t stopWrite = 0;
    std::string waitFor;  // the other's log
    for (int i = 5; i < argc; ++i) {
        const std::string option = argv[i];
        held = held || option == "held";
        move = move || option == "move";
        through = through || option == "through";
        if (option.rfind("waitfor=", 0) == 0)
            waitFor = option.substr(8);
        if (option.rfind("stopmove=", 0) == 0) {
            stopMove = std::atoi(option.c_str() + 9);
            stopWrite = uint32_t(std::atoi(option.c_str() + option.find(':') + 1));
        }
    }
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
    static MendCountingBoxes boxes(ui::IDOK);
    ui::SetMessageBoxBackend(&boxes);
    platform::SetSetting(storage::kSettingDurability,
                         through ? storage::kDurabilityWriteThrough : storage::kDurabilityFlush);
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
        if (move)
            imtable::SetMovedTail(r);
        const bool moves = move && imtable::ValueOf(r) % 2 == 1;
        const bool stopHere = moves && --stopMove == 0;
        if (stopHere) {
            // A pause with the record locked until the other has finished an
            // operation (its log grew; at most about two seconds, as it may
            // wait for this record): its access read the file as it is before
            // this change, so that it holds images as new as the disk when the
            // change is cut short.
            const off_t before = FileLength(waitFor);
            for (int i = 0; i < 2000 && !waitFor.empty() && FileLength(waitFor) == before; ++i)
                usleep(1000);
            platform::SetFileFault({platform::FileOp::kWrite, "", stopWrite, 1, platform::FaultAction::kStop});
        }
        const int w = Index_Write(t, r.data(), imtable::kRecordSize, 1, nullptr, ctx);
        if (stopHere) {
            if (stopWrite == 0)
                Log(fd, "M " + std::to_string(platform::FileFaultMatches()));
            platform::ClearFileFault();
        }
        if (w != 1) {
            std::fprintf(stderr, "write %s: %d\n", name, w);
            ok = false;
            break;
        }
        Log(fd, std::string("I ") + name);
    }
    Index_Close(t, ctx);
    if (const char* fault = std::getenv("KV_FILE_FAULT"); fault && std::string(fault).find(":0:") != std::string::npos)
        Log(fd, "E " + std::to_string(platform::FileFaultMatches()));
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
