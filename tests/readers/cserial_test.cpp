// CSerial on pseudo-terminal pairs: port names, a second Open, the blocking and
// overlapped forms and their results, time-outs that lose nothing, event waits that
// data, the event character and another thread end, raw bytes, and the guard that
// keeps a poll and a command apart.
#include "readers/serial/cserial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/pty_pair.h"
#include "platform/serial_waits.h"

namespace {

using namespace std::chrono_literals;
using platform::kInfinite;

// Port 9 still uses the plain name form, as the first test shows.
constexpr uint32_t kPort = 9;

class CSerialFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        // The final true opens the port in the overlapped form. The blocking test opens it with
        // false.
        ASSERT_EQ(serial.Open(kPort, 0, 0, true), 0u);
    }
    // A read with the default time-outs returns at once (see OpenSetsTheEventMask...). Callers set
    // kReadWaitForAll first when they expect data to arrive.
    std::string ReadAll(uint32_t count, uint32_t timeoutMs = 2000)
    {
        std::string buf(count, '\0');
        uint32_t got = 0;
        EXPECT_EQ(serial.Read(false, buf.data(), count, &got, nullptr, timeoutMs), 0u);
        buf.resize(got);
        return buf;
    }
    // True once a foreground operation of another thread holds polling off.
    bool AwaitPollOff()
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (serial.PollEnabled()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Declared before serial, so the port exists when SetUp opens it, and it is destroyed only
    // after serial.
    kvtest::PtyPair pty{int(kPort)};
    CSerial serial;
};

TEST(CSerialOpen, PortNumbersAbove9UseTheDeviceForm)
{
    EXPECT_EQ(CSerial::DeviceName(9), "COM9");
    EXPECT_EQ(CSerial::DeviceName(12), "\\\\.\\COM12");
    EXPECT_EQ(CSerial::DeviceName(1), "COM1");
    // Both name forms are opened on real pseudo-terminals, and one byte is read through each.
    for (uint32_t port : {9u, 12u}) {
        kvtest::PtyPair pty{int(port)};
        ASSERT_TRUE(pty.ok());
        CSerial serial;
        EXPECT_EQ(serial.Open(port, 0, 0, true), 0u) << port;
        EXPECT_TRUE(serial.IsOpen());
        ASSERT_TRUE(pty.Send("x"));
        char c = 0;
        uint32_t got = 0;
        EXPECT_EQ(serial.SetReadTimeouts(false, CSerial::kReadWaitForAll), 0u);
        EXPECT_EQ(serial.Read(false, &c, 1, &got, nullptr, 2000), 0u);
        EXPECT_EQ(c, 'x');
    }
}

TEST(CSerialOpen, AMissingPortGivesTheSystemsError)
{
    // The setting points COM77 at a path that does not exist, so Open fails with the system's
    // not-found error and stores it in LastError.
    platform::SetSetting("COM77", "/nonexistent/tty");
    CSerial serial;
    EXPECT_EQ(serial.Open(77, 0, 0, true), platform::kErrFileNotFound);
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_EQ(serial.LastError(), platform::kErrFileNotFound);
    platform::UnsetSetting("COM77");
}

TEST_F(CSerialFixture, ASecondOpenGives1247AndLeavesThePortAsItWas)
{
    const platform::SerialHandle before = serial.PortHandle();
    // A second Open on the same object is refused. The handle is unchanged, and the port still
    // reads.
    EXPECT_EQ(serial.Open(kPort, 0, 0, false), CSerial::kErrAlreadyInitialized);
    EXPECT_EQ(serial.LastError(), CSerial::kErrAlreadyInitialized);
    EXPECT_EQ(serial.PortHandle(), before);
    ASSERT_TRUE(pty.Send("ok"));
    EXPECT_EQ(serial.SetReadTimeouts(false, CSerial::kReadWaitForAll), 0u);
    EXPECT_EQ(ReadAll(2), "ok");
    // Another object cannot have the port while this one holds it.
    CSerial other;
    // The port is held exclusively, so another object cannot open it.
    EXPECT_EQ(other.Open(kPort, 0, 0, true), platform::kErrAccessDenied);
}

TEST_F(CSerialFixture, OpenSetsTheEventMaskAndReadsThatReturnAtOnce)
{
    EXPECT_EQ(serial.GetEventMask(false), platform::EV_RXCHAR | platform::EV_BREAK | platform::EV_ERR);
    char buf[8];
    uint32_t got = 99;
    // Even with a 5000 ms limit, the read returns at once with 0 bytes, and got is overwritten
    // from 99 to 0.
    EXPECT_EQ(serial.Read(false, buf, sizeof buf, &got, nullptr, 5000), 0u);
    EXPECT_EQ(got, 0u);
}

TEST_F(CSerialFixture, AClosedPortGivesInvalidHandle)
{
    EXPECT_EQ(serial.Close(), 0u);
    // A second Close still answers 0.
    EXPECT_EQ(serial.Close(), 0u);  // nothing happens the second time
    char c = 0;
    EXPECT_EQ(serial.Read(false, &c, 1, nullptr, nullptr, 10), platform::kErrInvalidHandle);
    EXPECT_EQ(serial.Write(false, "x", 1, "t", 0, nullptr, nullptr, 10), platform::kErrInvalidHandle);
    EXPECT_EQ(serial.WaitEvent(false, nullptr, 10), platform::kErrInvalidHandle);
    EXPECT_EQ(serial.Setup(false, 9600, 8, 0, 0), platform::kErrInvalidHandle);
    // Closed-port getters answer with sentinels: -1 for the baud rate, 255 for handshaking and 0
    // for the event mask. The getter also sets LastError.
    EXPECT_EQ(serial.GetBaudrate(false), -1);
    EXPECT_EQ(serial.LastError(), platform::kErrInvalidHandle);
    EXPECT_EQ(serial.GetHandshaking(false), 255);
    EXPECT_EQ(serial.GetEventMask(false), 0u);
}

TEST(CSerialBlocking, ABlockingPortTakesOnlyCallsWithoutRecordAndWithoutTimeout)
{
    kvtest::PtyPair pty{int(kPort)};
    ASSERT_TRUE(pty.ok());
    CSerial serial;
    ASSERT_EQ(serial.Open(kPort, 0, 0, false), 0u);
    char c = 0;
    platform::SerialOverlapped ov;
    // A blocking port refuses any call with a finite time-out or an overlapped record, with
    // kErrInvalidFunction. Only null records with kInfinite are accepted.
    EXPECT_EQ(serial.Read(false, &c, 1, nullptr, nullptr, 100), platform::kErrInvalidFunction);
    EXPECT_EQ(serial.Read(false, &c, 1, nullptr, &ov, kInfinite), platform::kErrInvalidFunction);
    EXPECT_EQ(serial.WaitEvent(false, nullptr, 100), platform::kErrInvalidFunction);
    EXPECT_EQ(serial.Write(false, "a", 1, "t", 0, nullptr, nullptr, 100), platform::kErrInvalidFunction);

    uint32_t n = 0;
    EXPECT_EQ(serial.Write(false, "abc", 3, "t", 7, &n, nullptr, kInfinite), 0u);
    EXPECT_EQ(n, 3u);
    // The command kind passed to Write is kept as LastCommandKind.
    EXPECT_EQ(serial.LastCommandKind(), 7u);
    EXPECT_EQ(pty.Receive(3), "abc");
    ASSERT_TRUE(pty.Send("z"));
    EXPECT_EQ(serial.WaitEvent(false, nullptr, kInfinite), 0u);
    EXPECT_EQ(serial.TakeEvents(), platform::EV_RXCHAR);
    EXPECT_EQ(serial.Read(false, &c, 1, &n, nullptr, kInfinite), 0u);
    EXPECT_EQ(c, 'z');

    // A blocking write that the device does not take ends at the port's write
    // time-out.
    platform::SerialTimeouts t;
    // The write time-out is set on the port directly: a constant of 100 ms with no per-byte part.
    // The 1 MiB write cannot fit the pseudo-terminal's buffer, so it stops partway.
    ASSERT_TRUE(platform::GetSerialTimeouts(serial.PortHandle(), &t));
    t.writeTotalMultiplier = 0;
    t.writeTotalConstant = 100;
    ASSERT_TRUE(platform::SetSerialTimeouts(serial.PortHandle(), t));
    const std::string big(1 << 20, 'q');
    EXPECT_EQ(serial.Write(false, big.data(), uint32_t(big.size()), "big", 0, &n, nullptr, kInfinite),
              platform::kErrTimeout);
    EXPECT_LT(n, big.size());
}

TEST_F(CSerialFixture, TimeoutsGive1460AndLoseNothing)
{
    ASSERT_EQ(serial.SetReadTimeouts(false, CSerial::kReadWaitForAll), 0u);
    ASSERT_TRUE(pty.Send("12345"));
    char buf[10] = {};
    uint32_t got = 77;
    // Ten bytes are asked for but only five are there. The call times out and reports 0 bytes, yet
    // the five stay queued and come back ahead of the next five.
    EXPECT_EQ(serial.Read(false, buf, 10, &got, nullptr, 100), platform::kErrTimeout);
    EXPECT_EQ(serial.LastError(), platform::kErrTimeout);
    EXPECT_EQ(got, 0u);
    ASSERT_TRUE(pty.Send("67890"));
    EXPECT_EQ(ReadAll(10), "1234567890");

    // A wait that nothing ends.
    EXPECT_EQ(serial.SetEventMask(false, platform::EV_RXFLAG), 0u);
    EXPECT_EQ(serial.WaitEvent(false, nullptr, 100), platform::kErrTimeout);

    // A write that does not go out in time: the device's buffer stays full.
    const std::string big(1 << 20, 'w');
    uint32_t written = 0;
    EXPECT_EQ(serial.Write(false, big.data(), uint32_t(big.size()), "big", 0, &written, nullptr, 150),
              platform::kErrTimeout);
    // A timed-out write still reports how many bytes went out before the limit.
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
}

TEST_F(CSerialFixture, WaitEventWakesOnDataOnTheEventCharacterAndOnAMaskChange)
{
    // Data.
    std::thread device([this] {
        // The delay lets WaitEvent be pending before the byte arrives.
        std::this_thread::sleep_for(30ms);
        pty.Send("a");
    });
    EXPECT_EQ(serial.WaitEvent(false, nullptr, 5000), 0u);
    device.join();
    EXPECT_EQ(serial.TakeEvents(), platform::EV_RXCHAR);
    // TakeEvents clears what it returns.
    EXPECT_EQ(serial.TakeEvents(), 0u);  // taken
    ReadAll(1);

    // The event character, with the mask widened by SetEventChar.
    ASSERT_EQ(serial.SetEventMask(false, 0), 0u);
    // Passing true adds EV_RXFLAG to a mask that was empty.
    ASSERT_EQ(serial.SetEventChar(false, '\r', true), 0u);
    EXPECT_EQ(serial.GetEventChar(false), '\r');
    EXPECT_EQ(serial.GetEventMask(false), platform::EV_RXFLAG);
    platform::SerialEvent done;
    platform::SerialOverlapped ov;
    ov.event = &done;
    EXPECT_EQ(serial.WaitEvent(false, &ov, 0), 0u);  // pending: 0 at once
    ASSERT_TRUE(pty.Send("no end yet"));
    // Text without the event character does not complete the wait.
    EXPECT_EQ(done.Wait(100), platform::kWaitTimeout);
    ASSERT_TRUE(pty.Send("\r"));
    ASSERT_EQ(done.Wait(5000), platform::kWaitObject0);
    EXPECT_EQ(serial.TakeEvents(), platform::EV_RXFLAG);

    // A mask change from another thread ends the wait of this one.
    std::atomic<uint32_t> result{99};
    std::thread waiter([&] {
        uint32_t r;
        do  // 87: refused while the probe below held the port's one wait
            r = serial.WaitEvent(true, nullptr, kInfinite);
        while (r == platform::kErrInvalidParameter);
        result = r;
    });
    // Waiting until the port shows a pending wait makes sure the mask change, not data, is what
    // ends it. result is still 99 up to that point.
    EXPECT_TRUE(kvtest::AwaitPendingSerialWait(serial.PortHandle()));
    EXPECT_EQ(result.load(), 99u);
    EXPECT_EQ(serial.SetEventMask(true, platform::EV_RXCHAR), 0u);
    waiter.join();
    EXPECT_EQ(result.load(), 0u);
    // A wait ended by a mask change succeeds with no events to take.
    EXPECT_EQ(serial.TakeEvents(), 0u);
}

TEST_F(CSerialFixture, ControlBytesPassRaw)
{
    const std::string bytes = "\r\n\x11\x13\r\r\n\n\x11\x00\x1a\x7f\xff";
    const std::string all(bytes.data(), 13);
    uint32_t n = 0;
    // Every byte must pass both ways unchanged, with no translation of line endings or
    // flow-control characters.
    ASSERT_EQ(serial.Write(false, all.data(), uint32_t(all.size()), "raw", 0, &n, nullptr, 2000), 0u);
    EXPECT_EQ(n, all.size());
    EXPECT_EQ(pty.Receive(all.size()), all);
    ASSERT_TRUE(pty.Send(all));
    ASSERT_EQ(serial.SetReadTimeouts(false, CSerial::kReadWaitForAll), 0u);
    EXPECT_EQ(ReadAll(uint32_t(all.size())), all);
}

TEST_F(CSerialFixture, LineSettingsAndTheirGetters)
{
    // The arguments are baud rate, data bits, parity and stop bits. Each getter reads back what
    // was set.
    ASSERT_EQ(serial.Setup(false, 19200, 7, 2, 2), 0u);
    EXPECT_EQ(serial.GetBaudrate(false), 19200);
    EXPECT_EQ(serial.GetDataBits(false), 7);
    EXPECT_EQ(serial.GetParity(false), 2);
    EXPECT_EQ(serial.GetStopBits(false), 2);
    // 14400 is rejected, and the earlier rate of 19200 stays.
    EXPECT_EQ(serial.Setup(false, 14400, 8, 0, 0), platform::kErrInvalidParameter);
    EXPECT_EQ(serial.GetBaudrate(false), 19200);

    // Parity set while its check is off reads as 0.
    platform::SerialState s;
    ASSERT_TRUE(platform::GetSerialState(serial.PortHandle(), &s));
    s.parity = platform::kOddParity;
    s.parityCheck = false;
    ASSERT_TRUE(platform::SetSerialState(serial.PortHandle(), s));
    EXPECT_EQ(serial.GetParity(false), 0);
}

TEST_F(CSerialFixture, HandshakingKinds)
{
    struct Case {
        uint8_t kind;
        uint32_t result;
        uint8_t readBack;
        const char* why;
    };
    // The unknown kind 3 reads back 0 only because the case before it left handshaking off, which
    // is how "changes nothing" is seen.
    const Case cases[] = {
        {CSerial::kHandshakeHardware, 0, 1, "DTR and RTS handshaking"},
        {CSerial::kHandshakeSoftware, 0, 2, "XON/XOFF both ways"},
        {CSerial::kHandshakeOff, 0, 0, "off"},
        {3, CSerial::kErrInvalidArgument, 0, "unknown kind changes nothing"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serial.SetHandshaking(false, c.kind), c.result) << c.why;
        EXPECT_EQ(serial.GetHandshaking(false), c.readBack) << c.why;
    }
    // DSR sensitivity is left as it is.
    platform::SerialState s;
    ASSERT_TRUE(platform::GetSerialState(serial.PortHandle(), &s));
    s.dsrSensitivity = true;
    ASSERT_TRUE(platform::SetSerialState(serial.PortHandle(), s));
    ASSERT_EQ(serial.SetHandshaking(false, CSerial::kHandshakeHardware), 0u);
    ASSERT_TRUE(platform::GetSerialState(serial.PortHandle(), &s));
    EXPECT_TRUE(s.dsrSensitivity);
    EXPECT_TRUE(s.outxCtsFlow);
    EXPECT_TRUE(s.outxDsrFlow);
    EXPECT_FALSE(s.outX || s.inX);
    // Read time-out mode 2 is rejected as an invalid argument.
    EXPECT_EQ(serial.SetReadTimeouts(false, 2), CSerial::kErrInvalidArgument);
}

TEST_F(CSerialFixture, AForegroundOperationWaitsForARunningPollAndStopsNewOnes)
{
    // TryBeginPoll claims the single poll slot.
    ASSERT_TRUE(serial.TryBeginPoll());
    EXPECT_TRUE(serial.PollBusy());
    std::atomic<bool> finished{false};
    // The command's Write must wait while the poll runs, and it turns polling off while it waits.
    std::thread command([&] {
        serial.Write(false, "CMD", 3, "command", 0, nullptr, nullptr, 2000);
        finished = true;
    });
    // While the poll is being sent, the command waits, and polling is off while it does.
    EXPECT_TRUE(AwaitPollOff());
    EXPECT_FALSE(finished.load());
    // The poll's own write, with the first argument true, goes out while the command still waits.
    EXPECT_EQ(serial.Write(true, "POLL", 4, "poll", 0, nullptr, nullptr, 2000), 0u);
    serial.EndPoll();
    command.join();
    // The poll's bytes arrive before the command's, so the command waited for EndPoll.
    EXPECT_EQ(pty.Receive(7), "POLLCMD");
    // Polling is enabled again once the command has finished.
    EXPECT_TRUE(serial.PollEnabled());

    // While a foreground operation runs, no poll begins.
    ASSERT_EQ(serial.SetReadTimeouts(false, CSerial::kReadWaitForAll), 0u);
    std::atomic<uint32_t> readResult{99};
    std::thread reader([&] {
        char buf[3];
        readResult = serial.Read(false, buf, 3, nullptr, nullptr, 5000);
    });
    // A read that is waiting for its three bytes holds polling off, so no poll can begin until
    // data ends it.
    EXPECT_TRUE(AwaitPollOff());  // the read began
    EXPECT_FALSE(serial.TryBeginPoll());
    ASSERT_TRUE(pty.Send("end"));
    reader.join();
    EXPECT_EQ(readResult.load(), 0u);

    // Disabled polling stays off until it is enabled again.
    serial.SetPollEnabled(false);
    EXPECT_FALSE(serial.TryBeginPoll());
    serial.SetPollEnabled(true);
    EXPECT_TRUE(serial.TryBeginPoll());
    // A second poll cannot begin while one is running.
    EXPECT_FALSE(serial.TryBeginPoll());  // one at a time
    serial.EndPoll();
}

}  // namespace
