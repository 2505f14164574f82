// The scanner client against a fake data source manager: the unloaded case, the
// status after a failure, close requests, the three image decisions, bounded
// loops, and every image block freed.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <tuple>

#include "images/muimage.h"
#include "platform/devices/twain.h"
#include "printing/twain/twain.h"

using namespace platform;

namespace {

// One recorded Entry call. toSource is true when a destination identity was passed, so a call to
// the source can be told apart from a call to the manager. The defaulted == lets a test compare
// whole call sequences.
struct Call {
    uint32_t dataGroup;
    uint16_t dataType;
    uint16_t message;
    bool toSource;
    bool operator==(const Call&) const = default;
};

// What the fake manager does, kept by the test (the client owns the manager).
struct FakeState {
    // Every Entry call in order, including the status queries the client makes after a failure.
    std::vector<Call> calls;
    // A missing key, or a TWRC_SUCCESS value, lets Entry fall through to its normal answer. Status
    // calls never reach this map because they are answered first.
    std::map<std::tuple<uint32_t, uint16_t, uint16_t>, uint16_t> returnCodes;  // default success
    // The condition code reported by every DAT_STATUS query.
    uint16_t condition = TWCC_SEQERROR;
    // Transfers the fake still holds. MSG_RESET sets it to 0, and any other DAT_PENDINGXFERS
    // message lowers it by one, never below 0.
    int pending = 0;
    // The number of upcoming DAT_IMAGEINFO calls that fail. It counts down, so a test can see how
    // many calls the client made.
    int infoFailures = 0;
    // Answers for DAT_EVENT calls, taken from the front. When the queue is empty an event call
    // returns success and leaves the message as it was.
    std::deque<std::pair<uint16_t, uint16_t>> events;  // return code, message of each event
    // The code of each native transfer. A block is allocated whatever this code is, so on a cancel
    // or a failure the client still has a block to free.
    uint16_t transferCode = TWRC_XFERDONE;
    // Makes each image header claim 2000 rows, although the block holds pixel bytes for only 2.
    bool brokenImage = false;
    // Set by the manager's destructor, which lets a test see that the client released the manager
    // it owns.
    bool destroyed = false;

    // Counts matching calls by data type and message only, whatever their group or direction.
    int Count(uint16_t dataType, uint16_t message) const
    {
        int n = 0;
        for (const Call& c : calls)
            n += c.dataType == dataType && c.message == message;
        return n;
    }
};

// A packed 8-bit bitmap of 2 x 2 pixels in a global block.
GlobalHandle MakeImageBlock(bool broken)
{
    // The size is a 40-byte info header, plus 256 four-byte colour entries (1024), plus two rows
    // of two one-byte pixels, each row padded to four bytes (8).
    const size_t size = 40 + 1024 + 8;
    GlobalHandle h = GlobalAlloc(size);
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    StoreLE32(p, 40);
    StoreLE32(p + 4, 2);
    // In the broken case the height field gets 2000, far beyond the 8 pixel bytes, so the client
    // has a block to reject.
    StoreLE32(p + 8, broken ? 2000 : 2);
    StoreLE16(p + 12, 1);
    StoreLE16(p + 14, 8);
    // The first pixel byte is set to 7. ImageReceived reads it back, so each delivered image adds
    // one 7 to received.
    p[40 + 1024] = 7;
    GlobalUnlock(h);
    return h;
}

class FakeManager : public TwainSourceManager {
public:
    explicit FakeManager(FakeState& s) : s_(s) {}
    ~FakeManager() override { s_.destroyed = true; }

    uint16_t Entry(TwIdentity*, TwIdentity* destination, uint32_t dg, uint16_t dat, uint16_t msg, void* data) override
    {
        // The call is logged before anything else, so failing calls and status calls are recorded
        // too.
        s_.calls.push_back({dg, dat, msg, destination != nullptr});
        // Status is answered ahead of the returnCodes lookup. This way a test can fail an
        // operation and still read the condition the client asks for right after.
        if (dat == DAT_STATUS) {
            TwStatus status;
            status.SetConditionCode(s_.condition);
            std::memcpy(data, status.bytes, sizeof status.bytes);
            return TWRC_SUCCESS;
        }
        const auto it = s_.returnCodes.find({dg, dat, msg});
        if (it != s_.returnCodes.end() && it->second != TWRC_SUCCESS)
            return it->second;
        // The default source and the dialog get different names, so a test can tell which one
        // filled SourceIdentity.
        if (dat == DAT_IDENTITY && (msg == MSG_GETDEFAULT || msg == MSG_USERSELECT)) {
            TwIdentity source;
            source.SetProductName(msg == MSG_GETDEFAULT ? "Default Scanner" : "Chosen Scanner");
            std::memcpy(data, source.bytes, sizeof source.bytes);
        }
        if (dat == DAT_IMAGEINFO) {
            // Failures are used up first. After that the info reports 2 x 2, which matches the
            // width check in ImageDecision.
            if (s_.infoFailures > 0) {
                --s_.infoFailures;
                return TWRC_FAILURE;
            }
            TwImageInfo info;
            info.SetImageWidth(2);
            info.SetImageLength(2);
            std::memcpy(data, info.bytes, sizeof info.bytes);
        }
        // Every native transfer hands out a fresh global block, whatever its return code.
        if (dat == DAT_IMAGENATIVEXFER) {
            *static_cast<GlobalHandle*>(data) = MakeImageBlock(s_.brokenImage);
            return s_.transferCode;
        }
        if (dat == DAT_PENDINGXFERS) {
            // The count is written back to the client. For example, with pending 3, three
            // MSG_ENDXFER calls return 2, 1 and 0, and 0 is what ends the client's loop.
            s_.pending = msg == MSG_RESET ? 0 : std::max(s_.pending - 1, 0);
            TwPendingXfers p;
            p.SetCount(uint16_t(s_.pending));
            std::memcpy(data, p.bytes, sizeof p.bytes);
        }
        // Only a queued event supplies a message and return code.
        if (dat == DAT_EVENT && !s_.events.empty()) {
            const auto [rc, message] = s_.events.front();
            s_.events.pop_front();
            static_cast<TwEvent*>(data)->TWMessage = message;
            return rc;
        }
        return TWRC_SUCCESS;
    }

private:
    FakeState& s_;
};

// A client whose hooks return test-controlled answers and record what they were given.
class TestTwain : public CTwain {
public:
    // This form owns a FakeManager. The default constructor leaves the base to its own default,
    // which the first test uses as the case with no manager.
    explicit TestTwain(FakeState& s) : CTwain(std::make_unique<FakeManager>(s)) {}
    TestTwain() = default;

    // Each call is counted, so the tests can check how many times the transfer loop asked for a
    // decision.
    int ImageDecision(const TwImageInfo& info) override
    {
        EXPECT_EQ(info.ImageWidth(), 2);
        ++decisionsAsked;
        return decision;
    }
    bool CanCloseSource() override { return canClose; }
    // Records the marker byte written by MakeImageBlock, one entry per image handed over.
    void ImageReceived(GlobalHandle dib, const TwImageInfo&) override
    {
        const auto* p = static_cast<const uint8_t*>(GlobalLock(dib));
        received.push_back(p[40 + 1024]);
        GlobalUnlock(dib);
    }
    // Brings the client to an enabled source.
    void ToEnabled()
    {
        // ASSERT_* inside a void helper returns only from the helper. A test that calls it carries
        // on after a failure.
        ASSERT_TRUE(OpenManager(reinterpret_cast<void*>(0x1234)));
        ASSERT_TRUE(OpenSource());
        ASSERT_TRUE(EnableSource(true));
    }

    // Tests set this to kSkipImage, to kStopTransfers, or to an unlisted value such as 9.
    int decision = kTakeImage;
    bool canClose = true;
    int decisionsAsked = 0;
    std::vector<uint8_t> received;
};

class Twain : public ::testing::Test {
protected:
    // Every block the fake allocates must be freed by the end of the test, whether it was
    // delivered, cancelled or broken. TearDown compares the count in use with this one.
    void SetUp() override { blocksBefore_ = GlobalBlocksInUse(); }
    void TearDown() override { EXPECT_EQ(GlobalBlocksInUse(), blocksBefore_) << "image blocks left behind"; }

    // A transfer-ready event through the window message path.
    void TransferReady(TestTwain& twain)
    {
        // The fake answers the client's DAT_EVENT call with this event. The whole transfer loop
        // therefore runs inside this one ProcessMessage call, which must return 0.
        state.events.push_back({TWRC_DSEVENT, MSG_XFERREADY});
        EXPECT_EQ(twain.ProcessMessage(WindowMessage{}), 0);
    }

    FakeState state;

private:
    size_t blocksBefore_ = 0;
};

TEST_F(Twain, WithoutAManagerEverythingFailsWithoutACall)
{
    TestTwain twain;  // this host has no manager library
    EXPECT_FALSE(twain.IsLoaded());
    EXPECT_FALSE(twain.SelectSource());
    EXPECT_EQ(twain.ReturnCode(), TWRC_FAILURE);
    EXPECT_FALSE(twain.OpenManager(nullptr));
    EXPECT_FALSE(twain.OpenSource());
    EXPECT_FALSE(twain.IsSourceOpen());
    EXPECT_EQ(twain.ProcessMessage(WindowMessage{}), 0);
    EXPECT_FALSE(twain.Unload());
    // No manager can be loaded on this host, so the default-constructed client has nothing to call
    // and every operation fails.
    EXPECT_EQ(LoadTwainSourceManager(), nullptr);
}

TEST_F(Twain, TheApplicationIdentity)
{
    TestTwain twain(state);
    const TwIdentity& id = twain.AppIdentity();
    EXPECT_EQ(id.Id(), 0u);
    EXPECT_EQ(id.MajorNum(), 3);
    EXPECT_EQ(id.MinorNum(), 5);
    EXPECT_EQ(id.Language(), TWLG_USA);
    EXPECT_EQ(id.Country(), TWCY_USA);
    EXPECT_EQ(id.Info(), "3.5");
    EXPECT_EQ(id.ProtocolMajor(), 1);
    EXPECT_EQ(id.ProtocolMinor(), 8);
    EXPECT_EQ(id.SupportedGroups(), DG_CONTROL | DG_IMAGE);
    EXPECT_EQ(id.ProductFamily(), "Generic");
    EXPECT_EQ(id.ProductName(), "Twain Test");
    EXPECT_FALSE(id.Manufacturer().empty());
    EXPECT_LE(id.Manufacturer().size(), 33u);
}

TEST_F(Twain, AFailedCallKeepsItsCodeAndTheStatusAskedRightAfter)
{
    // Only MSG_OPENDS fails. Every other call succeeds, so the failure comes from OpenSource
    // alone.
    state.returnCodes[{DG_CONTROL, DAT_IDENTITY, MSG_OPENDS}] = TWRC_FAILURE;
    state.condition = TWCC_BUMMER;
    TestTwain twain(state);
    ASSERT_TRUE(twain.OpenManager(nullptr));
    EXPECT_FALSE(twain.OpenSource());
    EXPECT_EQ(twain.ReturnCode(), TWRC_FAILURE);
    EXPECT_EQ(twain.ConditionCode(), TWCC_BUMMER);
    ASSERT_GE(state.calls.size(), 2u);
    // The failed call must be followed directly by the status query, made without a destination,
    // with no call in between.
    EXPECT_EQ(state.calls[state.calls.size() - 2], (Call{DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, false}));
    EXPECT_EQ(state.calls.back(), (Call{DG_CONTROL, DAT_STATUS, MSG_GET, false}));
}

TEST_F(Twain, SelectingAndOpeningSources)
{
    TestTwain twain(state);
    // SelectSource works without OpenManager. It asks for the default once before the dialog, and
    // the dialog's choice is the one kept.
    EXPECT_TRUE(twain.SelectSource());
    EXPECT_EQ(twain.SourceIdentity().ProductName(), "Chosen Scanner");
    EXPECT_EQ(state.Count(DAT_IDENTITY, MSG_GETDEFAULT), 1) << "the default first, then the dialog";

    EXPECT_FALSE(twain.OpenSource()) << "the manager is not open";
    ASSERT_TRUE(twain.OpenManager(nullptr));
    TwIdentity given;
    given.SetProductName("Given Scanner");
    // A second client on the same fake state checks that OpenSource uses an identity it is given.
    TestTwain other(state);
    ASSERT_TRUE(other.OpenManager(nullptr));
    EXPECT_TRUE(other.OpenSource(&given));
    EXPECT_EQ(other.SourceIdentity().ProductName(), "Given Scanner") << "the given source, not the default";
}

TEST_F(Twain, ACloseRequestIsRefusedWhenTheClientSaysSo)
{
    TestTwain twain(state);
    twain.ToEnabled();
    // Refusing the request must leave the source open, with no MSG_CLOSEDS sent.
    twain.canClose = false;
    state.events.push_back({TWRC_DSEVENT, MSG_CLOSEDSREQ});
    twain.ProcessMessage(WindowMessage{});
    EXPECT_TRUE(twain.IsSourceOpen());
    EXPECT_EQ(state.Count(DAT_IDENTITY, MSG_CLOSEDS), 0);

    twain.canClose = true;
    state.events.push_back({TWRC_DSEVENT, MSG_CLOSEDSREQ});
    twain.ProcessMessage(WindowMessage{});
    EXPECT_FALSE(twain.IsSourceOpen());
    // Only the counts are checked here, one MSG_DISABLEDS and one MSG_CLOSEDS.
    EXPECT_EQ(state.Count(DAT_USERINTERFACE, MSG_DISABLEDS), 1) << "disabled before it closes";
    EXPECT_EQ(state.Count(DAT_IDENTITY, MSG_CLOSEDS), 1);
}

TEST_F(Twain, MessagesThatAreNotTheSourcesAreLeftAlone)
{
    TestTwain twain(state);
    twain.ToEnabled();
    // TWRC_NOTDSEVENT marks the message as not the source's, so the close request inside it is
    // ignored.
    state.events.push_back({TWRC_NOTDSEVENT, MSG_CLOSEDSREQ});
    twain.ProcessMessage(WindowMessage{});
    EXPECT_TRUE(twain.IsSourceOpen());
}

TEST_F(Twain, TakingEveryImage)
{
    TestTwain twain(state);
    twain.ToEnabled();
    // Three pending transfers give counts of 2, 1 and 0 after each MSG_ENDXFER. The result is
    // three images and three end calls.
    state.pending = 3;
    TransferReady(twain);
    EXPECT_EQ(twain.received, (std::vector<uint8_t>{7, 7, 7}));
    EXPECT_EQ(state.Count(DAT_PENDINGXFERS, MSG_ENDXFER), 3);
    EXPECT_EQ(state.pending, 0);
}

TEST_F(Twain, SkippingEveryImageEndsWhenNoneIsPending)
{
    TestTwain twain(state);
    twain.ToEnabled();
    // Skipping never asks for the image, but each skip still ends its transfer. Four pending
    // transfers give four decisions and four MSG_ENDXFER calls.
    twain.decision = CTwain::kSkipImage;
    state.pending = 4;
    TransferReady(twain);
    EXPECT_TRUE(twain.received.empty());
    EXPECT_EQ(state.Count(DAT_IMAGENATIVEXFER, MSG_GET), 0);
    EXPECT_EQ(state.Count(DAT_PENDINGXFERS, MSG_ENDXFER), 4);
    EXPECT_EQ(twain.decisionsAsked, 4);
}

TEST_F(Twain, StoppingResetsAtOnce)
{
    TestTwain twain(state);
    twain.ToEnabled();
    // The first answer resets all four transfers at once, so no single transfer is ended.
    twain.decision = CTwain::kStopTransfers;
    state.pending = 4;
    TransferReady(twain);
    EXPECT_EQ(twain.decisionsAsked, 1);
    EXPECT_EQ(state.Count(DAT_PENDINGXFERS, MSG_RESET), 1);
    EXPECT_EQ(state.Count(DAT_PENDINGXFERS, MSG_ENDXFER), 0);
}

TEST_F(Twain, OtherAnswersAskAgainButNotForEver)
{
    TestTwain twain(state);
    twain.ToEnabled();
    // The value 9 matches no known decision. The client asks again up to kMaxIdleRounds times and
    // then resets. pending stays 1 until that reset.
    twain.decision = 9;
    state.pending = 1;
    TransferReady(twain);
    EXPECT_EQ(twain.decisionsAsked, CTwain::kMaxIdleRounds);
    EXPECT_EQ(state.Count(DAT_PENDINGXFERS, MSG_RESET), 1);
}

TEST_F(Twain, ACancelledTransferFreesTheImageWithoutHandingItOver)
{
    TestTwain twain(state);
    twain.ToEnabled();
    // Each cancelled transfer still allocates a block. The client must free it without calling
    // ImageReceived, and it still ends each of the two transfers.
    state.transferCode = TWRC_CANCEL;
    state.pending = 2;
    TransferReady(twain);
    EXPECT_TRUE(twain.received.empty());
    EXPECT_EQ(state.Count(DAT_PENDINGXFERS, MSG_ENDXFER), 2);
    // The fixture checks that both blocks were freed.
}

TEST_F(Twain, AFailedTransferResetsAndEnds)
{
    TestTwain twain(state);
    twain.ToEnabled();
    // After a failed transfer the client resets whatever is still waiting and asks no further
    // decision.
    state.transferCode = TWRC_FAILURE;
    state.pending = 3;
    TransferReady(twain);
    EXPECT_TRUE(twain.received.empty());
    EXPECT_EQ(twain.decisionsAsked, 1);
    EXPECT_EQ(state.Count(DAT_PENDINGXFERS, MSG_RESET), 1);
}

TEST_F(Twain, BrokenImagesAreFreedUnseen)
{
    TestTwain twain(state);
    twain.ToEnabled();
    // Both headers claim 2000 rows. Each block is counted as rejected and freed by the client,
    // never handed to ImageReceived.
    state.brokenImage = true;
    state.pending = 2;
    TransferReady(twain);
    EXPECT_TRUE(twain.received.empty());
    EXPECT_EQ(twain.RejectedImageCount(), 2);
}

TEST_F(Twain, TheImageInformationIsAskedForABoundedNumberOfTimes)
{
    TestTwain twain(state);
    twain.ToEnabled();
    // Three failures lie within the bound, so the fourth DAT_IMAGEINFO call succeeds and the image
    // arrives.
    state.infoFailures = 3;
    state.pending = 1;
    TransferReady(twain);
    EXPECT_EQ(twain.received.size(), 1u) << "three failures, then the information";

    // With failures that never end, exactly kMaxInfoTries calls are made. The transfer is then
    // dropped by a reset, and no image is delivered.
    state.infoFailures = 100000;
    state.pending = 1;
    TransferReady(twain);
    EXPECT_EQ(twain.received.size(), 1u);
    EXPECT_EQ(state.infoFailures, 100000 - CTwain::kMaxInfoTries);
    EXPECT_EQ(state.pending, 0) << "what waits is reset";
}

TEST_F(Twain, TheDestructorClosesEverythingInReverseOrder)
{
    {
        TestTwain twain(state);
        twain.ToEnabled();
        // The calls are cleared after setup, so only the destructor's calls remain. They must be
        // disable (sent to the source), close source, close manager, in that order.
        state.calls.clear();
    }
    const std::vector<Call> want = {{DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, true},
                                    {DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, false},
                                    {DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, false}};
    EXPECT_EQ(state.calls, want);
    EXPECT_TRUE(state.destroyed);
}

}  // namespace
