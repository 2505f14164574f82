// Serial ports on pseudo-terminal pairs: names, exclusive opens, raw bytes, event
// waits that data, the event character and another thread end, read time-outs that
// lose nothing, ordered writes, write time-outs, and the end of a device.
#include "platform/devices/serial.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/devices/serial_internal.h"
#include "platform/error.h"
#include "platform/pty_pair.h"
#include "platform/serial_waits.h"
#include "platform/settings.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using platform::SerialHandle;

// An open port on a fresh pair, closed at the end.
class SerialFixture : public ::testing::Test {
protected:
    // The pair points the setting COM<n> at its slave, so opening portName() opens the slave; if
    // either assertion fails the body is skipped and `port` stays invalid, which TearDown checks
    // for.
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        port = platform::OpenSerialPort(pty.portName());
        ASSERT_NE(port, platform::kInvalidSerialHandle) << platform::GetLastError();
    }
    // Tests that close the port themselves set `port` back to the invalid handle, or reopen it, so
    // that this close never hits a handle already closed.
    void TearDown() override
    {
        if (port != platform::kInvalidSerialHandle)
            platform::CloseSerialPort(port);
    }
    // Only the read fields are set; each call replaces all of the port's time-outs, so the write
    // fields take whatever a fresh SerialTimeouts holds.
    void SetTimeouts(uint32_t interval, uint32_t multiplier, uint32_t constant)
    {
        platform::SerialTimeouts t;
        t.readInterval = interval;
        t.readTotalMultiplier = multiplier;
        t.readTotalConstant = constant;
        ASSERT_TRUE(platform::SetSerialTimeouts(port, t));
    }
    // A synchronous read; the buffer is cut to the count the port reports, so a read that a
    // time-out ends early gives a shorter string rather than trailing zero bytes.
    std::string ReadNow(uint32_t count)
    {
        std::string buf(count, '\0');
        uint32_t got = 0;
        EXPECT_TRUE(platform::ReadSerial(port, buf.data(), count, &got, nullptr)) << platform::GetLastError();
        buf.resize(got);
        return buf;
    }

    kvtest::PtyPair pty;
    SerialHandle port = platform::kInvalidSerialHandle;
};

TEST(SerialNames, PortNumbers)
{
    struct Case {
        const char* name;
        uint32_t number;
        const char* why;
    };
    // A number of 0 means the name is not taken as a port.
    const Case cases[] = {
        {"COM1", 1, "plain name"},
        {"com9", 9, "any case"},
        {"\\\\.\\COM12", 12, "device form for numbers above 9"},
        {"\\\\.\\com255", 255, "highest port"},
        {"COM256", 0, "beyond the highest port"},
        {"COM0", 0, "ports count from 1"},
        {"COM01", 0, "no leading zero"},
        {"COM", 0, "no number"},
        {"COM1x", 0, "trailing characters"},
        {"LPT1", 0, "not a COM port"},
        {"\\\\?\\COM1", 0, "not the device prefix"},
        {"", 0, "empty"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::SerialPortNumber(c.name), c.number) << c.name << ": " << c.why;
}

TEST(SerialNames, DevicesComeFromTheSettingElseTheHostsSerialDevices)
{
    platform::UnsetSetting("COM3");
    // Without a setting, COM<n> maps to the host device numbered n-1: COM1 to /dev/ttyS0, COM12 to
    // /dev/ttyS11.
    EXPECT_EQ(platform::SerialDevicePath("COM1").value_or(""), "/dev/ttyS0");
    EXPECT_EQ(platform::SerialDevicePath("\\\\.\\COM12").value_or(""), "/dev/ttyS11");
    platform::SetSetting("COM3", "/dev/ttyUSB0");
    EXPECT_EQ(platform::SerialDevicePath("COM3").value_or(""), "/dev/ttyUSB0");
    platform::UnsetSetting("COM3");
    // A name that is no COM port yields no path and leaves file-not-found as the last error.
    EXPECT_FALSE(platform::SerialDevicePath("PRN").has_value());
    EXPECT_EQ(platform::GetLastError(), platform::kErrFileNotFound);
}

TEST(SerialOpen, MissingDevicesAndFilesThatAreNoPorts)
{
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "plain", "x");
    // A path that does not exist fails as file-not-found, while a plain file that exists fails as
    // invalid-function because it is no terminal.
    platform::SetSetting("COM40", dir / "missing");
    platform::SetSetting("COM41", dir / "plain");
    EXPECT_EQ(platform::OpenSerialPort("COM40"), platform::kInvalidSerialHandle);
    EXPECT_EQ(platform::GetLastError(), platform::kErrFileNotFound);
    EXPECT_EQ(platform::OpenSerialPort("COM41"), platform::kInvalidSerialHandle);
    EXPECT_EQ(platform::GetLastError(), platform::kErrInvalidFunction);
    EXPECT_EQ(platform::OpenSerialPort("NUL"), platform::kInvalidSerialHandle);
    EXPECT_EQ(platform::GetLastError(), platform::kErrFileNotFound);
    // EXPECT failures do not stop the test, so these unsets always run and later tests do not
    // inherit the two names.
    platform::UnsetSetting("COM40");
    platform::UnsetSetting("COM41");
}

TEST_F(SerialFixture, APortInUseCannotBeOpenedAgainUntilItIsClosed)
{
    // The fixture already holds the port, so a second open is refused with access-denied.
    EXPECT_EQ(platform::OpenSerialPort(pty.portName()), platform::kInvalidSerialHandle);
    EXPECT_EQ(platform::GetLastError(), platform::kErrAccessDenied);
    ASSERT_TRUE(platform::CloseSerialPort(port));
    // A second close of the same handle fails with invalid-handle; the reopened handle below is
    // closed again by TearDown.
    EXPECT_FALSE(platform::CloseSerialPort(port));
    EXPECT_EQ(platform::GetLastError(), platform::kErrInvalidHandle);
    port = platform::OpenSerialPort(pty.portName());
    EXPECT_NE(port, platform::kInvalidSerialHandle);
}

TEST_F(SerialFixture, EveryByteValuePassesRawBothWays)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(char(i));
    // CR, LF, XON, XOFF, the interrupt characters and 0xFF (the mark byte) among them.
    all += "\r\n\x11\x13\x03\x1a\xff\xff\x00\xff";
    // Interval and multiplier 0 with a constant of 5000 give a 5 s total limit, so the read ends
    // once every byte sent has arrived.
    SetTimeouts(0, 0, 5000);
    ASSERT_TRUE(pty.Send(all));
    EXPECT_EQ(ReadNow(uint32_t(all.size())), all);

    uint32_t written = 0;
    ASSERT_TRUE(platform::WriteSerial(port, all.data(), uint32_t(all.size()), &written, nullptr));
    EXPECT_EQ(written, all.size());
    // Receive waits up to its 5 s default for exactly that many bytes on the master side.
    EXPECT_EQ(pty.Receive(all.size()), all);
}

// The port's current state is the starting point, so only the fields set below differ from it.
TEST_F(SerialFixture, StatesAreReportedBackAndReachTheDevice)
{
    platform::SerialState s;
    ASSERT_TRUE(platform::GetSerialState(port, &s));
    s.baudRate = 19200;
    s.byteSize = 7;
    s.parity = platform::kEvenParity;
    s.parityCheck = true;
    s.stopBits = platform::kTwoStopBits;
    s.outxCtsFlow = true;
    s.rtsControl = platform::kRtsHandshake;
    s.outxDsrFlow = true;
    s.dtrControl = platform::kDtrHandshake;
    s.eventChar = '\r';
    ASSERT_TRUE(platform::SetSerialState(port, s));
    platform::SerialState back;
    ASSERT_TRUE(platform::GetSerialState(port, &back));
    EXPECT_EQ(back.baudRate, 19200u);
    EXPECT_EQ(back.byteSize, 7);
    EXPECT_EQ(back.parity, platform::kEvenParity);
    EXPECT_TRUE(back.outxDsrFlow);
    EXPECT_EQ(back.dtrControl, platform::kDtrHandshake);
    EXPECT_EQ(back.eventChar, '\r');
    // A pseudo-terminal keeps 8 bits without parity whatever it is told; the rest
    // reaches it.
    const termios t = pty.SlaveSettings();
    // The slave's termios are read through the pair's probe descriptor while the port holds the
    // slave.
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE(t.c_iflag & INPCK);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));

    // The earlier fields stay in `s`; only the software flow control and the CTS handshake change,
    // and the termios show IXON and IXOFF on and CRTSCTS off.
    s.outX = s.inX = true;
    s.outxCtsFlow = false;
    s.rtsControl = platform::kRtsEnable;
    ASSERT_TRUE(platform::SetSerialState(port, s));
    const termios x = pty.SlaveSettings();
    EXPECT_TRUE(x.c_iflag & IXON);
    EXPECT_TRUE(x.c_iflag & IXOFF);
    EXPECT_FALSE(x.c_cflag & CRTSCTS);
}

TEST_F(SerialFixture, SettingsTheHostCannotMakeChangeNothing)
{
    platform::SerialState good;
    ASSERT_TRUE(platform::GetSerialState(port, &good));
    struct Case {
        void (*change)(platform::SerialState&);
        const char* why;
    };
    const Case cases[] = {
        {[](platform::SerialState& s) { s.baudRate = 14400; }, "no such host speed"},
        {[](platform::SerialState& s) { s.byteSize = 9; }, "nine data bits"},
        {[](platform::SerialState& s) { s.parity = 5; }, "unknown parity"},
        {[](platform::SerialState& s) { s.stopBits = platform::kOne5StopBits; }, "1.5 stop bits with 8 data bits"},
        {[](platform::SerialState& s) {
             s.byteSize = 5;
             s.stopBits = platform::kTwoStopBits;
         },
         "2 stop bits with 5 data bits"},
    };
    for (const Case& c : cases) {
        // Each case starts from a copy of the good state, so exactly one refused setting is tested
        // at a time.
        platform::SerialState s = good;
        c.change(s);
        EXPECT_FALSE(platform::SetSerialState(port, s)) << c.why;
        EXPECT_EQ(platform::GetLastError(), platform::kErrInvalidParameter) << c.why;
        platform::SerialState back;
        ASSERT_TRUE(platform::GetSerialState(port, &back));
        // The read-back matches the good state, so a refused set leaves the earlier state in place
        // rather than applying part of it.
        EXPECT_EQ(back.baudRate, good.baudRate) << c.why;
        EXPECT_EQ(back.byteSize, good.byteSize) << c.why;
    }
}

TEST_F(SerialFixture, AWaitEndsOnDataOnTheEventCharacterAndOnAMaskChange)
{
    ASSERT_TRUE(platform::SetSerialEventMask(port, platform::EV_RXFLAG));
    platform::SerialState s;
    ASSERT_TRUE(platform::GetSerialState(port, &s));
    s.eventChar = '\n';
    ASSERT_TRUE(platform::SetSerialState(port, s));

    platform::SerialEvent done;
    platform::SerialOverlapped ov;
    ov.event = &done;
    // 0xDEAD makes any write to `mask` visible; the overlapped wait must return pending without
    // touching the result.
    uint32_t mask = 0xDEAD;
    EXPECT_FALSE(platform::WaitSerialEvent(port, &mask, &ov));
    ASSERT_EQ(platform::GetLastError(), platform::kErrIoPending);

    // Bytes without the event character do not end a wait for it.
    ASSERT_TRUE(pty.Send("abc"));
    // The 100 ms limit only shows that the wait is still pending; it is not a timing bound.
    EXPECT_EQ(done.Wait(100), platform::kWaitTimeout);
    ASSERT_TRUE(pty.Send("d\n"));
    ASSERT_EQ(done.Wait(5000), platform::kWaitObject0);
    EXPECT_TRUE(platform::GetSerialOverlappedResult(&ov, nullptr, false));
    EXPECT_EQ(mask, platform::EV_RXFLAG);

    // Character received, blocking.
    ASSERT_TRUE(platform::SetSerialEventMask(port, platform::EV_RXCHAR));
    // The 50 ms delay lets the blocking wait below start before the byte arrives.
    std::thread device([this] {
        std::this_thread::sleep_for(50ms);
        pty.Send("x");
    });
    ASSERT_TRUE(platform::WaitSerialEvent(port, &mask, nullptr));
    device.join();
    EXPECT_EQ(mask, platform::EV_RXCHAR);

    // Another thread changes the mask: the wait ends with 0.
    EXPECT_FALSE(platform::WaitSerialEvent(port, &mask, &ov));
    std::thread other([this] {
        std::this_thread::sleep_for(50ms);
        // Setting a new mask while a wait is pending ends that wait with a mask of 0.
        platform::SetSerialEventMask(port, platform::EV_RXCHAR | platform::EV_ERR);
    });
    ASSERT_EQ(done.Wait(5000), platform::kWaitObject0);
    other.join();
    EXPECT_TRUE(platform::GetSerialOverlappedResult(&ov, nullptr, false));
    EXPECT_EQ(mask, 0u);
}

TEST_F(SerialFixture, EventsWithoutAPendingWaitAreKeptForTheNextOne)
{
    ASSERT_TRUE(platform::SetSerialEventMask(port, platform::EV_RXCHAR));
    ASSERT_TRUE(pty.Send("early"));
    // The wait starts only after the bytes are in the port's input queue, so the receive event
    // happened while no wait was pending and must be kept for this wait, which returns at once.
    ASSERT_TRUE(kvtest::AwaitSerialInput(port, 5));
    uint32_t mask = 0;
    ASSERT_TRUE(platform::WaitSerialEvent(port, &mask, nullptr));
    EXPECT_EQ(mask, platform::EV_RXCHAR);

    // A second wait while one is pending is refused and leaves the pending one's
    // mask alone, even when it names the same mask; a wait without a mask too.
    platform::SerialEvent done;
    platform::SerialOverlapped ov;
    ov.event = &done;
    // The kept event was taken by the wait above, so this one stays pending.
    EXPECT_FALSE(platform::WaitSerialEvent(port, &mask, &ov));
    EXPECT_EQ(platform::GetLastError(), platform::kErrIoPending);
    platform::SerialOverlapped ov2;
    // ov2 has no event, and a second wait while one is pending is refused with invalid-parameter
    // either way.
    EXPECT_FALSE(platform::WaitSerialEvent(port, &mask, &ov2));
    EXPECT_EQ(platform::GetLastError(), platform::kErrInvalidParameter);
    EXPECT_EQ(mask, platform::EV_RXCHAR);  // still what the first wait reported
    ASSERT_TRUE(pty.Send("x"));
    ASSERT_EQ(done.Wait(5000), platform::kWaitObject0);
    EXPECT_EQ(mask, platform::EV_RXCHAR);

    EXPECT_FALSE(platform::WaitSerialEvent(port, &mask, &ov));
    // The cancelled wait reports operation-aborted even when its result is awaited with wait set
    // to true.
    ASSERT_TRUE(platform::CancelSerialIo(port, &ov));
    EXPECT_FALSE(platform::GetSerialOverlappedResult(&ov, nullptr, true));
    EXPECT_EQ(platform::GetLastError(), platform::kErrOperationAborted);
    // With a mask of 0 there is nothing to wait for, so a wait is refused at once.
    ASSERT_TRUE(platform::SetSerialEventMask(port, 0));
    EXPECT_FALSE(platform::WaitSerialEvent(port, &mask, nullptr));
    EXPECT_EQ(platform::GetLastError(), platform::kErrInvalidParameter);
}

TEST_F(SerialFixture, ReadTimeoutsFollowTheWindowsRules)
{
    struct Case {
        uint32_t interval, multiplier, constant;
        const char* sent;
        uint32_t asked;
        const char* want;
        const char* why;
    };
    // Worked case: interval 0, multiplier 10, constant 40 asking 5 bytes gives a total limit of
    // 10*5+40 = 90 ms, so the read returns the 3 bytes sent once that limit passes.
    const Case cases[] = {
        {platform::kMaxTimeout, 0, 0, "", 4, "", "at once, nothing there"},
        {platform::kMaxTimeout, 0, 0, "ab", 4, "ab", "at once with what is there"},
        {platform::kMaxTimeout, platform::kMaxTimeout, 80, "", 4, "", "first byte mode, nothing within the constant"},
        {platform::kMaxTimeout, platform::kMaxTimeout, 5000, "xy", 4, "xy", "first byte mode returns with the bytes"},
        {0, 10, 40, "abc", 5, "abc", "total time-out: what came"},
        {30, 0, 0, "abc", 8, "abc", "interval gap after the first byte"},
        {0, 0, 0, "abcdefgh", 4, "abcd", "no time-outs: all that was asked"},
    };
    for (const Case& c : cases) {
        SetTimeouts(c.interval, c.multiplier, c.constant);
        ASSERT_TRUE(pty.Send(c.sent));
        // Waiting until the bytes are in the input queue keeps the read from racing the device; a
        // count of 0 returns at once.
        ASSERT_TRUE(kvtest::AwaitSerialInput(port, uint32_t(std::string_view(c.sent).size()))) << c.why;
        EXPECT_EQ(ReadNow(c.asked), c.want) << c.why;
        // MAXTIMEOUT with 0 and 0 makes the read return at once with what is queued, so up to 64
        // leftover bytes are drained and the next case starts with an empty queue.
        SetTimeouts(platform::kMaxTimeout, 0, 0);
        ReadNow(64);  // the rest
    }
}

TEST_F(SerialFixture, ACancelledReadTakesNothingFromTheQueue)
{
    // With all time-outs 0 the 10-byte read waits for all 10 bytes, so the 5 sent below leave it
    // pending.
    SetTimeouts(0, 0, 0);  // wait for all bytes
    platform::SerialEvent done;
    platform::SerialOverlapped ov;
    ov.event = &done;
    char buf[10] = {};
    EXPECT_FALSE(platform::ReadSerial(port, buf, sizeof buf, nullptr, &ov));
    ASSERT_EQ(platform::GetLastError(), platform::kErrIoPending);
    ASSERT_TRUE(pty.Send("12345"));
    EXPECT_EQ(done.Wait(150), platform::kWaitTimeout);
    uint32_t got = 99;
    // Without waiting, a read that is still pending gives io-incomplete.
    EXPECT_FALSE(platform::GetSerialOverlappedResult(&ov, &got, false));
    EXPECT_EQ(platform::GetLastError(), platform::kErrIoIncomplete);
    ASSERT_TRUE(platform::CancelSerialIo(port, &ov));
    EXPECT_FALSE(platform::GetSerialOverlappedResult(&ov, &got, false));
    EXPECT_EQ(platform::GetLastError(), platform::kErrOperationAborted);
    // The aborted read reports 0 bytes, not the 5 that arrived.
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(platform::CancelSerialIo(port, &ov));
    EXPECT_EQ(platform::GetLastError(), platform::kErrSerialNothingPending);

    platform::SerialStatus st;
    ASSERT_TRUE(platform::ClearSerialErrors(port, nullptr, &st));
    // The 5 bytes are still in the input queue, so cancelling handed none of them to the aborted
    // read; ReadNow asks exactly 5, so it does not block.
    EXPECT_EQ(st.inQueue, 5u);
    EXPECT_EQ(ReadNow(5), "12345");
}

TEST_F(SerialFixture, WritesOfTwoThreadsNeverMix)
{
    const std::string a(3000, 'a'), b(3000, 'b');
    std::string got;
    // The reader runs alongside the writers so the device side keeps draining; it expects all 6
    // blocks of 3000 bytes within 10 s.
    std::thread reader([&] { got = pty.Receive(6 * 3000, 10s); });
    auto writer = [this](const std::string& block) {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(platform::WriteSerial(port, block.data(), uint32_t(block.size()), nullptr, nullptr));
    };
    std::thread ta(writer, a), tb(writer, b);
    ta.join();
    tb.join();
    reader.join();
    ASSERT_EQ(got.size(), 6u * 3000);
    // Every 3000-byte slice must be all 'a' or all 'b', so each WriteSerial call reaches the
    // device whole before another thread's call starts.
    for (size_t i = 0; i < got.size(); i += 3000)
        EXPECT_EQ(got.substr(i, 3000) == a || got.substr(i, 3000) == b, true) << "block at " << i << " is mixed";
}

TEST_F(SerialFixture, AStalledWriteEndsAtItsTimeoutTellingWhatWent)
{
    platform::SerialTimeouts t;
    // Only the write total constant is set, a 150 ms limit for the whole call.
    t.writeTotalConstant = 150;
    ASSERT_TRUE(platform::SetSerialTimeouts(port, t));
    // Nobody reads the master side: the device's buffer fills up and stays full.
    const std::string block(1 << 20, 'z');
    uint32_t written = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::WriteSerial(port, block.data(), uint32_t(block.size()), &written, nullptr));
    EXPECT_EQ(platform::GetLastError(), platform::kErrTimeout);
    // The 5 s bound only proves that the write did not hang; the count shows that part of the
    // megabyte went before the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, block.size());
}

TEST_F(SerialFixture, ClosingEndsPendingOperations)
{
    ASSERT_TRUE(platform::SetSerialEventMask(port, platform::EV_RXCHAR));
    uint32_t mask = 7;
    bool ok = true;
    uint32_t error = 0;
    std::thread waiter([&] {
        do {  // 87: refused while the probe below held the port's one wait
            ok = platform::WaitSerialEvent(port, &mask, nullptr);
            error = platform::GetLastError();
        } while (!ok && error == platform::kErrInvalidParameter);
    });
    // The waiter's wait is pending before the close, so the close has an operation to end.
    EXPECT_TRUE(kvtest::AwaitPendingSerialWait(port));
    EXPECT_TRUE(platform::CloseSerialPort(port));
    waiter.join();
    // The handle is closed already; clearing it keeps TearDown from closing it again.
    port = platform::kInvalidSerialHandle;
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, platform::kErrOperationAborted);
    // An aborted wait reports a mask of 0.
    EXPECT_EQ(mask, 0u);
}

TEST_F(SerialFixture, ADeviceThatGoesAwayEndsWaitsAndKeepsWhatArrived)
{
    ASSERT_TRUE(platform::SetSerialEventMask(port, platform::EV_RXCHAR));
    ASSERT_TRUE(pty.Send("last"));
    ASSERT_TRUE(kvtest::AwaitSerialInput(port, 4));
    uint32_t mask = 0;
    // The kept receive event makes this wait return at once before the device goes away.
    ASSERT_TRUE(platform::WaitSerialEvent(port, &mask, nullptr));
    pty.CloseMaster();
    // Gives the port time to notice the closed master before the next wait.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(platform::WaitSerialEvent(port, &mask, nullptr));
    EXPECT_EQ(platform::GetLastError(), platform::kErrNotReady);
    SetTimeouts(0, 0, 0);
    // Although no time-outs means waiting for all 10 bytes, the read returns the 4 bytes that
    // arrived before the device went away, and only the read after them fails with not-ready.
    EXPECT_EQ(ReadNow(10), "last");
    char c = 0;
    EXPECT_FALSE(platform::ReadSerial(port, &c, 1, nullptr, nullptr));
    EXPECT_EQ(platform::GetLastError(), platform::kErrNotReady);
}

TEST(SerialMarks, BreaksErrorsAndFFBytesAreDecodedAcrossReads)
{
    using platform::serial_detail::MarkDecoder;
    struct Case {
        std::vector<uint8_t> in;
        std::string bytes;  // data bytes out, in order
        int breaks, errors;
        const char* why;
    };
    const Case cases[] = {
        {{'a', 'b'}, "ab", 0, 0, "plain bytes"},
        {{0xFF, 0xFF}, "\xff", 0, 0, "a doubled FF is one data byte"},
        {{0xFF, 0x00, 0x00}, "", 1, 0, "a break"},
        {{0xFF, 0x00, 'q'}, "q", 0, 1, "a byte with a framing or parity error"},
        {{0xFF, 0x00, 0xFF}, "\xff", 0, 1, "an FF with an error"},
        {{0xFF, 'z'},
         "\xff"
         "z",
         0,
         0,
         "a lone FF is data"},
        {{'1', 0xFF, 0xFF, 0xFF, 0x00, 0x00, '2'},
         "1\xff"
         "2",
         1,
         0,
         "mixed"},
    };
    for (const Case& c : cases) {
        // Byte by byte, so that every mark is split between two reads.
        MarkDecoder d;
        std::string out;
        int breaks = 0, errors = 0;
        // The data bytes of each output are appended whatever its kind, so an error byte's value
        // still shows in `out`, as 'q' does in its case.
        for (uint8_t b : c.in) {
            const MarkDecoder::Output o = d.Put(b);
            // The bools add 0 or 1, counting one break or error for each output of that kind.
            breaks += o.kind == MarkDecoder::Kind::kBreak;
            errors += o.kind == MarkDecoder::Kind::kErrorByte;
            out.append(reinterpret_cast<const char*>(o.bytes), o.count);
        }
        EXPECT_EQ(out, c.bytes) << c.why;
        EXPECT_EQ(breaks, c.breaks) << c.why;
        EXPECT_EQ(errors, c.errors) << c.why;
    }
}

TEST(SerialHandles, ClosedOrUnknownHandlesFailWithInvalidHandle)
{
    uint32_t mask = 0;
    // An arbitrary number used as a handle; wait, read and state queries each fail with
    // invalid-handle.
    EXPECT_FALSE(platform::WaitSerialEvent(12345678, &mask, nullptr));
    EXPECT_EQ(platform::GetLastError(), platform::kErrInvalidHandle);
    char c = 0;
    EXPECT_FALSE(platform::ReadSerial(12345678, &c, 1, nullptr, nullptr));
    EXPECT_EQ(platform::GetLastError(), platform::kErrInvalidHandle);
    platform::SerialState s;
    EXPECT_FALSE(platform::GetSerialState(12345678, &s));
    EXPECT_EQ(platform::GetLastError(), platform::kErrInvalidHandle);
}

}  // namespace
