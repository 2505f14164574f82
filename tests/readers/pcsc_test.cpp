// The PC/SC family against a fake smart-card layer: one event per card
// presentation, 4- and 7-byte identifiers, the status word checked, the reader
// chosen, failures that are retried without a busy loop, and a stop that ends a
// pending wait before the context is released.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/devices/smartcard.h"
#include "reader_fixture.h"
#include "readers/rfid/rfidserver.h"

using readers::CardRecord;

namespace {

using namespace std::chrono_literals;
using reader_test::PumpFor;
using reader_test::PumpUntil;

// A reader whose card the test lays on and takes away.
class FakeCards : public platform::SmartCardApi {
public:
    // Without SetReaderName the first name is watched, as 651 checks.
    std::vector<std::string> readers = {"Fake Reader 0", "Fake Reader 1"};
    // Set before StartReaderThread to make context creation fail, as in 741.
    uint32_t establishResult = platform::kScardSuccess;
    // While set, GetStatusChange returns it at once without waiting.
    uint32_t statusError = platform::kScardSuccess;

    // Bumping changes_ gives a new state word even if a card was already present, so a waiting
    // GetStatusChange wakes for every Present.
    void Present(std::vector<uint8_t> answer)
    {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
        state_ = platform::kScardStatePresent;
        ++changes_;
        changed_.notify_all();
    }
    void Remove()
    {
        std::lock_guard lock(mutex_);
        state_ = platform::kScardStateEmpty;
        ++changes_;
        changed_.notify_all();
    }
    // Notifies so that a wait already pending returns with the new error too.
    void SetStatusError(uint32_t error)
    {
        std::lock_guard lock(mutex_);
        statusError = error;
        changed_.notify_all();
    }
    // Counts GetStatusChange calls blocked right now; tests use it to stop or destroy the reader
    // mid-wait.
    int Waiting() const
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    int Transmits() const
    {
        std::lock_guard lock(mutex_);
        return transmits_;
    }
    int StatusCalls() const
    {
        std::lock_guard lock(mutex_);
        return statusCalls_;
    }
    std::string Watched() const
    {
        std::lock_guard lock(mutex_);
        return watched_;
    }
    int Connected() const
    {
        std::lock_guard lock(mutex_);
        return connected_;
    }
    // Set if ReleaseContext ran while any wait was still pending; 728 expects it to stay false.
    bool releasedWhileWaiting = false;
    bool released = false;

    // A context of 77 only on success; ReleaseContext checks that this same value comes back.
    uint32_t EstablishContext(uint32_t, platform::ScardContext* c) override
    {
        *c = establishResult == platform::kScardSuccess ? 77 : 0;
        return establishResult;
    }
    uint32_t ReleaseContext(platform::ScardContext c) override
    {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(c, 77);
        releasedWhileWaiting = releasedWhileWaiting || waiting_ > 0;
        released = true;
        return platform::kScardSuccess;
    }
    uint32_t ListReaders(platform::ScardContext, std::vector<std::string>* r) override
    {
        *r = readers;
        // An empty list also reports no readers, which StartReaderThread passes back in 746.
        return readers.empty() ? platform::kScardENoReadersAvailable : platform::kScardSuccess;
    }
    uint32_t GetStatusChange(platform::ScardContext, uint32_t timeoutMs, platform::ScardReaderState* states,
                             size_t count) override
    {
        EXPECT_EQ(count, 1u);
        std::unique_lock lock(mutex_);
        ++statusCalls_;
        // Records which reader was asked for, so Connect can check that the card is opened on the
        // watched reader.
        watched_ = states[0].reader;
        if (statusError != platform::kScardSuccess)
            return statusError;
        // The caller's known word must equal Word() or the wait returns at once as a change; the
        // word it gets back includes kScardStateChanged.
        const uint32_t known = states[0].currentState;
        auto differs = [&] { return cancelled_ || Word() != known || statusError != platform::kScardSuccess; };
        ++waiting_;
        // kScardInfinite waits with no time limit; any other value is a timeout in milliseconds.
        if (timeoutMs == platform::kScardInfinite)
            changed_.wait(lock, differs);
        else
            changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), differs);
        --waiting_;
        // A cancel is consumed by the one wait it ends, so the next wait blocks normally.
        if (cancelled_) {
            cancelled_ = false;
            return platform::kScardECancelled;
        }
        if (statusError != platform::kScardSuccess)
            return statusError;
        // Woken by the timeout alone: the word is unchanged, so the caller sees kScardETimeout
        // rather than an event.
        if (Word() == known)
            return platform::kScardETimeout;
        states[0].eventState = Word() | platform::kScardStateChanged;
        return platform::kScardSuccess;
    }
    uint32_t Cancel(platform::ScardContext) override
    {
        // As the host's service: only a wait in progress is ended.
        std::lock_guard lock(mutex_);
        // A Cancel with no wait pending sets nothing, so it cannot end a later wait.
        if (waiting_ > 0)
            cancelled_ = true;
        changed_.notify_all();
        return platform::kScardSuccess;
    }
    uint32_t Connect(platform::ScardContext, std::string_view reader, uint32_t share, uint32_t protocols,
                     platform::ScardHandle* card, uint32_t* active) override
    {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(reader, watched_);
        EXPECT_EQ(share, platform::kScardShareShared);
        EXPECT_EQ(protocols, platform::kScardProtocolT0 | platform::kScardProtocolT1);
        // With the card taken away between the wait and the connect, the reader gets
        // kScardWRemovedCard.
        if (state_ != platform::kScardStatePresent)
            return platform::kScardWRemovedCard;
        ++connected_;
        *card = 5;
        *active = platform::kScardProtocolT1;
        return platform::kScardSuccess;
    }
    // connected_ drops back to 0 after each read, which 663 checks to see the card released.
    uint32_t Disconnect(platform::ScardHandle card, uint32_t) override
    {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(card, 5);
        --connected_;
        return platform::kScardSuccess;
    }
    uint32_t Transmit(platform::ScardHandle, uint32_t protocol, const uint8_t* send, uint32_t sendLength,
                      uint8_t* receive, uint32_t* receiveLength) override
    {
        std::lock_guard lock(mutex_);
        ++transmits_;
        EXPECT_EQ(protocol, platform::kScardProtocolT1);
        // FF CA 00 00 00 is the only command the fake accepts.
        EXPECT_EQ(std::vector<uint8_t>(send, send + sendLength), std::vector<uint8_t>({0xFF, 0xCA, 0, 0, 0}));
        // An answer longer than the caller's buffer fails without copying anything.
        if (answer_.size() > *receiveLength)
            return platform::kScardEInsufficientBuffer;
        std::copy(answer_.begin(), answer_.end(), receive);
        *receiveLength = uint32_t(answer_.size());
        return platform::kScardSuccess;
    }

private:
    // State in the low bits and the change count from bit 16 up; e.g. after Present with changes_
    // 2 the word is kScardStatePresent | 0x20000, unlike any earlier word.
    uint32_t Word() const { return state_ | changes_ << 16; }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t state_ = platform::kScardStateEmpty;
    // Starts at 1 so even the first word has a change count.
    uint32_t changes_ = 1;
    std::vector<uint8_t> answer_;
    bool cancelled_ = false;
    int waiting_ = 0;
    int transmits_ = 0;
    int statusCalls_ = 0;
    int connected_ = 0;
    std::string watched_;
};

class PcscReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reader is made per test so each starts with an empty ring and no thread.
        reader = std::make_unique<CRFIDServer>();
        reader->SetFamily(CRFIDServer::Identive);
        reader->SetWindow(window.handle());
        // A short settle time keeps the tests fast.
        reader->SetCardSettleTime(20);
    }
    // Resetting first stops the reader thread while the fake and window, declared earlier, still
    // exist.
    void TearDown() override { reader.reset(); }
    // Each card event shows up as one card command sent to the window.
    size_t Events() const { return window.cardCommands().size(); }

    FakeCards cards;
    // Routes the smart-card calls to cards for the fixture's lifetime.
    platform::ScopedSmartCardApi use{&cards};
    reader_test::CardWindow window;
    std::unique_ptr<CRFIDServer> reader;
};

TEST_F(PcscReader, OneEventPerPresentationOfAFourByteCard)
{
    ASSERT_EQ(reader->StartReaderThread(), 0u);
    // Presenting before the first wait would still be seen, but the name check at 651 needs a call
    // made.
    ASSERT_TRUE(PumpUntil([&] { return cards.StatusCalls() > 0; }));
    EXPECT_EQ(cards.Watched(), "Fake Reader 0");
    // The last two bytes 90 00 are the status word; the four before are the identifier, which Id
    // holds in reverse (656).
    cards.Present({0x04, 0x03, 0x02, 0x01, 0x90, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return Events() == 1; }));
    CardRecord card;
    ASSERT_TRUE(reader->GetRingEntry(1, &card, nullptr));
    EXPECT_EQ(std::vector<uint8_t>(card.Id(), card.Id() + 4), std::vector<uint8_t>({1, 2, 3, 4}));
    EXPECT_EQ(window.dialog.GetItemText(CRFIDServer::kItemId), "01020304");

    // Left on the reader: no second event, no second read.
    PumpFor(200ms);
    EXPECT_EQ(Events(), 1u);
    EXPECT_EQ(cards.Transmits(), 1);
    EXPECT_EQ(cards.Connected(), 0);  // let go after the read

    // Taken away and laid on again: a new event.
    cards.Remove();
    PumpFor(50ms);
    cards.Present({0x04, 0x03, 0x02, 0x01, 0x90, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return Events() == 2; }));
    // The second event carries ring position 2.
    EXPECT_EQ(window.cardCommands()[1].param, 2);
}

TEST_F(PcscReader, SevenByteIdentifiersFillAllThreeParts)
{
    ASSERT_EQ(reader->StartReaderThread(), 0u);
    // Seven identifier bytes, then the status word 90 00.
    cards.Present({0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x90, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return Events() == 1; }));
    CardRecord card;
    ASSERT_TRUE(reader->GetRingEntry(1, &card, nullptr));
    // Id holds the first three bytes reversed with 0x88 added, Id2 the last four reversed, Id3 the
    // first three reversed.
    EXPECT_EQ(std::vector<uint8_t>(card.Id(), card.Id() + 4), std::vector<uint8_t>({0x13, 0x12, 0x11, 0x88}));
    EXPECT_EQ(std::vector<uint8_t>(card.Id2(), card.Id2() + 4), std::vector<uint8_t>({0x17, 0x16, 0x15, 0x14}));
    EXPECT_EQ(std::vector<uint8_t>(card.Id3(), card.Id3() + 3), std::vector<uint8_t>({0x13, 0x12, 0x11}));
    // The displayed text is all seven bytes in reverse order.
    EXPECT_EQ(window.dialog.GetItemText(CRFIDServer::kItemId2), "17161514131211");
}

TEST_F(PcscReader, AnswersWithoutSuccessOrTooShortGiveNoEvent)
{
    struct Case {
        std::vector<uint8_t> answer;
        const char* why;
    };
    const Case cases[] = {
        {{0x04, 0x03, 0x02, 0x01, 0x6A, 0x81}, "function not supported"},
        {{0x02, 0x01, 0x90, 0x00}, "two bytes are no identifier"},
        {{0x90}, "no status word"},
        {{}, "nothing"},
    };
    ASSERT_EQ(reader->StartReaderThread(), 0u);
    for (const Case& c : cases) {
        const int before = cards.Transmits();
        cards.Present(c.answer);
        // Waiting for the transmit shows the answer was read before it is checked that no event
        // came.
        ASSERT_TRUE(PumpUntil([&] { return cards.Transmits() > before; })) << c.why;
        PumpFor(30ms);
        EXPECT_EQ(Events(), 0u) << c.why;
        // Taking the card away between cases lets the next Present count as a new presentation.
        cards.Remove();
        PumpFor(30ms);
    }
    // A good answer is still taken afterwards.
    cards.Present({0x0D, 0x0C, 0x0B, 0x0A, 0x90, 0x00});
    EXPECT_TRUE(PumpUntil([&] { return Events() == 1; }));
}

TEST_F(PcscReader, StopReturnsPromptlyWhileAWaitIsPendingAndTheContextGoesAfter)
{
    ASSERT_EQ(reader->StartReaderThread(), 0u);
    // Stopping only once the thread is blocked in a wait checks that the wait is ended instead of
    // left to run out.
    ASSERT_TRUE(PumpUntil([&] { return cards.Waiting() > 0; }));
    const auto start = std::chrono::steady_clock::now();
    reader->StopReaderThread();
    // A stop that returns within 2s must have ended the pending wait (here with Cancel), since it
    // was started without a time limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(reader->ReaderThreadRunning());
    EXPECT_EQ(cards.Waiting(), 0);

    // Started again and destroyed while waiting: the wait ends before the release.
    ASSERT_EQ(reader->StartReaderThread(), 0u);
    ASSERT_TRUE(PumpUntil([&] { return cards.Waiting() > 0; }));
    // Destroying the reader must also end the wait before the context is released; 728 checks the
    // order.
    reader.reset();
    EXPECT_TRUE(cards.released);
    EXPECT_FALSE(cards.releasedWhileWaiting);
}

TEST_F(PcscReader, TheReaderNameGivenIsWatched)
{
    reader->SetReaderName("Fake Reader 1");
    ASSERT_EQ(reader->StartReaderThread(), 0u);
    ASSERT_TRUE(PumpUntil([&] { return cards.StatusCalls() > 0; }));
    EXPECT_EQ(cards.Watched(), "Fake Reader 1");
}

TEST_F(PcscReader, NoServiceOrNoReaderIsReportedAtTheStart)
{
    cards.establishResult = platform::kScardENoService;
    // Start failures come back from StartReaderThread itself, and no thread is left running.
    EXPECT_EQ(reader->StartReaderThread(), platform::kScardENoService);
    EXPECT_FALSE(reader->ReaderThreadRunning());
    cards.establishResult = platform::kScardSuccess;
    cards.readers.clear();
    EXPECT_EQ(reader->StartReaderThread(), platform::kScardENoReadersAvailable);
    EXPECT_FALSE(reader->ReaderThreadRunning());
}

TEST_F(PcscReader, AFailingReaderIsTriedAgainAfterAPauseNotAtOnce)
{
    cards.SetStatusError(platform::kScardEReaderUnavailable);
    ASSERT_EQ(reader->StartReaderThread(), 0u);
    PumpFor(300ms);
    // At most two calls in 300ms: after a failure the thread pauses instead of calling again at
    // once.
    EXPECT_LE(cards.StatusCalls(), 2);
    EXPECT_EQ(reader->LastCardError(), platform::kScardEReaderUnavailable);
    cards.SetStatusError(platform::kScardSuccess);
    cards.Present({0x04, 0x03, 0x02, 0x01, 0x90, 0x00});
    // The longer limit leaves room for the retry pause before the recovered reader is asked again.
    EXPECT_TRUE(PumpUntil([&] { return Events() == 1; }, 5s));
}

}  // namespace
