/*
 * Serves COM-style serial ports on top of termios devices. Opening maps a name to a device path,
 * puts the device into raw, marked mode and starts a thread for the port. Callers start waits,
 * reads and writes as operations queued on the port under its mutex. The thread polls the device
 * and a wake eventfd, decodes incoming bytes into a bounded queue, feeds pending writes in order,
 * and completes operations as data, events, deadlines or device loss allow. Each operation ends by
 * filling its overlapped record and setting its event. Blocking calls use a record on the stack
 * and wait on it.
 */
#include "platform/devices/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <deque>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/devices/serial_internal.h"
#include "platform/error.h"
#include "platform/handle_table.h"
#include "platform/settings.h"

namespace platform {

namespace serial_detail {

// With PARMRK a break arrives as FF 00 00, a bad byte X as FF 00 X, and a data FF as FF FF. The
// state carries over between calls, so a mark split across two reads still decodes. For example,
// FF 00 41 gives nothing, nothing, then error byte 41, and FF 41 gives two data bytes.
MarkDecoder::Output MarkDecoder::Put(uint8_t in)
{
    Output out;
    switch (state_) {
        case State::kPlain:
            if (in == 0xFF) {
                state_ = State::kAfterFF;
                return out;
            }
            out.kind = Kind::kBytes;
            out.count = 1;
            out.bytes[0] = in;
            return out;
        case State::kAfterFF:
            if (in == 0x00) {
                state_ = State::kAfterFF00;
                return out;
            }
            state_ = State::kPlain;
            out.kind = Kind::kBytes;
            if (in == 0xFF) {
                out.count = 1;
                out.bytes[0] = 0xFF;
            } else {
                // A lone FF that began no mark: both bytes are data.
                out.count = 2;
                out.bytes[0] = 0xFF;
                out.bytes[1] = in;
            }
            return out;
        case State::kAfterFF00:
            state_ = State::kPlain;
            if (in == 0x00) {
                out.kind = Kind::kBreak;
                return out;
            }
            out.kind = Kind::kErrorByte;
            out.count = 1;
            out.bytes[0] = in;
            return out;
    }
    return out;
}

}  // namespace serial_detail

namespace {

using SerialClock = std::chrono::steady_clock;
using serial_detail::MarkDecoder;

// Capacity of the decoded input queue until SetSerialQueueSizes changes it; 16 is the least it
// accepts.
constexpr uint32_t kDefaultInputSize = 4096;
constexpr uint32_t kMinInputSize = 16;
// Accepted names run from COM1 to COM255.
constexpr uint32_t kMaxPortNumber = 255;

enum class OpKind : uint8_t { kWait, kRead, kWrite };

// How a read ends, from the time-outs at its start.
enum class ReadMode : uint8_t {
    kAtOnce,     // returns with what is there
    kFirstByte,  // returns as soon as bytes are there, or empty at the deadline
    kAll,        // returns when all are there, at the deadline, or after an interval gap
};

// One pending operation. Only the fields of its kind are used, plus ov and the deadline.
struct Op {
    OpKind kind = OpKind::kRead;
    // Where the result goes. Start writes to it without a check, so it is set before an operation
    // is started.
    SerialOverlapped* ov = nullptr;
    // Wait
    uint32_t* maskOut = nullptr;
    // Read
    uint8_t* buffer = nullptr;
    // Bytes the read asks for; the caller's buffer must stay valid until the read completes.
    uint32_t count = 0;
    ReadMode mode = ReadMode::kAll;
    uint32_t intervalMs = 0;  // 0: no interval limit
    // Write
    std::vector<uint8_t> bytes;
    // Bytes of this write already handed to the device. It is the count reported on abort,
    // time-out or device loss.
    uint32_t done = 0;
    // Read and write
    bool hasDeadline = false;
    SerialClock::time_point deadline;
};

// Shared between callers, who always hold mutex, and the port's thread, which holds mutex except
// while in poll.
struct Port {
    // Opened non-blocking, so the thread's reads and writes return EAGAIN instead of stalling.
    int fd = -1;
    // eventfd that interrupts the thread's poll when callers change what it must watch.
    int wake = -1;
    std::mutex mutex;
    std::thread io;
    // Ends Run's loop once set; set only under mutex, followed by a wake.
    bool closing = false;
    // Set when the device fails or hangs up. From then on pending operations complete with
    // not-ready, and reads hand over what is queued.
    bool gone = false;

    // Decoded bytes waiting for reads. The thread stops reading the device while this holds
    // inputSize bytes.
    std::deque<uint8_t> in;
    uint32_t inputSize = kDefaultInputSize;
    SerialState state;
    SerialTimeouts timeouts;
    // Events a wait watches. history gathers the masked events that occur until a wait takes them
    // or the mask is set again.
    uint32_t mask = 0;
    uint32_t history = 0;
    // CE_ bits gathered until ClearSerialErrors reads and clears them.
    uint32_t errors = 0;
    MarkDecoder decoder;
    // Time of the latest queued data byte, the start of a read's interval gap.
    SerialClock::time_point lastArrival;
    std::list<Op> ops;  // pending, in the order they were started

    // The thread is stopped and joined before the descriptors it polls are closed.
    ~Port()
    {
        if (io.joinable()) {
            {
                std::lock_guard lock(mutex);
                closing = true;
                Wake();
            }
            io.join();
        }
        if (fd >= 0)
            ::close(fd);
        if (wake >= 0)
            ::close(wake);
    }

    // Adds one to the eventfd counter, which makes it readable for poll. A failed write is
    // ignored.
    void Wake() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    void Run();
    // Ends the pending operations of the record (all when null) with 995; false
    // when there was none.
    bool Abort(const SerialOverlapped* only);
    void ReadDevice(SerialClock::time_point now);
    void WriteQueued();
    void CompleteDue(SerialClock::time_point now);
    int NextTimeoutMs(SerialClock::time_point now) const;
    bool TryCompleteRead(Op& op, SerialClock::time_point now, bool earlierReadPending);
    uint32_t QueuedOut() const;
    bool WritePending() const;
};

using PortTable = HandleTable<SerialHandle, std::shared_ptr<Port>>;

PortTable& Ports()
{
    // Handles count up from 1 and are never handed out twice.
    static PortTable t({1, 1, std::numeric_limits<SerialHandle>::max(), false});
    return t;
}

// The shared pointer keeps the port alive for the caller's use even if the handle is closed
// meanwhile.
std::shared_ptr<Port> Find(SerialHandle h)
{
    if (auto p = Ports().Find(h))
        return std::move(*p);
    SetLastError(kErrInvalidHandle);
    return nullptr;
}

// Ends an operation: its results, then its event.
void Complete(Op& op, uint32_t status, uint32_t transferred)
{
    // The count is stored before the status with release order. A reader that loads the final
    // status with acquire therefore also sees the count.
    if (op.ov == nullptr)
        return;
    op.ov->transferred.store(transferred, std::memory_order_relaxed);
    op.ov->status.store(status, std::memory_order_release);
    if (op.ov->event != nullptr)
        op.ov->event->Set();
}

// Errors that mean the device is gone become not-ready; others map as usual.
uint32_t ErrorOfDevice(int err)
{
    return err == EIO || err == ENXIO || err == ENODEV ? kErrNotReady : ErrorFromErrno(err);
}

// --- Speeds and frames --------------------------------------------------------

struct Speed {
    uint32_t rate;
    speed_t code;
};
// Rates map both ways through this table. A rate not listed is refused by SpeedCode and reads as 0
// from SpeedRate.
constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedCode(uint32_t rate, speed_t* code)
{
    for (const Speed& s : kSpeeds) {
        if (s.rate == rate) {
            *code = s.code;
            return true;
        }
    }
    return false;
}

uint32_t SpeedRate(speed_t code)
{
    for (const Speed& s : kSpeeds) {
        if (s.code == code)
            return s.rate;
    }
    return 0;
}

// The state a freshly opened device reports.
SerialState StateOf(const termios& t)
{
    // Fields not derived here keep SerialState's defaults.
    SerialState s;
    s.baudRate = SpeedRate(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
        case CS5:
            s.byteSize = 5;
            break;
        case CS6:
            s.byteSize = 6;
            break;
        case CS7:
            s.byteSize = 7;
            break;
        default:
            s.byteSize = 8;
            break;
    }
    if ((t.c_cflag & PARENB) == 0)
        s.parity = kNoParity;
    else if (t.c_cflag & CMSPAR)
        s.parity = (t.c_cflag & PARODD) ? kMarkParity : kSpaceParity;
    else
        s.parity = (t.c_cflag & PARODD) ? kOddParity : kEvenParity;
    // CSTOPB means 1.5 stop bits with 5-bit bytes and 2 otherwise.
    s.stopBits = (t.c_cflag & CSTOPB) ? (s.byteSize == 5 ? kOne5StopBits : kTwoStopBits) : kOneStopBit;
    s.parityCheck = (t.c_iflag & INPCK) != 0;
    s.outxCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    s.rtsControl = (t.c_cflag & CRTSCTS) ? kRtsHandshake : kRtsEnable;
    s.outX = (t.c_iflag & IXON) != 0;
    s.inX = (t.c_iflag & IXOFF) != 0;
    s.xonChar = t.c_cc[VSTART];
    s.xoffChar = t.c_cc[VSTOP];
    return s;
}

// Applies a state to the device's settings; false (nothing changed) for one the
// host cannot make.
bool ApplyState(const SerialState& s, termios& t)
{
    // Every field is checked before t is written.
    speed_t speed = 0;
    if (!SpeedCode(s.baudRate, &speed))
        return false;
    tcflag_t size = 0;
    switch (s.byteSize) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            return false;
    }
    tcflag_t parity = 0;
    switch (s.parity) {
        case kNoParity:
            parity = 0;
            break;
        case kOddParity:
            parity = PARENB | PARODD;
            break;
        case kEvenParity:
            parity = PARENB;
            break;
        case kMarkParity:
            parity = PARENB | PARODD | CMSPAR;
            break;
        case kSpaceParity:
            parity = PARENB | CMSPAR;
            break;
        default:
            return false;
    }
    tcflag_t stop = 0;
    switch (s.stopBits) {
        case kOneStopBit:
            stop = 0;
            break;
        case kOne5StopBits:
            if (s.byteSize != 5)
                return false;
            stop = CSTOPB;
            break;
        case kTwoStopBits:
            if (s.byteSize == 5)
                return false;
            stop = CSTOPB;
            break;
        default:
            return false;
    }
    // DTR and RTS modes are only range-checked here; SetModemLines applies them.
    if (s.dtrControl > kDtrHandshake || s.rtsControl > kRtsToggle)
        return false;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0)
        return false;
    // Clears only the bits this function owns, then sets them. CREAD and CLOCAL always stay on:
    // the receiver is enabled and modem status lines do not gate the port.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= size | parity | stop | CREAD | CLOCAL;
    if (s.outxCtsFlow || s.rtsControl == kRtsHandshake)
        t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    if (s.parityCheck)
        t.c_iflag |= INPCK;
    if (s.outX)
        t.c_iflag |= IXON;
    if (s.inX)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = s.xonChar;
    t.c_cc[VSTOP] = s.xoffChar;
    return true;
}

// Raw bytes: no editing, echo, translation or signals; breaks and bad bytes marked.
void MakeRaw(termios& t)
{
    // BRKINT and IGNPAR are cleared and PARMRK is set, so breaks and bad bytes come in as the
    // marks MarkDecoder reads. Software flow control is cleared here and only ApplyState turns it
    // back on.
    t.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL);
#ifdef IUCLC
    t.c_iflag &= ~IUCLC;
#endif
    t.c_iflag |= PARMRK;
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | NOFLSH | TOSTOP);
    t.c_cflag |= CREAD | CLOCAL;
    // VMIN 1 with VTIME 0 lets a read return as soon as one byte is there; on a non-blocking
    // descriptor, an empty read gives EAGAIN.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// DTR and RTS where the device has them and they are not used for handshaking.
void SetModemLines(int fd, const SerialState& s)
{
    // TIOCMBIS raises a line and TIOCMBIC lowers it. A failure is ignored, since the device may
    // lack the line.
    auto line = [fd](int bit, bool on) {
        int bits = bit;
        [[maybe_unused]] int r = ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
    };
    // In handshake modes the driver keeps the line, so it is left alone.
    if (s.dtrControl != kDtrHandshake)
        line(TIOCM_DTR, s.dtrControl == kDtrEnable);
    if (s.rtsControl == kRtsEnable || s.rtsControl == kRtsDisable)
        line(TIOCM_RTS, s.rtsControl == kRtsEnable);
}

// --- The port's thread ----------------------------------------------------------

void Port::Run()
{
    std::unique_lock lock(mutex);
    while (!closing) {
        pollfd fds[2] = {{wake, POLLIN, 0}, {fd, 0, 0}};
        nfds_t n = 1;
        // With the queue full the device is not polled for input, and bytes wait in the kernel
        // until a read makes room and wakes the thread.
        const bool wantIn = !gone && in.size() < inputSize;
        const bool wantOut = !gone && WritePending();
        if (wantIn || wantOut) {
            fds[1].events = short((wantIn ? POLLIN : 0) | (wantOut ? POLLOUT : 0));
            n = 2;
        }
        // Computed under the lock from pending deadlines and interval ends; -1 polls with no
        // limit.
        const int timeout = NextTimeoutMs(SerialClock::now());
        lock.unlock();
        const int r = ::poll(fds, n, timeout);
        lock.lock();
        // A close may have begun while the lock was released for poll.
        if (closing)
            break;
        const SerialClock::time_point now = SerialClock::now();
        if (r > 0 && (fds[0].revents & POLLIN)) {
            // Reading the eventfd resets its counter to zero, however many wakes were sent.
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t k = ::read(wake, &count, sizeof count);
        }
        if (r > 0 && n == 2 && fds[1].revents != 0) {
            // Hang-up and error go through ReadDevice, whose failing read marks the port gone.
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
                ReadDevice(now);
            if (fds[1].revents & POLLNVAL)
                gone = true;
            if (!gone && (fds[1].revents & POLLOUT))
                WriteQueued();
        }
        // Runs on every pass, whether woken by data, a wake or a time-out, with a fresh clock
        // reading.
        CompleteDue(SerialClock::now());
    }
}

// Waits report mask 0, writes report the bytes already sent, and reads report 0.
bool Port::Abort(const SerialOverlapped* only)
{
    bool any = false;
    for (auto it = ops.begin(); it != ops.end();) {
        if (only != nullptr && it->ov != only) {
            ++it;
            continue;
        }
        if (it->kind == OpKind::kWait)
            *it->maskOut = 0;
        Complete(*it, kErrOperationAborted, it->kind == OpKind::kWrite ? it->done : 0);
        it = ops.erase(it);
        any = true;
    }
    return any;
}

void Port::ReadDevice(SerialClock::time_point now)
{
    uint8_t raw[4096];
    // Reads no more raw bytes than the queue has room for.
    const size_t room = inputSize > in.size() ? inputSize - in.size() : 0;
    if (room == 0)
        return;
    const ssize_t r = ::read(fd, raw, std::min(sizeof raw, room));
    if (r < 0) {
        // EAGAIN and EINTR leave the port as it is for the next poll; any other error marks it
        // gone.
        if (errno != EAGAIN && errno != EINTR)
            gone = true;
        return;
    }
    // End of file from a tty means hang-up.
    if (r == 0) {
        gone = true;
        return;
    }
    uint32_t events = 0;
    for (ssize_t i = 0; i < r; ++i) {
        const MarkDecoder::Output o = decoder.Put(raw[i]);
        switch (o.kind) {
            case MarkDecoder::Kind::kNothing:
                continue;
            // A break queues no byte; continue skips the push below.
            case MarkDecoder::Kind::kBreak:
                errors |= CE_BREAK;
                events |= EV_BREAK;
                continue;
            case MarkDecoder::Kind::kErrorByte:
                // The bad byte is still queued. It counts as a parity error when parity checking
                // is on, else as a framing error.
                errors |= state.parityCheck ? CE_RXPARITY : CE_FRAME;
                events |= EV_ERR;
                break;
            case MarkDecoder::Kind::kBytes:
                break;
        }
        for (uint8_t k = 0; k < o.count; ++k) {
            in.push_back(o.bytes[k]);
            events |= EV_RXCHAR;
            if (o.bytes[k] == state.eventChar)
                events |= EV_RXFLAG;
        }
    }
    if (events & EV_RXCHAR)
        lastArrival = now;
    // Only events in the mask are remembered for a wait.
    history |= events & mask;
}

bool Port::WritePending() const
{
    return std::any_of(ops.begin(), ops.end(), [](const Op& op) { return op.kind == OpKind::kWrite; });
}

// Bytes of pending writes not yet handed to the device.
uint32_t Port::QueuedOut() const
{
    uint32_t n = 0;
    for (const Op& op : ops) {
        if (op.kind == OpKind::kWrite)
            n += uint32_t(op.bytes.size()) - op.done;
    }
    return n;
}

// Hands the pending writes to the device in order, as far as it takes them now.
void Port::WriteQueued()
{
    for (auto it = ops.begin(); it != ops.end();) {
        if (it->kind != OpKind::kWrite) {
            ++it;
            continue;
        }
        Op& op = *it;
        uint32_t error = kErrSuccess;
        // Writes stay in start order. On EAGAIN the function returns, leaving this write and all
        // later ones queued for the next POLLOUT.
        while (op.done < op.bytes.size()) {
            const ssize_t w = ::write(fd, op.bytes.data() + op.done, op.bytes.size() - op.done);
            if (w > 0) {
                op.done += uint32_t(w);
            } else if (w < 0 && errno == EINTR) {
                continue;
            } else if (w < 0 && errno == EAGAIN) {
                return;  // the rest when the device takes more
            } else {
                // A write that takes zero bytes is treated as the device being gone.
                error = w < 0 ? ErrorOfDevice(errno) : kErrNotReady;
                break;
            }
        }
        if (error == kErrNotReady)
            gone = true;
        // A finished write completes with success and its full count. A failed one completes with
        // the error and the bytes sent before it.
        Complete(op, error, op.done);
        it = ops.erase(it);
    }
}

bool Port::TryCompleteRead(Op& op, SerialClock::time_point now, bool earlierReadPending)
{
    // Reads complete in start order, so a read behind an unfinished one waits even when bytes are
    // there.
    if (earlierReadPending)
        return false;
    const uint32_t have = uint32_t(std::min<size_t>(in.size(), op.count));
    bool done = have == op.count;
    if (!done) {
        switch (op.mode) {
            case ReadMode::kAtOnce:
                done = true;
                break;
            case ReadMode::kFirstByte:
                done = have > 0 || (op.hasDeadline && now >= op.deadline);
                break;
            case ReadMode::kAll:
                // Example: count 10, 4 bytes queued, interval 50 ms, last byte 60 ms ago; the read
                // completes with 4 bytes.
                done = (op.hasDeadline && now >= op.deadline) ||
                       (op.intervalMs > 0 && have > 0 && now - lastArrival >= std::chrono::milliseconds(op.intervalMs));
                break;
        }
    }
    // On a gone port a read with nothing queued fails with not-ready. One with some bytes takes
    // them and succeeds.
    if (!done && gone && have == 0) {
        Complete(op, kErrNotReady, 0);
        return true;
    }
    if (!done && !gone)
        return false;
    const bool wasFull = in.size() >= inputSize;
    std::copy_n(in.begin(), have, op.buffer);
    in.erase(in.begin(), in.begin() + have);
    // The queue was full, so the thread had stopped polling for input; waking it makes it read the
    // device again.
    if (wasFull && have > 0)
        Wake();  // the device is read again
    Complete(op, kErrSuccess, have);
    return true;
}

void Port::CompleteDue(SerialClock::time_point now)
{
    bool readBefore = false;
    for (auto it = ops.begin(); it != ops.end();) {
        Op& op = *it;
        bool done = false;
        switch (op.kind) {
            case OpKind::kRead:
                done = TryCompleteRead(op, now, readBefore);
                // Once one read stays pending, every later read in the list stays pending too.
                readBefore = readBefore || !done;
                break;
            case OpKind::kWait:
                // A wait ends on any remembered masked event, takes them all and clears the
                // history.
                if (history & mask) {
                    *op.maskOut = history & mask;
                    history = 0;
                    Complete(op, kErrSuccess, 0);
                    done = true;
                } else if (gone) {
                    *op.maskOut = 0;
                    Complete(op, kErrNotReady, 0);
                    done = true;
                }
                break;
            case OpKind::kWrite:
                if (gone) {
                    Complete(op, kErrNotReady, op.done);
                    done = true;
                } else if (op.hasDeadline && now >= op.deadline) {
                    Complete(op, kErrTimeout, op.done);
                    done = true;
                }
                break;
        }
        it = done ? ops.erase(it) : std::next(it);
    }
}

// The earliest of all deadlines and, for reads with an interval while bytes are queued, the end of
// the gap since the last byte.
int Port::NextTimeoutMs(SerialClock::time_point now) const
{
    std::optional<SerialClock::time_point> next;
    auto consider = [&next](SerialClock::time_point t) {
        if (!next || t < *next)
            next = t;
    };
    for (const Op& op : ops) {
        if (op.hasDeadline)
            consider(op.deadline);
        if (op.kind == OpKind::kRead && op.intervalMs > 0 && !in.empty())
            consider(lastArrival + std::chrono::milliseconds(op.intervalMs));
    }
    if (!next)
        return -1;
    if (*next <= now)
        return 0;
    // Rounded up so poll does not wake a little early and spin; 2.3 ms becomes 3. It is capped at
    // 2^30 ms to fit an int.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return int(std::min<int64_t>(ms, 1 << 30));
}

// Starts an operation under the port's lock: completes it at once when it can,
// else queues it. Returns the record's status afterwards.
uint32_t Start(Port& p, Op op)
{
    // The record reads pending and its event is reset before anything can complete it.
    op.ov->status.store(kErrIoPending, std::memory_order_relaxed);
    op.ov->transferred.store(0, std::memory_order_relaxed);
    if (op.ov->event != nullptr)
        op.ov->event->Reset();
    const SerialClock::time_point now = SerialClock::now();
    switch (op.kind) {
        case OpKind::kWait:
            // A wait is refused when the mask is empty or another wait is already pending.
            if (p.mask == 0) {
                Complete(op, kErrInvalidParameter, 0);
                return kErrInvalidParameter;
            }
            for (const Op& o : p.ops) {
                if (o.kind == OpKind::kWait) {
                    Complete(op, kErrInvalidParameter, 0);
                    return kErrInvalidParameter;
                }
            }
            break;
        case OpKind::kRead: {
            const SerialTimeouts& t = p.timeouts;
            // Interval MAX with both totals 0 returns at once. Interval and multiplier MAX with a
            // constant between 0 and MAX waits for the first byte until the constant. Everything
            // else waits for all bytes.
            if (t.readInterval == kMaxTimeout && t.readTotalMultiplier == 0 && t.readTotalConstant == 0) {
                op.mode = ReadMode::kAtOnce;
            } else if (t.readInterval == kMaxTimeout && t.readTotalMultiplier == kMaxTimeout &&
                       t.readTotalConstant > 0 && t.readTotalConstant < kMaxTimeout) {
                op.mode = ReadMode::kFirstByte;
                op.hasDeadline = true;
                op.deadline = now + std::chrono::milliseconds(t.readTotalConstant);
            } else {
                op.mode = ReadMode::kAll;
                // An interval of MAX means no gap limit.
                op.intervalMs = t.readInterval == kMaxTimeout ? 0 : t.readInterval;
                if (t.readTotalMultiplier != 0 || t.readTotalConstant != 0) {
                    op.hasDeadline = true;
                    // The deadline is multiplier times count plus constant. For example, 10 ms, 20
                    // bytes and 100 ms give 300 ms. It is computed in 64 bits so a large product
                    // does not wrap.
                    op.deadline = now + std::chrono::milliseconds(uint64_t(t.readTotalMultiplier) * op.count +
                                                                  t.readTotalConstant);
                }
            }
            break;
        }
        case OpKind::kWrite: {
            const SerialTimeouts& t = p.timeouts;
            if (t.writeTotalMultiplier != 0 || t.writeTotalConstant != 0) {
                op.hasDeadline = true;
                // Same rule for writes, with the byte count of the write.
                op.deadline = now + std::chrono::milliseconds(uint64_t(t.writeTotalMultiplier) * op.bytes.size() +
                                                              t.writeTotalConstant);
            }
            break;
        }
    }
    SerialOverlapped* ov = op.ov;
    const bool write = op.kind == OpKind::kWrite;
    p.ops.push_back(std::move(op));
    // WriteQueued walks in order, so this write only gets bytes after the writes ahead of it are
    // done.
    if (write && !p.gone)
        p.WriteQueued();  // as far as the device takes it now, after the writes ahead
    // May complete this very operation, such as a read whose bytes are already queued.
    p.CompleteDue(now);
    const uint32_t status = ov->status.load(std::memory_order_acquire);
    // Still pending: the thread must recompute its poll set and time-out to include it.
    if (status == kErrIoPending)
        p.Wake();
    return status;
}

// Runs fn on the open port under its lock; false with 6 for a handle that is not
// open, else fn's answer.
template <class Fn>
bool WithPort(SerialHandle h, Fn fn)
{
    std::shared_ptr<Port> p = Find(h);
    if (!p)
        return false;
    std::lock_guard lock(p->mutex);
    return fn(*p);
}

// Runs an operation: blocking without a record, overlapped with one.
bool Run(SerialHandle h, Op op, SerialOverlapped* caller, uint32_t* transferred)
{
    std::shared_ptr<Port> p = Find(h);
    if (!p)
        return false;
    // The blocking path uses a record and event on the stack. It waits until the operation
    // completes, so they outlive it.
    SerialEvent localEvent;
    SerialOverlapped local;
    local.event = &localEvent;
    op.ov = caller != nullptr ? caller : &local;
    uint32_t status = 0;
    {
        std::lock_guard lock(p->mutex);
        // A port being closed takes no new operation.
        if (p->closing)
            return Fail(kErrInvalidHandle);
        status = Start(*p, std::move(op));
    }
    if (caller != nullptr) {
        // An overlapped operation still pending is reported through kErrIoPending. Its result
        // comes later through GetSerialOverlappedResult.
        if (status == kErrIoPending)
            return Fail(kErrIoPending);
        if (transferred != nullptr)
            *transferred = caller->transferred.load(std::memory_order_relaxed);
        return status == kErrSuccess || Fail(status);
    }
    if (status == kErrIoPending) {
        localEvent.Wait(kInfinite);
        status = local.status.load(std::memory_order_acquire);
    }
    if (transferred != nullptr)
        *transferred = local.transferred.load(std::memory_order_relaxed);
    return status == kErrSuccess || Fail(status);
}

}  // namespace

uint32_t SerialPortNumber(std::string_view name)
{
    // Examples: "com7" gives 7 and "\\.\COM12" gives 12. "COM0", "COM012", "COM256" and "COMX"
    // give 0.
    if (name.size() >= 4 && name.substr(0, 4) == "\\\\.\\")
        name.remove_prefix(4);
    // At least "COM" plus one digit.
    if (name.size() < 4)
        return 0;
    for (size_t i = 0; i < 3; ++i) {
        const char c = name[i];
        const char upper = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        if (upper != "COM"[i])
            return 0;
    }
    const std::string_view digits = name.substr(3);
    // One to three digits, without a leading zero.
    if (digits.empty() || digits.size() > 3 || digits[0] == '0')
        return 0;
    uint32_t n = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || n < 1 || n > kMaxPortNumber)
        return 0;
    return n;
}

std::optional<std::string> SerialDevicePath(std::string_view name)
{
    const uint32_t n = SerialPortNumber(name);
    if (n == 0) {
        SetLastError(kErrFileNotFound);
        return std::nullopt;
    }
    // A setting named with the prefix and the number overrides the path. Without one, COM n
    // becomes /dev/ttyS(n-1), so COM1 is /dev/ttyS0.
    std::string setting(kSettingComPrefix);
    setting += std::to_string(n);
    if (auto v = GetSetting(setting); v && !v->empty())
        return *v;
    return "/dev/ttyS" + std::to_string(n - 1);
}

SerialHandle OpenSerialPort(std::string_view name)
{
    const std::optional<std::string> path = SerialDevicePath(name);
    if (!path)
        return kInvalidSerialHandle;
    auto p = std::make_shared<Port>();
    // O_NOCTTY keeps the device from becoming the controlling terminal. O_NONBLOCK lets open
    // return without waiting for carrier and makes the thread's I/O non-blocking.
    p->fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (p->fd < 0) {
        SetLastError(errno == ENOENT || errno == ENXIO || errno == ENODEV ? kErrFileNotFound : ErrorFromErrno(errno));
        return kInvalidSerialHandle;
    }
    termios t{};
    // A device without terminal settings is reported as invalid function. On this and later
    // failures the Port is destroyed, closing what was opened.
    if (::tcgetattr(p->fd, &t) != 0) {
        SetLastError(kErrInvalidFunction);
        return kInvalidSerialHandle;
    }
    // One user at a time: the lock holds against every other open of the device,
    // TIOCEXCL also against programs that take no lock (except the superuser's).
    if (::flock(p->fd, LOCK_EX | LOCK_NB) != 0) {
        SetLastError(errno == EWOULDBLOCK ? kErrAccessDenied : ErrorFromErrno(errno));
        return kInvalidSerialHandle;
    }
    [[maybe_unused]] const int excl = ::ioctl(p->fd, TIOCEXCL);
    MakeRaw(t);
    if (::tcsetattr(p->fd, TCSANOW, &t) != 0) {
        SetLastErrorFromErrno();
        return kInvalidSerialHandle;
    }
    // Taken from the raw settings just applied.
    p->state = StateOf(t);
    p->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (p->wake < 0) {
        SetLastErrorFromErrno();
        return kInvalidSerialHandle;
    }
    // The thread gets a raw pointer; every path that destroys the Port joins the thread first.
    p->io = std::thread([raw = p.get()] { raw->Run(); });
    return *Ports().Add(std::move(p));
}

// Removed from the table first, so no new call can find the port. Calls already holding it see
// closing and fail. The thread is stopped and joined, then leftover operations end as aborted
// before the descriptor is closed.
bool CloseSerialPort(SerialHandle port)
{
    std::shared_ptr<Port> p;
    if (auto removed = Ports().Remove(port))
        p = std::move(*removed);
    else
        return Fail(kErrInvalidHandle);
    {
        std::lock_guard lock(p->mutex);
        p->closing = true;
        p->Wake();
    }
    p->io.join();
    std::lock_guard lock(p->mutex);
    p->Abort(nullptr);
    ::close(p->fd);
    p->fd = -1;
    return true;
}

// Only the input size is used. Zero leaves it unchanged, and values below 16 become 16. The wake
// lets the thread resume reading if the queue now has room.
bool SetSerialQueueSizes(SerialHandle port, uint32_t inputSize, uint32_t /*outputSize*/)
{
    return WithPort(port, [&](Port& p) {
        if (inputSize != 0) {
            p.inputSize = std::max(inputSize, kMinInputSize);
            p.Wake();
        }
        return true;
    });
}

bool GetSerialState(SerialHandle port, SerialState* state)
{
    return WithPort(port, [&](Port& p) {
        *state = p.state;
        return true;
    });
}

// The device is changed before the stored state. The whole given state is kept, including fields
// such as eventChar that only this code reads.
bool SetSerialState(SerialHandle port, const SerialState& state)
{
    return WithPort(port, [&](Port& p) {
        termios t{};
        if (::tcgetattr(p.fd, &t) != 0)
            return Fail(ErrorOfDevice(errno));
        if (!ApplyState(state, t))
            return Fail(kErrInvalidParameter);
        if (::tcsetattr(p.fd, TCSANOW, &t) != 0)
            return Fail(ErrorOfDevice(errno));
        SetModemLines(p.fd, state);
        p.state = state;
        return true;
    });
}

bool GetSerialTimeouts(SerialHandle port, SerialTimeouts* timeouts)
{
    return WithPort(port, [&](Port& p) {
        *timeouts = p.timeouts;
        return true;
    });
}

// Only operations started afterwards use the new time-outs; Start reads them when it begins each
// operation.
bool SetSerialTimeouts(SerialHandle port, const SerialTimeouts& timeouts)
{
    return WithPort(port, [&](Port& p) {
        p.timeouts = timeouts;
        return true;
    });
}

// A new mask clears the remembered events and ends a pending wait with success and mask 0.
bool SetSerialEventMask(SerialHandle port, uint32_t mask)
{
    return WithPort(port, [&](Port& p) {
        p.mask = mask;
        p.history = 0;
        for (auto it = p.ops.begin(); it != p.ops.end();) {
            if (it->kind == OpKind::kWait) {
                *it->maskOut = 0;
                Complete(*it, kErrSuccess, 0);
                it = p.ops.erase(it);
            } else {
                ++it;
            }
        }
        return true;
    });
}

bool GetSerialEventMask(SerialHandle port, uint32_t* mask)
{
    return WithPort(port, [&](Port& p) {
        *mask = p.mask;
        return true;
    });
}

// Reading the errors clears them; the queue sizes are a snapshot under the lock.
bool ClearSerialErrors(SerialHandle port, uint32_t* errors, SerialStatus* status)
{
    return WithPort(port, [&](Port& p) {
        if (errors != nullptr)
            *errors = p.errors;
        p.errors = 0;
        if (status != nullptr) {
            status->inQueue = uint32_t(p.in.size());
            status->outQueue = p.QueuedOut();
        }
        return true;
    });
}

bool WaitSerialEvent(SerialHandle port, uint32_t* mask, SerialOverlapped* overlapped)
{
    if (mask == nullptr)
        return Fail(kErrInvalidParameter);
    // *mask is written only when the wait ends: a refused second wait leaves the
    // pending one's events alone.
    Op op;
    op.kind = OpKind::kWait;
    op.maskOut = mask;
    return Run(port, std::move(op), overlapped, nullptr);
}

bool ReadSerial(SerialHandle port, void* buffer, uint32_t count, uint32_t* bytesRead, SerialOverlapped* overlapped)
{
    if (bytesRead != nullptr)
        *bytesRead = 0;
    if (buffer == nullptr && count > 0)
        return Fail(kErrInvalidParameter);
    Op op;
    op.kind = OpKind::kRead;
    op.buffer = static_cast<uint8_t*>(buffer);
    op.count = count;
    return Run(port, std::move(op), overlapped, bytesRead);
}

bool WriteSerial(SerialHandle port, const void* data, uint32_t count, uint32_t* bytesWritten,
                 SerialOverlapped* overlapped)
{
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    if (data == nullptr && count > 0)
        return Fail(kErrInvalidParameter);
    Op op;
    op.kind = OpKind::kWrite;
    const auto* b = static_cast<const uint8_t*>(data);
    // The data is copied, so the caller's buffer may be reused at once, even for an overlapped
    // write.
    op.bytes.assign(b, b + count);
    return Run(port, std::move(op), overlapped, bytesWritten);
}

bool GetSerialOverlappedResult(SerialOverlapped* overlapped, uint32_t* transferred, bool wait)
{
    if (overlapped == nullptr)
        return Fail(kErrInvalidParameter);
    uint32_t status = overlapped->status.load(std::memory_order_acquire);
    // Waiting is possible only when the record has an event; otherwise a pending operation reports
    // incomplete.
    if (status == kErrIoPending && wait && overlapped->event != nullptr) {
        overlapped->event->Wait(kInfinite);
        status = overlapped->status.load(std::memory_order_acquire);
    }
    if (transferred != nullptr)
        *transferred = overlapped->transferred.load(std::memory_order_relaxed);
    if (status == kErrIoPending)
        return Fail(kErrIoIncomplete);
    return status == kErrSuccess || Fail(status);
}

// A null record cancels every pending operation of the port. With nothing to cancel the call
// fails.
bool CancelSerialIo(SerialHandle port, SerialOverlapped* overlapped)
{
    return WithPort(port, [&](Port& p) {
        if (!p.Abort(overlapped))
            return Fail(kErrSerialNothingPending);
        p.Wake();
        return true;
    });
}

}  // namespace platform
