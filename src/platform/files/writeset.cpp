/*
 * Runs a list of writes and flushes as one set. Each entry is first resolved to its open file and
 * checked for an injected fault. Entries on one host file are then grouped into one job that runs
 * them in the given order, and the jobs run side by side through RunTogether. A fault can make an
 * entry fail without running, write only half its bytes, or stop the process once the jobs are
 * done. Each entry gets its own result, and the first failed entry in list order sets the last
 * error.
 */
#include "platform/files/writeset.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/error.h"
#include "platform/files/file_internal.h"
#include "platform/files/filefault_internal.h"
#include "platform/files/setthreads_internal.h"

namespace platform {
namespace {

// An entry as the fault check left it.
struct Planned {
    int fd = -1;
    uint32_t faultCode = 0;  // the fault's code: not done, or only its torn half
    bool torn = false;
};

// The entries of one file in the order given, or one entry apart.
struct FileJob {
    std::string host;
    std::vector<size_t> entries;
    // An apart entry gets a job of its own, and no other entry joins that job.
    bool apart = false;
};

// A write with a fault that is not torn fails without touching the file. A torn one writes only
// the first half, so a 10-byte entry writes 5, and then reports the fault's code unless the write
// itself failed. written is set even on failure.
void RunEntry(const FileSetEntry& e, const Planned& p, FileSetResult& r)
{
    if (e.flush) {
        r.error = p.faultCode ? p.faultCode : ::fsync(p.fd) == 0 ? 0 : ErrorFromErrno(errno);
        return;
    }
    if (p.faultCode && !p.torn) {
        r.error = p.faultCode;
        return;
    }
    const size_t limit = p.torn ? e.length / 2 : e.length;
    size_t done = 0;
    const uint32_t code =
        detail::WriteAllUnchecked(p.fd, static_cast<const char*>(e.data), limit, done, static_cast<int64_t>(e.offset));
    r.written = uint32_t(done);
    r.error = code != 0 ? ErrorFromErrno(errno) : p.faultCode;
}

}  // namespace

bool WriteFilesTogether(std::span<const FileSetEntry> entries, std::span<FileSetResult> results)
{
    // Nothing runs unless results has room for every entry.
    if (results.size() < entries.size()) {
        SetLastError(kErrInvalidParameter);
        return false;
    }
    // Keeps each target's handle, and so its descriptor, alive until the jobs are done.
    std::vector<std::shared_ptr<const void>> held;
    std::vector<Planned> plan(entries.size());
    std::vector<FileJob> files;
    bool stop = false;
    for (size_t i = 0; i < entries.size(); ++i)
        results[i] = {};
    for (size_t i = 0; i < entries.size() && !stop; ++i) {
        const FileSetEntry& e = entries[i];
        std::string host;
        uint32_t error = 0;
        int fd = -1;
        std::shared_ptr<const void> h = detail::FlushTarget(e.file, fd, host, error);
        // An entry that cannot be resolved, or is invalid, fails on its own; the other entries
        // still run.
        if (!h) {
            results[i].error = error;
            continue;
        }
        if (!e.flush && e.length && !e.data) {
            results[i].error = kErrNoAccess;
            continue;
        }
        if (!e.flush && e.offset > uint64_t(INT64_MAX) - e.length) {
            results[i].error = kErrInvalidParameter;
            continue;
        }
        const detail::FaultDecision d =
            detail::CheckFileFaultDeferringStop(e.flush ? FileOp::kFlush : FileOp::kWrite, host);
        // A stop before an entry leaves it and every later entry unrun with error 0; the earlier
        // ones still run before the process is stopped.
        if (d.stopBefore) {
            stop = true;
            break;
        }
        stop = d.stopAfter;  // a torn stop: its half is written, nothing after it
        plan[i] = Planned{fd, d.fail ? d.error : 0, d.torn};
        held.push_back(std::move(h));
        size_t f = 0;
        // Joins the first job of the same host unless either side is apart, so A, B (apart), A
        // puts both A entries into one job.
        while (f < files.size() && (e.apart || files[f].apart || files[f].host != host))
            ++f;
        if (f == files.size())
            files.push_back(FileJob{host, {}, e.apart});
        files[f].entries.push_back(i);
    }
    std::vector<std::function<void()>> jobs;
    for (const FileJob& job : files) {
        jobs.emplace_back([&entries, &plan, &results, &job] {
            uint32_t failed = 0;
            for (size_t i : job.entries) {
                // After a failure, the later entries of the same file take that error without
                // running, so none is written past a failed one.
                if (failed) {
                    results[i].error = failed;
                    continue;
                }
                RunEntry(entries[i], plan[i], results[i]);
                failed = results[i].error;
            }
        });
    }
    if (!jobs.empty())
        detail::RunTogether(jobs);
    // The stop comes only after every planned entry has run.
    if (stop)
        detail::StopProcessForFault();
    for (size_t i = 0; i < entries.size(); ++i) {
        // The first failed entry in list order gives the last error; the others keep theirs in
        // results.
        if (results[i].error != 0) {
            SetLastError(results[i].error);
            return false;
        }
    }
    return true;
}

}  // namespace platform
