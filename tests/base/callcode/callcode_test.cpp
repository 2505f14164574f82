/*
 * Tests the call-code functions: DB_GiveCode2 puts a new 16-bit code under a chain by shifting the
 * chain left 16 bits, so a 64-bit chain holds four codes and prints them oldest first. Any code
 * other than 0 that lies outside 10000..65535 raises a test message. Chain texts live in per-slot
 * rings of eight buffers with one write position shared by all slots, and the buffer-identity
 * tests count their calls against it. CallCodeRec, Testmeldung with its suppression list, the
 * TestMessageWatch helper and the bit layout of BuildTimeStampId are checked as well. Each
 * TestMessageWatch fails the test when the number of messages seen in its lifetime differs from
 * Expect, which is zero when Expect is not called.
 */
#include "base/callcode/callcode.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/scoped_env.h"
#include "support/testmessages.h"

namespace {

// testMessages is the number of test messages the pushes must raise; the watch fails the test on
// any other count.
struct ChainCase {
    const char* name;
    std::vector<uint32_t> pushes;  // pushed in order onto an empty chain
    const char* text;
    int testMessages;
};

class ChainTextTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainTextTest, PrintsOldestFirst)
{
    const ChainCase& c = GetParam();
    kvtest::TestMessageWatch watch;
    watch.Expect(c.testMessages);
    // The chain starts empty at 0, and each push moves the codes already held up 16 bits, so
    // {51593, 50828} gives (51593 << 16) | 50828, printed "51593->50828"; a fifth push moves the
    // first code out of the 64 bits.
    uint64_t chain = 0;
    for (uint32_t code : c.pushes)
        chain = DB_GiveCode2(code, chain);
    EXPECT_STREQ(DB_CallCodeText(chain), c.text);
}

// An empty chain prints "00000". A zero below a real code prints as 00000, but zeros at the old
// end are not printed, so pushing 0 first leaves no trace. 65536 + 10001 keeps only its low 16
// bits, 10001, and is reported once.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChainTextTest,
    ::testing::Values(ChainCase{"empty", {}, "00000", 0}, ChainCase{"one", {51593}, "51593", 0},
                      ChainCase{"two", {51593, 50828}, "51593->50828", 0},
                      ChainCase{"four", {10001, 10002, 10003, 65535}, "10001->10002->10003->65535", 0},
                      ChainCase{
                          "fifthDropsOldest", {10001, 10002, 10003, 10004, 10005}, "10002->10003->10004->10005", 0},
                      ChainCase{"innerZero", {10001, 0}, "10001->00000", 0},
                      ChainCase{"leadingZerosSkipped", {0, 0, 10001}, "10001", 0},
                      ChainCase{"invalidCutTo16Bits", {65536 + 10001}, "10001", 1},
                      ChainCase{"invalidLowKept", {9999, 10000}, "09999->10000", 1}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

struct ValidityCase {
    uint32_t code;
    bool reported;
};

class GiveCodeValidityTest : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(GiveCodeValidityTest, ReportsInvalidCodesAndReturnsThemUnchanged)
{
    const ValidityCase& c = GetParam();
    kvtest::TestMessageWatch watch;
    // An invalid code is reported once by each of the two calls, so two messages arrive,
    // DB_GiveCode's first.
    watch.Expect(c.reported ? 2 : 0);
    EXPECT_EQ(DB_GiveCode(c.code), uint64_t{c.code});
    // The code is returned even when invalid, only masked to 16 bits: 0xFFFFFFFF gives 0x1234
    // shifted 16 plus 0xFFFF.
    EXPECT_EQ(DB_GiveCode2(c.code, 0x1234), (uint64_t{0x1234} << 16) + (c.code & 0xFFFF));
    if (c.reported) {
        ASSERT_EQ(watch.count(), 2);
        EXPECT_NE(watch.texts()[0].find("Text: DB_GiveCode\n"), std::string::npos) << watch.texts()[0];
        EXPECT_NE(watch.texts()[1].find("Text: DB_GiveCode2\n"), std::string::npos) << watch.texts()[1];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GiveCodeValidityTest,
                         ::testing::Values(ValidityCase{0, false}, ValidityCase{10000, false},
                                           ValidityCase{65535, false}, ValidityCase{9999, true},
                                           ValidityCase{65536, true}, ValidityCase{1, true},
                                           ValidityCase{0xFFFFFFFF, true}));

TEST(ChainText, NinthTextReusesTheFirstBufferOfASlot)
{
    // Because the position is shared by all slots, the test counts only its own calls: the first
    // text and seven more fill eight buffers, and the ninth call gets the first buffer back and
    // overwrites its text with 20000.
    const char* first = DB_CallCodeTextSlot(3, 10001);
    std::vector<const char*> others;
    for (int i = 0; i < 7; ++i)
        others.push_back(DB_CallCodeTextSlot(3, 10002 + i));
    for (const char* p : others)
        EXPECT_NE(p, first);
    EXPECT_STREQ(first, "10001");
    const char* ninth = DB_CallCodeTextSlot(3, 20000);
    EXPECT_EQ(ninth, first);
    EXPECT_STREQ(first, "20000");
}

TEST(ChainText, SlotsHaveTheirOwnBuffersButShareThePosition)
{
    const char* a = DB_CallCodeTextSlot(0, 10001);
    const char* b = DB_CallCodeTextSlot(1, 10002);
    EXPECT_NE(a, b);
    EXPECT_STREQ(a, "10001");
    // Eight texts after a (in any slots) the shared position is back at a's buffer.
    for (int i = 0; i < 6; ++i)
        DB_CallCodeTextSlot(1, 10003);
    EXPECT_EQ(DB_CallCodeTextSlot(0, 10009), a);
}

TEST(ChainText, SlotOutsideTheRingsIsRefused)
{
    // Slots 9 and -1 get an empty text instead of a buffer.
    EXPECT_STREQ(DB_CallCodeTextSlot(9, 10001), "");
    EXPECT_STREQ(DB_CallCodeTextSlot(-1, 10001), "");
}

TEST(CallCodeRecord, ConstructorsSetTheFields)
{
    kvtest::TestMessageWatch watch;
    int holder = 0;
    // lock points at a local int and is only compared, never used through, so any address serves.
    auto* lock = reinterpret_cast<SperrInhaber*>(&holder);

    // The two-number constructor sets slot and then passAlong, and leaves code, flag and lockInfo
    // zero.
    const CallCodeRec plain(4, 77);
    EXPECT_EQ(plain.code, 0u);
    EXPECT_EQ(plain.flag, 0);
    EXPECT_EQ(plain.passAlong, 77);
    EXPECT_EQ(plain.slot, 4);
    EXPECT_EQ(plain.lockInfo, nullptr);

    const CallCodeRec code = CallCodeRec::CallCodeRec_Code(0x2711, 2, 5);
    EXPECT_EQ(code.code, 0x2711u);
    EXPECT_EQ(code.slot, 2);
    EXPECT_EQ(code.passAlong, 5);

    const CallCodeRec only = CallCodeRec::CallCodeRec_CodeOnly(0x2712);
    EXPECT_EQ(only.code, 0x2712u);
    EXPECT_EQ(only.slot, 0);
    EXPECT_EQ(only.passAlong, 0);

    // CallCodeRec_Chain keeps the code and the lock but leaves passAlong and slot at 0, whatever
    // numbers it is given (here 9 and 9).
    const CallCodeRec chain = CallCodeRec::CallCodeRec_Chain(0x2713, 9, 9, lock);
    EXPECT_EQ(chain.code, 0x2713u);
    EXPECT_EQ(chain.passAlong, 0);
    EXPECT_EQ(chain.slot, 0);
    EXPECT_EQ(chain.lockInfo, lock);

    CallCodeRec outer = CallCodeRec::CallCodeRec_Code(DB_GiveCode(51593), 6, 42);
    outer.flag = 3;
    outer.lockInfo = lock;
    // CallCodeRec_Push copies every field of outer except the code, which becomes the old chain
    // shifted 16 bits with 50828 below it.
    const CallCodeRec inner = CallCodeRec::CallCodeRec_Push(outer, 50828);
    EXPECT_EQ(inner.code, (uint64_t{51593} << 16) | 50828);
    EXPECT_EQ(inner.flag, 3);
    EXPECT_EQ(inner.passAlong, 42);
    EXPECT_EQ(inner.slot, 6);
    EXPECT_EQ(inner.lockInfo, lock);
}

TEST(CallCodeRecord, TextsUseTheRecordsSlotAndLeaveItUnchanged)
{
    // Without Expect the watch demands zero messages, so building a record from a valid code must
    // report nothing.
    kvtest::TestMessageWatch watch;
    const CallCodeRec rec = CallCodeRec::CallCodeRec_Code(DB_GiveCode(51593), 5, 0);
    EXPECT_STREQ(rec.Text(), "51593");
    // TextPush and Push show the chain as it would be after the push, while the record's own code
    // stays 51593.
    EXPECT_STREQ(rec.TextPush(50828), "51593->50828");
    EXPECT_EQ(rec.Push(50828), (uint64_t{51593} << 16) | 50828);
    EXPECT_EQ(rec.code, 51593u);
    // The text sits in slot 5's ring: eight slot-5 texts later it is reused.
    const char* t = rec.Text();
    for (int i = 0; i < 7; ++i)
        DB_CallCodeTextSlot(5, 10001);
    EXPECT_EQ(DB_CallCodeTextSlot(5, 10002), t);
}

TEST(Testmeldung, ComposesTheMessageAndShowsNothing)
{
    kvtest::TestMessageWatch watch;
    watch.Expect(1);
    const CallCodeRec rec = CallCodeRec::CallCodeRec_Code((uint64_t{51593} << 16) | 50828, 2, 0);
    // The message holds the caller's text, the record's chain as text and the line code, and the
    // call returns 1; with no suppression added, nothing counts as suppressed.
    EXPECT_EQ(Testmeldung_Rec("FileSub_GetBlock", rec, DB_GiveCode(50829)), 1);
    ASSERT_EQ(watch.count(), 1);
    EXPECT_EQ(
        watch.texts()[0],
        "DEBUG:Testmeldung Version 3.0-004 (Korvandi-Qualitätssicherung bitte Screenshot erstellen "
        "notieren und melden.)\n\nText: FileSub_GetBlock\n\nCallCode Aufruf: 51593->50828\nCallCode Zeile: 50829");
    EXPECT_EQ(watch.suppressedCount(), 0);
}

TEST(Testmeldung, SuppressionListMarksListedLineChains)
{
    kvtest::TestMessageWatch watch;
    watch.Expect(2);
    // The suppression list is global, so the test clears it before and after. A listed line code
    // still yields a message and is only counted as suppressed, hence two messages with one
    // suppressed.
    base::ClearTestmeldungSuppressions();
    ASSERT_TRUE(base::AddTestmeldungSuppression(50829));
    Testmeldung("a", 0, 0, 50829);
    Testmeldung("b", 0, 0, 50830);
    EXPECT_EQ(watch.suppressedCount(), 1);
    base::ClearTestmeldungSuppressions();
}

TEST(Testmeldung, SuppressionListHoldsAHundredChains)
{
    base::ClearTestmeldungSuppressions();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(base::AddTestmeldungSuppression(10000 + i));
    // Exactly 100 entries fit: 10000..10099 are accepted and the 101st, 20000, is refused, so of
    // the two messages only the one for 10099 counts as suppressed.
    EXPECT_FALSE(base::AddTestmeldungSuppression(20000));
    kvtest::TestMessageWatch watch;
    watch.Expect(2);
    Testmeldung("x", 0, 0, 10099);
    Testmeldung("x", 0, 0, 20000);
    EXPECT_EQ(watch.suppressedCount(), 1);
    base::ClearTestmeldungSuppressions();
}

TEST(TestMessageWatch, FailsTheTestOnAnUnexpectedOrMissingMessage)
{
    // The watch checks its count when it is destroyed, so the failure arises at the end of each
    // block, where EXPECT_NONFATAL_FAILURE catches it.
    EXPECT_NONFATAL_FAILURE(
        {
            kvtest::TestMessageWatch w;
            Testmeldung("unerwartet", 0, 0, 0);
        },
        "expected 0 test message(s), got 1");
    EXPECT_NONFATAL_FAILURE(
        {
            kvtest::TestMessageWatch w;
            w.Expect(1);
        },
        "expected 1 test message(s), got 0");
}

TEST(TestMessageWatch, RestoresTheSinkBefore)
{
    kvtest::TestMessageWatch outer;
    outer.Expect(1);
    {
        // The inner watch takes the message sent while it lives and hands the sink back to outer
        // when destroyed, so outer sees only the second message.
        kvtest::TestMessageWatch inner;
        inner.Expect(1);
        Testmeldung("inner", 0, 0, 0);
    }
    Testmeldung("outer", 0, 0, 0);
    ASSERT_EQ(outer.count(), 1);
    EXPECT_NE(outer.texts()[0].find("Text: outer"), std::string::npos);
}

TEST(TimeStampId, PacksLocalTimeAndCounter)
{
    // 2021-12-31 23:59:58 in a process whose local time is UTC; a counter whose
    // low 16 bits are 0x9ABC.
    base::TimeStampId id{0xFFFFFFFF, 0};
    {
        // The time zone and the hooks are restored inside this scope, so later tests see the real
        // clock and zone. high starts with all bits set, so every field checked must have been
        // written.
        kvtest::ScopedTz tz("UTC");
        platform::SystemHooks hooks;
        hooks.wallClock = [] { return platform::WallClock{1640995198, 0}; };
        // The monotonic value is 0x123456789ABC hundreds of nanoseconds, and the test expects
        // id.low to hold the low 16 bits of that count, 0x9ABC.
        hooks.monotonicNs = [] { return uint64_t{0x123456789ABCull} * 100; };
        platform::SetSystemHooks(hooks);
        BuildTimeStampId(id);
        platform::ResetSystemHooks();
    }

    EXPECT_EQ(id.high >> 26, 37u);  // 2021 % 64
    // Below the year's six bits sit the month (4 bits from bit 22), the day (5 from 17), the hour
    // (5 from 12), and the minute and second (6 each, from bits 6 and 0).
    EXPECT_EQ((id.high >> 22) & 0xF, 12u);
    EXPECT_EQ((id.high >> 17) & 0x1F, 31u);
    EXPECT_EQ((id.high >> 12) & 0x1F, 23u);
    EXPECT_EQ((id.high >> 6) & 0x3F, 59u);
    EXPECT_EQ(id.high & 0x3F, 58u);
    EXPECT_EQ(id.low, 0x9ABCu);
    // Low word first in memory.
    unsigned char bytes[8];
    // Copying the eight bytes shows the layout: low is stored first with byte 0 its lowest byte,
    // and byte 7 is the top byte of high.
    std::memcpy(bytes, &id, 8);
    EXPECT_EQ(bytes[0], 0xBC);
    EXPECT_EQ(bytes[7], id.high >> 24);
}

TEST(TimeStampId, DefaultClockGivesAPlausibleDate)
{
    // With the real clock only ranges are checked, and the upper 16 bits of low must stay zero.
    base::TimeStampId id{};
    BuildTimeStampId(id);
    const uint32_t month = (id.high >> 22) & 0xF;
    const uint32_t day = (id.high >> 17) & 0x1F;
    EXPECT_GE(month, 1u);
    EXPECT_LE(month, 12u);
    EXPECT_GE(day, 1u);
    EXPECT_EQ(id.low >> 16, 0u);
}

}  // namespace
