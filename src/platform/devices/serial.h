// Serial ports of the platform layer: COM ports by their Windows names, led to host
// serial devices, with the line settings, read and write time-outs, event masks and
// overlapped operations that a Windows program expects of a communications port.
//
// Names. "COM9" and "\\.\COM12" (any case; numbers 1 to 255) name ports. The host
// device of port n is the setting "COM<n>" (environment KV_COM<n>, e.g.
// KV_COM3=/dev/ttyUSB0 for a USB serial adapter), else /dev/ttyS<n-1>: COM1 is the
// first serial device of the machine.
//
// Opening. A port is opened exclusively: a second open of the same device, in this
// process or another, fails with 5 (access denied), as a COM port in use does on
// Windows. The device is switched to raw bytes: no line editing, no echo, no
// translation of CR and LF, no signals; XON and XOFF are only flow control when a
// state with outX/inX asks for it. The speed and frame of the device stay as they
// were until SetSerialState.
//
// Input. Each open port has a thread of its own that moves arriving bytes from the
// device into the port's input queue (4096 bytes unless SetSerialQueueSizes says
// otherwise; when it is full the device is read no further, so hardware flow
// control holds the sender back) and completes the pending operations. Reads take
// bytes from that queue; a read that is cancelled or times out takes nothing, so no
// byte is lost to a time-out. Breaks and bytes with a framing or parity error are
// reported as line errors (ClearSerialErrors) and events; the byte of a framing or
// parity error is delivered as it was received.
//
// Operations. WaitSerialEvent, ReadSerial and WriteSerial run blocking (no
// overlapped record: they return when the operation has completed) or overlapped
// (a record: they return true when the operation completed at once, else false
// with 997 while it is pending; its event is set when it completes, and
// GetSerialOverlappedResult tells the result). A record serves one operation at a
// time and must stay valid, as must a read's buffer and a wait's mask, until the
// operation completed or was cancelled. Writes copy their bytes at the start and go
// out in the order they were started, each one whole before the next one, so
// writes of two threads never mix on the wire.
//
// Events (the mask): EV_RXCHAR a byte arrived, EV_RXFLAG the event character
// arrived, EV_BREAK a break, EV_ERR a framing, parity or overrun error. Events
// that happen while no wait is pending are kept and end the next wait at once;
// setting the mask forgets them and ends a pending wait with the mask 0. The
// modem-line events (EV_CTS, EV_DSR, EV_RLSD, EV_RING) and EV_TXEMPTY may be set
// in the mask but are not reported on this host.
//
// Failures leave a Windows error code in the thread's last error (platform/error.h)
// and return false (kInvalidSerialHandle from OpenSerialPort): 2 no such port or
// device, 5 port in use, 1 the device is no serial device, 6 a handle that is not
// open, 87 a setting the host cannot make or an operation that cannot be started
// (a second event wait while one is pending), 21 the device went away (a USB
// adapter pulled, the far end of a pseudo-terminal closed), 995 an operation that
// was cancelled or whose port was closed, 996 an overlapped result asked for while
// the operation is still pending, 997 an overlapped operation is pending, 1460 a
// write whose write time-out passed, kErrSerialNothingPending when a cancel found
// nothing to cancel.
//
// Tests open pseudo-terminals: the setting "COM<n>" names the slave side, and the
// test plays the device on the master side.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/devices/serial_event.h"

namespace platform {

using SerialHandle = uint32_t;
inline constexpr SerialHandle kInvalidSerialHandle = 0;

// Settings: "COM" + the port number in decimal names the host device of a port.
inline constexpr std::string_view kSettingComPrefix = "COM";

// A cancel that found no pending operation (ERROR_NOT_FOUND).
inline constexpr uint32_t kErrSerialNothingPending = 1168;

// The number of a port name ("COM1" .. "COM255", also with "\\.\" in front), or 0
// for a text that names no port.
uint32_t SerialPortNumber(std::string_view name);

// The host device of a port name, or nothing with 2 for a text that names no port.
std::optional<std::string> SerialDevicePath(std::string_view name);

SerialHandle OpenSerialPort(std::string_view name);
// Closes the port: pending operations complete with 995, their events are set.
bool CloseSerialPort(SerialHandle port);

// The size of the input queue (at least 16 bytes; 0 keeps the current size). The
// output size is accepted and has no effect: writes keep their own bytes.
bool SetSerialQueueSizes(SerialHandle port, uint32_t inputSize, uint32_t outputSize);

// Parity, stop bits, DTR and RTS control: the Windows values.
enum SerialParity : uint8_t { kNoParity = 0, kOddParity = 1, kEvenParity = 2, kMarkParity = 3, kSpaceParity = 4 };
enum SerialStopBits : uint8_t { kOneStopBit = 0, kOne5StopBits = 1, kTwoStopBits = 2 };
enum SerialDtrControl : uint8_t { kDtrDisable = 0, kDtrEnable = 1, kDtrHandshake = 2 };
enum SerialRtsControl : uint8_t { kRtsDisable = 0, kRtsEnable = 1, kRtsHandshake = 2, kRtsToggle = 3 };

// The line state of a port, as the Windows device-control block holds it. The
// host applies: the speed (the standard rates from 50 to 4,000,000), 5 to 8 data
// bits, the parities, 1 or 2 stop bits (1.5 only with 5 data bits, as on Windows),
// the parity check, RTS/CTS flow control (for outxCtsFlow or kRtsHandshake), XON/XOFF
// flow control in either direction with its characters, and the DTR and RTS lines
// when they are not used for handshaking (where the device has them). DSR flow
// control, DSR sensitivity and DTR handshaking are kept and reported back but have
// no counterpart on this host.
struct SerialState {
    uint32_t baudRate = 9600;
    uint8_t byteSize = 8;
    uint8_t parity = kNoParity;
    uint8_t stopBits = kOneStopBit;
    bool parityCheck = false;  // fParity
    bool outxCtsFlow = false;
    bool outxDsrFlow = false;
    uint8_t dtrControl = kDtrEnable;
    bool dsrSensitivity = false;
    bool outX = false;  // XON/XOFF for sending
    bool inX = false;   // XON/XOFF for receiving
    uint8_t rtsControl = kRtsEnable;
    uint8_t xonChar = 0x11;
    uint8_t xoffChar = 0x13;
    uint8_t eventChar = 0;
};

bool GetSerialState(SerialHandle port, SerialState* state);
// 87 (nothing changed) for a speed, size, parity or stop-bit setting the host
// cannot make.
bool SetSerialState(SerialHandle port, const SerialState& state);

// Read and write time-outs in milliseconds, with the Windows rules:
// - readInterval kMaxTimeout and both read totals 0: a read returns at once with
//   what is in the input queue, maybe nothing;
// - readInterval and readTotalMultiplier kMaxTimeout and a readTotalConstant
//   between them: a read returns as soon as bytes are there, or with nothing after
//   the constant;
// - otherwise a read returns when all its bytes are there, or with what it has
//   when the total (multiplier times bytes asked plus constant; none when both are
//   0) has passed, or when more than readInterval (0: no limit) passed between two
//   bytes after the first;
// - writes: a write that has not gone out after the total (multiplier times bytes
//   plus constant; none when both are 0) fails with 1460, telling how much went.
inline constexpr uint32_t kMaxTimeout = 0xFFFFFFFFu;
struct SerialTimeouts {
    uint32_t readInterval = 0;
    uint32_t readTotalMultiplier = 0;
    uint32_t readTotalConstant = 0;
    uint32_t writeTotalMultiplier = 0;
    uint32_t writeTotalConstant = 0;
};
bool GetSerialTimeouts(SerialHandle port, SerialTimeouts* timeouts);
bool SetSerialTimeouts(SerialHandle port, const SerialTimeouts& timeouts);

// Events of the mask.
inline constexpr uint32_t EV_RXCHAR = 0x0001;
inline constexpr uint32_t EV_RXFLAG = 0x0002;
inline constexpr uint32_t EV_TXEMPTY = 0x0004;
inline constexpr uint32_t EV_CTS = 0x0008;
inline constexpr uint32_t EV_DSR = 0x0010;
inline constexpr uint32_t EV_RLSD = 0x0020;
inline constexpr uint32_t EV_BREAK = 0x0040;
inline constexpr uint32_t EV_ERR = 0x0080;
inline constexpr uint32_t EV_RING = 0x0100;

// Sets the mask; kept events are forgotten and a pending wait completes with 0.
// Any thread may call it to end another thread's wait.
bool SetSerialEventMask(SerialHandle port, uint32_t mask);
bool GetSerialEventMask(SerialHandle port, uint32_t* mask);

// Line errors.
inline constexpr uint32_t CE_RXOVER = 0x0001;
inline constexpr uint32_t CE_OVERRUN = 0x0002;
inline constexpr uint32_t CE_RXPARITY = 0x0004;
inline constexpr uint32_t CE_FRAME = 0x0008;
inline constexpr uint32_t CE_BREAK = 0x0010;

struct SerialStatus {
    uint32_t inQueue = 0;   // bytes waiting to be read
    uint32_t outQueue = 0;  // bytes of started writes not yet handed to the device
};
// The line errors since the last call (cleared), and the queue state; either
// pointer may be null.
bool ClearSerialErrors(SerialHandle port, uint32_t* errors, SerialStatus* status);

// The record of one overlapped operation. The caller sets `event` (or leaves it
// null and asks GetSerialOverlappedResult with wait = false); the layer fills the
// rest.
struct SerialOverlapped {
    SerialEvent* event = nullptr;
    std::atomic<uint32_t> status{0};       // 997 while pending, then 0 or the error
    std::atomic<uint32_t> transferred{0};  // bytes moved (reads and writes)
};

// Waits for an event of the mask; *mask gets the events that ended the wait (0
// when the mask was set meanwhile, or the wait was cancelled or failed). 87 (and
// *mask untouched) while another wait of the port is pending or the mask is 0.
bool WaitSerialEvent(SerialHandle port, uint32_t* mask, SerialOverlapped* overlapped);
// Reads up to `count` bytes following the read time-outs; *bytesRead (may be null)
// when the read completed at once or blocking.
bool ReadSerial(SerialHandle port, void* buffer, uint32_t count, uint32_t* bytesRead, SerialOverlapped* overlapped);
// Writes `count` bytes following the write time-outs; *bytesWritten (may be null)
// when the write completed at once or blocking, also on failure.
bool WriteSerial(SerialHandle port, const void* data, uint32_t count, uint32_t* bytesWritten,
                 SerialOverlapped* overlapped);

// The result of an overlapped operation: true when it completed successfully; false
// with 996 while it is pending (wait = false; with wait = true it waits on the
// record's event, which must be set then), else with the operation's error. The
// bytes moved are given in both cases.
bool GetSerialOverlappedResult(SerialOverlapped* overlapped, uint32_t* transferred, bool wait);

// Cancels the port's pending operation of the record, or all its pending
// operations when the record is null: they complete with 995 and their events are
// set. Fails with kErrSerialNothingPending when nothing was pending.
bool CancelSerialIo(SerialHandle port, SerialOverlapped* overlapped);

}  // namespace platform
