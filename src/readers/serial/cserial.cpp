/*
 * Drives one serial port through the platform layer: Open creates the handle and, for overlapped
 * work, an event, and the later calls load the atomic handle, run under a Guard and mostly store
 * their outcome via Result in lastError_. Guard, TryBeginPoll and EndPoll share guardMutex_,
 * foreground_ and pollBusy_, so a foreground call blocks new polls and waits on guardChanged_ for
 * the running one. Line-state setters go through ChangeState (read, modify, write back) and
 * getters through ReadState. WaitEvent, Read and Write go through RunOperation, which picks
 * blocking, caller-record or local-record-with-timeout handling. Events a wait reports land in
 * reportedEvents_ until TakeEvents takes them.
 */
#include "readers/serial/cserial.h"

#include <string>

#include "platform/error.h"

using platform::SerialHandle;
using platform::SerialOverlapped;

// With noLock the pointer is null, so constructor and destructor do nothing and the reader thread
// never waits on its own poll.
CSerial::Guard::Guard(CSerial& port, bool noLock) : port_(noLock ? nullptr : &port)
{
    if (port_ == nullptr)
        return;
    std::unique_lock lock(port_->guardMutex_);
    // Counting before waiting makes TryBeginPoll refuse new polls at once, so a stream of polls
    // cannot keep this call waiting forever.
    ++port_->foreground_;
    // The wait releases the mutex while blocked; the predicate returns at once when no poll runs
    // and covers spurious wakeups.
    port_->guardChanged_.wait(lock, [this] { return !port_->pollBusy_; });
}

CSerial::Guard::~Guard()
{
    if (port_ == nullptr)
        return;
    std::lock_guard lock(port_->guardMutex_);
    // No notify is needed: TryBeginPoll does not wait on foreground_, it just finds it zero on its
    // next try.
    --port_->foreground_;
}

CSerial::CSerial() = default;

CSerial::~CSerial() { CSerial::Close(); }

uint32_t CSerial::Result(uint32_t code)
{
    // Getters call this only on failure, so their success keeps the 0 stored on entry.
    lastError_.store(code);
    return code;
}

bool CSerial::TryBeginPoll()
{
    std::lock_guard lock(guardMutex_);
    // All three checks share one lock with Guard, so a poll cannot start between a Guard's
    // increment and its wait.
    if (!pollEnabled_ || foreground_ > 0 || pollBusy_)
        return false;
    pollBusy_ = true;
    return true;
}

void CSerial::EndPoll()
{
    {
        std::lock_guard lock(guardMutex_);
        pollBusy_ = false;
    }
    // Notifying after unlocking spares woken guards an immediate block on the mutex; all waiters
    // are woken because several foreground threads may wait.
    guardChanged_.notify_all();
}

void CSerial::SetPollEnabled(bool enabled)
{
    std::lock_guard lock(guardMutex_);
    pollEnabled_ = enabled;
}

bool CSerial::PollEnabled() const
{
    std::lock_guard lock(guardMutex_);
    // pollEnabled_ itself is left alone while a foreground call runs, which is how the enabled
    // value returns afterwards.
    return pollEnabled_ && foreground_ == 0;
}

bool CSerial::PollBusy() const
{
    std::lock_guard lock(guardMutex_);
    return pollBusy_;
}

// Example: 9 gives "COM9", 12 gives "\\.\COM12"; names above 9 use the device-namespace form.
std::string CSerial::DeviceName(uint32_t port) { return (port > 9 ? "\\\\.\\COM" : "COM") + std::to_string(port); }

uint32_t CSerial::Open(uint32_t port, uint32_t inputQueue, uint32_t outputQueue, bool overlapped)
{
    lastError_.store(0);
    if (IsOpen())
        return Result(kErrAlreadyInitialized);
    const SerialHandle h = platform::OpenSerialPort(DeviceName(port));
    if (h == platform::kInvalidSerialHandle)
        return Result(platform::GetLastError());
    // The handle is stored before the queue sizes are set so that Close can release it on failure.
    hPort_.store(h);
    if (overlapped)
        hEvent_ = std::make_unique<platform::SerialEvent>();
    if ((inputQueue != 0 || outputQueue != 0) && !platform::SetSerialQueueSizes(h, inputQueue, outputQueue)) {
        // The error is taken before Close, whose own platform calls could replace it.
        const uint32_t error = platform::GetLastError();
        Close();
        return Result(error);
    }
    const uint32_t mask = platform::EV_RXCHAR | platform::EV_BREAK | platform::EV_ERR;
    platform::SetSerialEventMask(h, mask);
    // The stored mask is what TakeEvents filters reported events with.
    eventMask_.store(mask);
    platform::SerialTimeouts t;
    // The same interval SetReadTimeouts uses for kReadReturnAtOnce. Write total is 10 ms per byte
    // plus 2000 ms, e.g. 100 bytes end after 3000 ms.
    t.readInterval = platform::kMaxTimeout;
    t.writeTotalMultiplier = kWriteTimeoutPerByteMs;
    t.writeTotalConstant = kWriteTimeoutMs;
    platform::SetSerialTimeouts(h, t);
    // The host keeps no default configuration per device name: the device keeps
    // its own until Setup.
    return Result(0);
}

uint32_t CSerial::Close()
{
    lastError_.store(0);
    // The exchange lets only one of two racing Close calls see the old handle; the event is
    // dropped before the handle closes.
    const SerialHandle h = hPort_.exchange(platform::kInvalidSerialHandle);
    if (h == platform::kInvalidSerialHandle)
        return 0;
    hEvent_.reset();
    platform::CloseSerialPort(h);
    return 0;
}

template <class Change>
uint32_t CSerial::ChangeState(bool noLock, Change change)
{
    lastError_.store(0);
    // The guard spans read, change and write back, so no poll runs between them.
    Guard guard(*this, noLock);
    const SerialHandle h = hPort_.load();
    if (h == platform::kInvalidSerialHandle)
        return Result(platform::kErrInvalidHandle);
    platform::SerialState s;
    if (!platform::GetSerialState(h, &s))
        return Result(platform::GetLastError());
    // The lambda edits only its own fields; the rest keep the device's values.
    change(s);
    if (!platform::SetSerialState(h, s))
        return Result(platform::GetLastError());
    return Result(0);
}

bool CSerial::ReadState(bool noLock, platform::SerialState& s)
{
    lastError_.store(0);
    Guard guard(*this, noLock);
    if (platform::GetSerialState(hPort_.load(), &s))
        return true;
    Result(platform::GetLastError());
    return false;
}

uint32_t CSerial::Setup(bool noLock, uint32_t baudRate, uint8_t dataBits, uint8_t parity, uint8_t stopBits)
{
    return ChangeState(noLock, [&](platform::SerialState& s) {
        s.baudRate = baudRate;
        s.byteSize = dataBits;
        s.parity = parity;
        s.stopBits = stopBits;
        s.parityCheck = parity != 0;
    });
}

uint32_t CSerial::SetHandshaking(bool noLock, uint8_t kind)
{
    // An unknown kind is refused before any guard is taken or state read.
    if (kind > kHandshakeSoftware)
        return Result(kErrInvalidArgument);
    return ChangeState(noLock, [&](platform::SerialState& s) {
        // Each kind sets all six fields: kind 2 clears CTS/DSR flow, disables DTR and RTS and
        // turns XON/XOFF on both ways; kind 0 turns everything off.
        const bool hardware = kind == kHandshakeHardware;
        s.outxCtsFlow = hardware;
        s.outxDsrFlow = hardware;
        s.dtrControl = hardware ? platform::kDtrHandshake : platform::kDtrDisable;
        s.rtsControl = hardware ? platform::kRtsHandshake : platform::kRtsDisable;
        s.outX = s.inX = kind == kHandshakeSoftware;
    });
}

uint32_t CSerial::SetReadTimeouts(bool noLock, uint32_t kind)
{
    lastError_.store(0);
    Guard guard(*this, noLock);
    const SerialHandle h = hPort_.load();
    if (h == platform::kInvalidSerialHandle)
        return Result(platform::kErrInvalidHandle);
    if (kind != kReadReturnAtOnce && kind != kReadWaitForAll)
        return Result(kErrInvalidArgument);
    platform::SerialTimeouts t;
    if (!platform::GetSerialTimeouts(h, &t))
        return Result(platform::GetLastError());
    // Return-at-once: maximum interval with zero totals gives back what has arrived; wait-for-all:
    // all zeros, so a read blocks until the full length arrives.
    t.readInterval = kind == kReadReturnAtOnce ? platform::kMaxTimeout : 0;
    t.readTotalMultiplier = 0;
    t.readTotalConstant = 0;
    if (!platform::SetSerialTimeouts(h, t))
        return Result(platform::GetLastError());
    return Result(0);
}

uint32_t CSerial::SetEventChar(bool noLock, uint8_t character, bool adjustMask)
{
    // The character and the mask change run under two separate guards, so a poll can run between
    // them.
    const uint32_t r = ChangeState(noLock, [&](platform::SerialState& s) { s.eventChar = character; });
    if (r != 0 || !adjustMask)
        return r;
    // The qualified call skips virtual dispatch; RXFLAG is added to the stored mask, keeping its
    // other bits.
    return CSerial::SetEventMask(noLock, eventMask_.load() | platform::EV_RXFLAG);
}

uint32_t CSerial::SetEventMask(bool noLock, uint32_t mask)
{
    lastError_.store(0);
    Guard guard(*this, noLock);
    const SerialHandle h = hPort_.load();
    if (h == platform::kInvalidSerialHandle)
        return Result(platform::kErrInvalidHandle);
    if (!platform::SetSerialEventMask(h, mask))
        return Result(platform::GetLastError());
    // The stored mask changes only when the port took it.
    eventMask_.store(mask);
    return Result(0);
}

template <class Start>
uint32_t CSerial::RunOperation(SerialOverlapped* overlapped, uint32_t timeoutMs, uint32_t* transferred, Start start)
{
    if (!hEvent_) {
        // Opened without overlapped operations: blocking calls only.
        if (overlapped != nullptr || timeoutMs != platform::kInfinite)
            return platform::kErrInvalidFunction;
        // Blocking path: start runs to completion with no record.
        return start(nullptr, transferred) ? 0 : platform::GetLastError();
    }
    if (overlapped != nullptr) {
        if (start(overlapped, transferred))
            return 0;
        const uint32_t error = platform::GetLastError();
        // A pending operation with the caller's record counts as success; the caller finishes it.
        return error == platform::kErrIoPending ? 0 : error;
    }
    // A record of this call's own, so that two threads never share one event.
    platform::SerialEvent done;
    // The record lives on this stack; the waiting result call below guarantees the operation has
    // settled before it goes out of scope.
    SerialOverlapped local;
    local.event = &done;
    if (start(&local, transferred))
        return 0;
    const uint32_t error = platform::GetLastError();
    if (error != platform::kErrIoPending)
        return error;
    bool timedOut = false;
    if (done.Wait(timeoutMs) == platform::kWaitTimeout) {
        // What completed in the meantime counts; a cancelled operation took nothing.
        timedOut = platform::CancelSerialIo(hPort_.load(), &local);
    }
    // Waiting here lets a cancelled or just-finished operation settle, so transferred counts what
    // really completed.
    if (platform::GetSerialOverlappedResult(&local, transferred, true))
        return 0;
    const uint32_t result = platform::GetLastError();
    // Example: a wait that times out and is cancelled here ends aborted and reports 1460; one
    // aborted by CancelPending or Close stays 995.
    return timedOut && result == platform::kErrOperationAborted ? platform::kErrTimeout : result;
}

uint32_t CSerial::WaitEvent(bool noLock, SerialOverlapped* overlapped, uint32_t timeoutMs)
{
    lastError_.store(0);
    Guard guard(*this, noLock);
    const SerialHandle h = hPort_.load();
    if (h == platform::kInvalidSerialHandle)
        return Result(platform::kErrInvalidHandle);
    return Result(RunOperation(overlapped, timeoutMs, nullptr, [&](SerialOverlapped* o, uint32_t*) {
        // The platform writes reportedEvents_ when the wait ends, which with a caller's record may
        // be after this returns.
        return platform::WaitSerialEvent(h, &reportedEvents_, o);
    }));
}

int32_t CSerial::GetBaudrate(bool noLock)
{
    platform::SerialState s;
    return ReadState(noLock, s) ? int32_t(s.baudRate) : -1;
}

int32_t CSerial::GetDataBits(bool noLock)
{
    platform::SerialState s;
    return ReadState(noLock, s) ? int32_t(s.byteSize) : -1;
}

int32_t CSerial::GetParity(bool noLock)
{
    platform::SerialState s;
    if (!ReadState(noLock, s))
        return -1;
    // Example: parity 2 stored with the check off reads back as 0.
    return s.parityCheck ? s.parity : 0;
}

int32_t CSerial::GetStopBits(bool noLock)
{
    platform::SerialState s;
    return ReadState(noLock, s) ? int32_t(s.stopBits) : -1;
}

uint8_t CSerial::GetHandshaking(bool noLock)
{
    platform::SerialState s;
    if (!ReadState(noLock, s))
        return 255;
    // Hardware handshaking is recognised by DTR and RTS only; the CTS and DSR flags are not read.
    if (s.dtrControl == platform::kDtrHandshake && s.rtsControl == platform::kRtsHandshake)
        return kHandshakeHardware;
    if (s.outX && s.inX)
        return kHandshakeSoftware;
    return kHandshakeOff;
}

uint32_t CSerial::GetEventMask(bool noLock)
{
    lastError_.store(0);
    Guard guard(*this, noLock);
    uint32_t mask = 0;
    if (!platform::GetSerialEventMask(hPort_.load(), &mask)) {
        Result(platform::GetLastError());
        return 0;
    }
    return mask;
}

uint8_t CSerial::GetEventChar(bool noLock)
{
    platform::SerialState s;
    return ReadState(noLock, s) ? s.eventChar : 0;
}

uint32_t CSerial::Write(bool noLock, const void* data, uint32_t length, const char* /*logText*/, uint32_t commandKind,
                        uint32_t* written, SerialOverlapped* overlapped, uint32_t timeoutMs)
{
    lastError_.store(0);
    Guard guard(*this, noLock);
    // The count is zeroed first, so even a closed port reports 0 bytes.
    if (written != nullptr)
        *written = 0;
    const SerialHandle h = hPort_.load();
    if (h == platform::kInvalidSerialHandle)
        return Result(platform::kErrInvalidHandle);
    lastCommandKind_.store(commandKind);
    const uint32_t r = RunOperation(overlapped, timeoutMs, written, [&](SerialOverlapped* o, uint32_t* n) {
        return platform::WriteSerial(h, data, length, n, o);
    });
    // The write time is recorded whether or not the write succeeded.
    lastWriteTime_.store(platform::QueryPerformanceCounter());
    if (r != 0)
        platform::ClearSerialErrors(h, nullptr, nullptr);
    return Result(r);
}

uint32_t CSerial::Read(bool noLock, void* buffer, uint32_t length, uint32_t* read, SerialOverlapped* overlapped,
                       uint32_t timeoutMs)
{
    lastError_.store(0);
    Guard guard(*this, noLock);
    if (read != nullptr)
        *read = 0;
    const SerialHandle h = hPort_.load();
    if (h == platform::kInvalidSerialHandle)
        return Result(platform::kErrInvalidHandle);
    return Result(RunOperation(overlapped, timeoutMs, read, [&](SerialOverlapped* o, uint32_t* n) {
        return platform::ReadSerial(h, buffer, length, n, o);
    }));
}

uint32_t CSerial::TakeEvents()
{
    // Events outside the current mask are dropped: RXCHAR and RXFLAG reported while the mask lacks
    // RXFLAG give RXCHAR. Read and clear are separate, unlocked steps.
    const uint32_t events = reportedEvents_ & eventMask_.load();
    reportedEvents_ = 0;
    return events;
}

void CSerial::CancelPending()
{
    const SerialHandle h = hPort_.load();
    // No Guard is taken, so another thread can break a blocked wait, read or write; those end with
    // 995 unless they timed out first.
    if (h != platform::kInvalidSerialHandle)
        platform::CancelSerialIo(h, nullptr);
}
