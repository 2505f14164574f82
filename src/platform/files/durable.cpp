/*
 * Makes files, folders and whole file systems durable on disk for the declarations in durable.h.
 * Each entry point goes through OpenForFlush, which maps the Windows path to a host path and
 * stores the open descriptor in a Descriptor, so it is closed on every return. The result of each
 * fault-checked host call is handed to Checked, which turns it into true, or false with a Windows
 * code in the thread's last error.
 */
#include "platform/files/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "platform/error.h"
#include "platform/files/filefault_internal.h"
#include "platform/files/path.h"

namespace platform {

namespace {

// An open descriptor for a flush, closed on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool OpenForFlush(std::string_view path, int flags, Descriptor& d, std::string& host)
{
    const std::optional<std::string> mapped = MapPath(path);
    if (!mapped)
        return false;
    host = *mapped;
    // Opening read-only admits read-only files and folders; FlushFolder adds O_DIRECTORY, so a
    // path that is not a folder fails to open here.
    d.fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (d.fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

// The result of a checked host call: true, or false with the last error set.
bool Checked(uint32_t code)
{
    if (code == 0)
        return true;
    // kHostCallFailed means errno holds the host error; any other nonzero value is already a
    // Windows code.
    if (code == detail::kHostCallFailed)
        SetLastErrorFromErrno();
    else
        SetLastError(code);
    return false;
}

}  // namespace

bool FlushFile(std::string_view path)
{
    Descriptor d;
    std::string host;
    if (!OpenForFlush(path, 0, d, host))
        return false;
    return Checked(detail::FsyncChecked(d.fd, host));
}

bool FlushFolder(std::string_view folder)
{
    Descriptor d;
    std::string host;
    if (!OpenForFlush(folder, O_DIRECTORY, d, host))
        return false;
    return Checked(detail::FsyncChecked(d.fd, host));
}

bool FlushFileSystems(const std::vector<std::string>& paths)
{
    std::set<dev_t> done;
    for (const std::string& p : paths) {
        Descriptor d;
        std::string host;
        if (!OpenForFlush(p, 0, d, host))
            return false;
        struct stat st {};
        if (::fstat(d.fd, &st) != 0) {
            SetLastErrorFromErrno();
            return false;
        }
        // Files on one file system share st_dev, so a batch of five files on two devices runs
        // syncfs twice; later files on an already flushed device skip both the fault check and the
        // flush.
        if (!done.insert(st.st_dev).second)
            continue;
        // The fault check is made once per device, with the host path of the first file seen on
        // it.
        const detail::FaultDecision fault = detail::CheckFileFault(FileOp::kFlush, host);
        if (fault.fail)
            return Checked(fault.error);
        if (::syncfs(d.fd) != 0)
            return Checked(detail::kHostCallFailed);
    }
    return true;
}

}  // namespace platform
