// A pseudo-terminal pair that plays a serial device: the slave side is the port
// (the setting "COM<n>" leads to it for the pair's life), the test is the device on
// the master side. Header-only, for the platform and reader tests and the reader
// benchmark.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/settings.h"

namespace kvtest {

class PtyPair {
public:
    explicit PtyPair(int portNumber = 9) : port_(portNumber)
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0)
            return;
        slave_ = name;
        // Kept open so that the slave's settings can be read while the port holds
        // it, and so that the device stays up between opens of the port.
        probe_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        platform::SetSetting(SettingName(), slave_);
    }
    ~PtyPair()
    {
        platform::UnsetSetting(SettingName());
        CloseMaster();
        if (probe_ >= 0)
            ::close(probe_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0 && probe_ >= 0 && !slave_.empty(); }
    int port() const { return port_; }
    std::string portName() const { return "COM" + std::to_string(port_); }
    const std::string& slavePath() const { return slave_; }
    int master() const { return master_; }

    // The device sends bytes to the port.
    bool Send(std::string_view bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t w = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (w > 0) {
                done += size_t(w);
                continue;
            }
            pollfd p{master_, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return false;
        }
        return true;
    }

    // What the port wrote: waits until `count` bytes are there or `limit` passed.
    std::string Receive(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const
    {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (got.size() < count) {
            char buf[4096];
            const ssize_t r = ::read(master_, buf, std::min(sizeof buf, count - got.size()));
            if (r > 0) {
                got.append(buf, size_t(r));
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{master_, POLLIN, 0};
            ::poll(&p, 1, int(left.count()));
        }
        return got;
    }

    // Everything the port wrote until nothing came for `quiet`.
    std::string ReceiveAll(std::chrono::milliseconds quiet = std::chrono::milliseconds(100)) const
    {
        std::string got;
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, int(quiet.count())) <= 0)
                return got;
            char buf[4096];
            const ssize_t r = ::read(master_, buf, sizeof buf);
            if (r <= 0)
                return got;
            got.append(buf, size_t(r));
        }
    }

    // The slave's settings as the host holds them.
    termios SlaveSettings() const
    {
        termios t{};
        ::tcgetattr(probe_, &t);
        return t;
    }

    // The device goes away (a pulled adapter).
    void CloseMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    std::string SettingName() const { return "COM" + std::to_string(port_); }

    int port_;
    int master_ = -1;
    int probe_ = -1;
    std::string slave_;
};

}  // namespace kvtest
