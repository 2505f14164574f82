#include "platform/files/flushset.h"

#include <cerrno>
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

uint32_t SyncDescriptor(int fd) { return ::fsync(fd) == 0 ? 0 : ErrorFromErrno(errno); }

}  // namespace

bool FlushFileBuffersTogether(std::span<const FileHandle> files, std::span<uint32_t> results)
{
    if (results.size() < files.size()) {
        SetLastError(kErrInvalidParameter);
        return false;
    }
    std::vector<std::shared_ptr<const void>> held;
    std::vector<int> fds;
    std::vector<size_t> slots;
    bool stop = false;
    for (size_t i = 0; i < files.size(); ++i)
        results[i] = 0;
    for (size_t i = 0; i < files.size() && !stop; ++i) {
        int fd = -1;
        std::string host;
        uint32_t error = 0;
        std::shared_ptr<const void> h = detail::FlushTarget(files[i], fd, host, error);
        results[i] = error;
        if (!h)
            continue;
        const detail::FaultDecision d = detail::CheckFileFaultDeferringStop(FileOp::kFlush, host);
        if (d.stopBefore) {
            stop = true;
        } else if (d.fail) {
            results[i] = d.error;
        } else {
            held.push_back(std::move(h));
            fds.push_back(fd);
            slots.push_back(i);
        }
    }
    std::vector<uint32_t> codes(fds.size(), 0);
    std::vector<std::function<void()>> jobs;
    for (size_t k = 0; k < fds.size(); ++k)
        jobs.emplace_back([&codes, &fds, k] { codes[k] = SyncDescriptor(fds[k]); });
    detail::RunTogether(jobs);
    if (stop)
        detail::StopProcessForFault();
    for (size_t k = 0; k < slots.size(); ++k)
        results[slots[k]] = codes[k];
    for (size_t i = 0; i < files.size(); ++i) {
        if (results[i] != 0) {
            SetLastError(results[i]);
            return false;
        }
    }
    return true;
}

}  // namespace platform
