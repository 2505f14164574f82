// CSerial: one COM port with its line parameters, handshaking, read time-outs,
// event character and mask, event waits, reads and writes, each blocking or
// overlapped. It sits on the serial ports of the platform layer (platform/devices/serial.h),
// which lead a port number to a host device (COM<n> -> setting "COM<n>", else the
// n-th serial device of the host).
//
// Two threads. A reader thread that polls a device calls with the no-lock flag
// set; any other thread (the user-interface thread that sends commands) calls with
// it cleared. A call without the no-lock flag is a foreground operation: polling
// pauses for its duration, and it first waits until a poll that is being sent has
// gone out, so that a poll and a command never overlap on the wire. The reader
// thread asks TryBeginPoll before it sends a poll and calls EndPoll afterwards.
//
// Results are Windows error codes, 0 for success; each operation keeps its result
// in LastError() (the getters keep theirs there and answer a fixed value on error).
//   0           success
//   1           a blocking port asked for an overlapped operation or a time-out
//   6           the port is not open
//   87          a setting the host cannot make (platform/devices/serial.h)
//   995         the operation was cancelled or the port closed meanwhile
//   1247        Open on an open port (it stays as it was)
//   1460        WaitEvent or Read found nothing in time (nothing read is lost),
//               or Write did not go out in time (the port's write time-out,
//               kWriteTimeoutMs, ends every write that the device does not take)
//   0x80070057  an unknown handshaking or read time-out kind
//   and the platform layer's codes: 2 no such port, 5 port in use, 21 the device
//   went away.
//
// Overlapped operations. With a caller's record a pending operation answers 0 at
// once; the caller waits for the record's event and asks
// platform::GetSerialOverlappedResult. Without one the call waits up to its
// time-out and then cancels (1460). A port opened without overlapped operations
// takes only calls without a record and with an infinite time-out.
//
// Tests run ports on pseudo-terminal pairs (tests/platform/pty_pair.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/devices/serial.h"

class CSerial {
public:
    // Results beside the platform layer's codes.
    static constexpr uint32_t kErrAlreadyInitialized = 1247;
    static constexpr uint32_t kErrInvalidArgument = 0x80070057;
    // Writes that the device does not take end after this (plus a little per byte),
    // also those that wait without a time-out of their own.
    static constexpr uint32_t kWriteTimeoutMs = 2000;
    static constexpr uint32_t kWriteTimeoutPerByteMs = 10;

    // Handshaking kinds.
    static constexpr uint8_t kHandshakeOff = 0;
    static constexpr uint8_t kHandshakeHardware = 1;
    static constexpr uint8_t kHandshakeSoftware = 2;
    // Read time-out kinds.
    static constexpr uint32_t kReadReturnAtOnce = 0;
    static constexpr uint32_t kReadWaitForAll = 1;

    CSerial();
    // Closes the port.
    virtual ~CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    // The device name of a port number: "COM9", "\\.\COM12".
    static std::string DeviceName(uint32_t port);
    // Opens port DeviceName(port): queue sizes (0 keeps the host's),
    // overlapped operations or not. The event mask becomes character received,
    // break and line error, and reads return at once with what has arrived.
    virtual uint32_t Open(uint32_t port, uint32_t inputQueue, uint32_t outputQueue, bool overlapped);
    // Nothing happens when the port is closed.
    virtual uint32_t Close();
    // Parity 0 none, 1 odd, 2 even, 3 mark, 4 space; stop bits 0 one, 1 one and a
    // half, 2 two. The parity check is on exactly when the parity is not 0.
    virtual uint32_t Setup(bool noLock, uint32_t baudRate, uint8_t dataBits, uint8_t parity, uint8_t stopBits);
    virtual uint32_t SetHandshaking(bool noLock, uint8_t kind);
    virtual uint32_t SetReadTimeouts(bool noLock, uint32_t kind);
    // With adjustMask the event mask gains EV_RXFLAG.
    virtual uint32_t SetEventChar(bool noLock, uint8_t character, bool adjustMask);
    // Sets and remembers the mask; a pending event wait ends (with no events).
    virtual uint32_t SetEventMask(bool noLock, uint32_t mask);
    // Waits for an event of the mask; the events are kept for TakeEvents.
    virtual uint32_t WaitEvent(bool noLock, platform::SerialOverlapped* overlapped, uint32_t timeoutMs);
    virtual int32_t GetBaudrate(bool noLock);  // -1 on error
    virtual int32_t GetDataBits(bool noLock);  // -1 on error
    // 0 while the parity check is off, whatever the parity; -1 on error.
    virtual int32_t GetParity(bool noLock);
    virtual int32_t GetStopBits(bool noLock);  // -1 on error
    // 1 when DTR and RTS handshaking are both on, else 2 when XON/XOFF is on in both
    // directions, else 0; 255 on error.
    virtual uint8_t GetHandshaking(bool noLock);
    virtual uint32_t GetEventMask(bool noLock);  // 0 on error
    virtual uint8_t GetEventChar(bool noLock);   // 0 on error
    // Writes the bytes and records the command kind and the time of the write.
    // Without a record it waits up to timeoutMs for the bytes to go out (a stalled
    // flow control gives 1460, with the bytes that went in *written).
    virtual uint32_t Write(bool noLock, const void* data, uint32_t length, const char* logText, uint32_t commandKind,
                           uint32_t* written, platform::SerialOverlapped* overlapped, uint32_t timeoutMs);
    virtual uint32_t Read(bool noLock, void* buffer, uint32_t length, uint32_t* read,
                          platform::SerialOverlapped* overlapped, uint32_t timeoutMs);

    // The events reported by the last wait, masked by the port's mask; clears them.
    uint32_t TakeEvents();
    // Cancels the port's pending overlapped operations.
    void CancelPending();

    // The reader thread's side of the guard: true (and the poll counts as running)
    // when polling is enabled and no foreground operation runs; EndPoll ends it
    // and lets waiting foreground operations go.
    bool TryBeginPoll();
    void EndPoll();

    bool IsOpen() const { return hPort_.load() != platform::kInvalidSerialHandle; }
    platform::SerialHandle PortHandle() const { return hPort_.load(); }
    uint32_t LastError() const { return lastError_.load(); }
    uint32_t LastCommandKind() const { return lastCommandKind_.load(); }
    int64_t LastWriteTime() const { return lastWriteTime_.load(); }
    // Enables or disables polling; a foreground operation keeps it off while it
    // runs and the value comes back afterwards.
    void SetPollEnabled(bool enabled);
    bool PollEnabled() const;
    bool PollBusy() const;
    // Poll interval in performance-counter ticks.
    void SetPollInterval(int64_t ticks) { pollInterval_.store(ticks); }
    int64_t PollInterval() const { return pollInterval_.load(); }
    void SetDebug(bool on) { debug_.store(on); }
    bool Debug() const { return debug_.load(); }

protected:
    // The foreground guard of one operation.
    class Guard {
    public:
        Guard(CSerial& port, bool noLock);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        CSerial* port_;
    };

    // Stores and answers a result.
    uint32_t Result(uint32_t code);
    // Reads the line state, changes it and writes it back, under the guard.
    template <class Change>
    uint32_t ChangeState(bool noLock, Change change);
    // Reads the line state under the guard; false with the error kept.
    bool ReadState(bool noLock, platform::SerialState& s);
    // Runs one operation the Part's way: blocking, with a local record and a time-out,
    // or with the caller's record.
    template <class Start>
    uint32_t RunOperation(platform::SerialOverlapped* overlapped, uint32_t timeoutMs, uint32_t* transferred,
                          Start start);
    void SetReportedEvents(uint32_t events) { reportedEvents_ = events; }

    std::atomic<uint32_t> lastCommandKind_{0};
    std::atomic<uint8_t> cardPresent_{0};  // the subclass's card-present mark
    std::atomic<platform::SerialHandle> hPort_{platform::kInvalidSerialHandle};
    std::atomic<bool> debug_{false};
    std::atomic<uint32_t> lastError_{0};
    uint32_t reportedEvents_ = 0;  // written by the port when a wait ends
    std::atomic<uint32_t> eventMask_{0};
    std::unique_ptr<platform::SerialEvent> hEvent_;  // present: opened for overlapped operations
    std::atomic<int64_t> pollInterval_{0};
    std::atomic<int64_t> lastWriteTime_{0};
    std::atomic<uint8_t> answerHandshake_{0};  // the subclass's answer-handshake flag

private:
    mutable std::mutex guardMutex_;
    std::condition_variable guardChanged_;
    bool pollEnabled_ = true;
    int foreground_ = 0;
    bool pollBusy_ = false;
};
