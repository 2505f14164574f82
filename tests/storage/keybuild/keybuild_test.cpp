// Index key building: part lengths, the encoding of every type letter and key
// keyword, and the order that byte-wise comparison of keys gives.
#include "storage/keybuild/keybuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/format/date.h"
#include "platform/byteorder.h"

namespace {

FeldDef Field(uint8_t type, uint16_t length, uint32_t flags = 0)
{
    FeldDef f;
    f.type = type;
    f.length = length;
    f.flags = flags;
    return f;
}

// Part runs BuildKeyPart on a copy of the value into a buffer 8 bytes longer than the part,
// pre-filled with 0xEE. After the call the tail must still hold 0xEE, which catches any write past
// KeyPartLength. The tail is then trimmed so the result compares directly with the expected bytes.
// Example: S 11 with IN has a 12-byte part, so the buffer holds 20 bytes.
std::vector<uint8_t> Part(const FeldDef& f, const std::vector<uint8_t>& value, bool shortDate = false)
{
    std::vector<uint8_t> record(value);
    // Pads the value with zeros up to the field's storage length, so BuildKeyPart can read the
    // whole field even when a case gives fewer bytes. A longer value is kept as it is.
    record.resize(std::max<size_t>(record.size(), f.length), 0);
    std::vector<uint8_t> out(storage::KeyPartLength(f, shortDate) + 8, 0xEE);
    storage::BuildKeyPart(f, shortDate, record.data(), out.data());
    for (size_t i = storage::KeyPartLength(f, shortDate); i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xEE) << "byte " << i << " written behind the part";
    out.resize(storage::KeyPartLength(f, shortDate));
    return out;
}

// A length-byte string value of a field of storage length L.
std::vector<uint8_t> Pascal(const std::string& s, uint16_t L)
{
    std::vector<uint8_t> v(L, 0);
    // The length byte records the full s.size() even when the copy below is cut to L - 1 bytes.
    v[0] = static_cast<uint8_t>(s.size());
    std::memcpy(v.data() + 1, s.data(), std::min<size_t>(s.size(), L - 1u));
    return v;
}

// KeyText gives a zero-filled text without a length byte, cut at L with no terminator left, so 40
// 'x' in a 40-byte field has no zero byte at all.
std::vector<uint8_t> KeyText(const std::string& s, uint16_t L)
{
    std::vector<uint8_t> v(L, 0);
    std::memcpy(v.data(), s.data(), std::min<size_t>(s.size(), L));
    return v;
}

std::vector<uint8_t> BytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// WithZeros builds an expected part: the letters, then zero fill up to n. For example, "BERLIN"
// with n = 30 gives 6 letters and 24 zeros.
std::vector<uint8_t> WithZeros(const std::string& s, size_t n)
{
    std::vector<uint8_t> v = BytesOf(s);
    v.resize(n, 0);
    return v;
}

// LE writes the n low bytes of v, least significant first, and drops the higher bytes. For
// example, LE(0x0102, 2) is {2, 1}, and LE(0xFFFFFFFFFFFF, 6) is six 0xFF bytes.
std::vector<uint8_t> LE(uint64_t v, int n)
{
    std::vector<uint8_t> b(n);
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
}

// Date lays out a stored date as the year in 16-bit little-endian, then month, then day, which
// fills the 4-byte date fields used below. A negative year is stored through its uint16_t bit
// pattern.
std::vector<uint8_t> Date(int16_t year, uint8_t month, uint8_t day)
{
    std::vector<uint8_t> v(4);
    platform::StoreLE16(v.data(), static_cast<uint16_t>(year));
    v[2] = month;
    v[3] = day;
    return v;
}

// Flag shorthands: kINUMMER includes IN, kIPLZ includes both IA and IN, and kIPLZ_U pairs IA with
// the flag meant for U fields.
constexpr uint32_t kIN = storage::kFeldFlag_IN;
constexpr uint32_t kIA = storage::kFeldFlag_IA;
constexpr uint32_t kINUMMER = storage::kFeldFlag_IN | storage::kFeldFlag_INUMMER;
constexpr uint32_t kIPLZ = storage::kFeldFlag_IA | storage::kFeldFlag_IN | storage::kFeldFlag_IPLZ;
constexpr uint32_t kIPLZ_U = storage::kFeldFlag_IA | storage::kFeldFlag_IPLZ_U;

TEST(KeyPartLength, ByTypeAndKeyword)
{
    const struct {
        FeldDef field;
        bool shortDate;
        uint16_t expected;
        const char* reason;
    } cases[] = {
        {Field('D', 4), false, 3, "a date: year byte, month, day"},
        {Field('D', 4), true, 1, "a date in a short-date index: the year byte"},
        {Field('E', 4), true, 1, "E is a date"},
        {Field(storage::kTypeDateAe, 4), false, 3, "0xC4 is a date"},
        {Field('S', 41, kIA | kIN), false, 30, "41 - 1 + 1, at most 30"},
        {Field('S', 11), false, 11, "a plain S keeps its length byte"},
        {Field('S', 11, kIA), false, 10, "IA drops the length byte"},
        {Field('S', 11, kIN), false, 12, "IN adds one byte for the second letters"},
        {Field('S', 11, kINUMMER), false, 11, "INUMMER adds nothing"},
        {Field('S', 11, kIPLZ), false, 11, "IPLZ: one less for IA, one more for the folding"},
        {Field('A', 10, kIN), false, 11, "A with IN"},
        {Field('A', 40), false, 30, "a long text is cut to 30"},
        {Field('A', 0, kIA), false, 0, "an A field without length has no part"},
        {Field('U', 4, kIPLZ_U), false, 4, "IPLZ on U changes nothing"},
        {Field('L', 4, kIN), false, 4, "other types take their storage length"},
        {Field('O', 8), false, 8, ""},
        {Field('M', 300), false, 300, "a memo keeps its length (definitions refuse it as a key field)"},
    };
    // All rows share this one check line, so the reason text is streamed to tell which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(storage::KeyPartLength(c.field, c.shortDate), c.expected) << c.reason;
}

TEST(KeyPart, EncodingsByTypeFlagsAndValue)
{
    // Integer expectations follow the rows below. Signed types come most significant byte first
    // with the sign bit flipped, so G -1 stored as FF FF FF FF becomes 7F FF FF FF. Unsigned types
    // are only reversed, and P and Q are also complemented. Dates give year - 1880 clamped to
    // 0..255, then month and day.
    const struct {
        FeldDef field;
        bool shortDate;
        std::vector<uint8_t> value;
        std::vector<uint8_t> expected;
        const char* reason;
    } cases[] = {
        // Folded text.
        {Field('S', 21, kIN), false, Pascal("Müller", 21), WithZeros("MUELLER", 22),
         "ü folds to U followed by its second letter E"},
        {Field('S', 31, kIPLZ), false, Pascal("12345 Berlin", 31), WithZeros("BERLIN", 30),
         "IPLZ skips the postcode and the blank"},
        {Field('S', 31, kIPLZ), false, Pascal(" 123 45 ", 31), WithZeros("", 30),
         "digits and blanks only give an all-zero part"},
        {Field('A', 40, kIN), false, KeyText(std::string(40, 'x'), 40), BytesOf(std::string(30, 'X')),
         "a longer text is cut at the part"},
        {Field('S', 11, kIN), false, Pascal("Abc   ", 11), WithZeros("ABC", 12),
         "trailing blanks are removed before the zero fill"},
        {Field('A', 10, kIN), false, KeyText("Öl", 10), WithZeros("OEL", 11), "IN on an A field"},
        {Field('A', 10, kIN), false, KeyText("Straße", 10), WithZeros("STRASSE", 11), "ß spelled out"},
        {Field('A', 3, kIN), false, KeyText("abÄ", 3), BytesOf("ABAE"), "the second letter while room remains"},
        {Field('A', 2, kIN), false, KeyText("aÄ", 2), BytesOf("AAE"), "part 3: both letters of Ä fit"},
        {Field('A', 3, kIA | kIN), false, KeyText("abÄ", 3), BytesOf("ABA"), "no room for the second letter"},
        {Field('A', 8, kIN), false,
         KeyText("a\x01"
                 "b",
                 8),
         WithZeros("A B", 9), "control characters fold to blanks"},
        {Field('A', 10, kINUMMER), false, KeyText("12-34 5a", 10), WithZeros("12-345A", 10),
         "INUMMER on A: blanks dropped, the ASCII map"},
        {Field('A', 6, kINUMMER), false,
         KeyText("ä\x7f"
                 "é",
                 6),
         WithZeros("A\x7f"
                   "E",
                   6),
         "the ASCII map has no second letters"},
        {Field('S', 11, kINUMMER), false, Pascal("Müller", 11), WithZeros("MUELLER", 11), "INUMMER on S folds as IN"},
        // Plain texts.
        {Field('A', 8), false, KeyText("Abc   ", 8), WithZeros("Abc   ", 8), "a plain A keeps its blanks"},
        {Field('A', 6), false, KeyText("Abc", 6), WithZeros("Abc", 6), "a plain A up to its zero byte"},
        {Field('S', 6), false, Pascal("Abc", 6), {3, 'A', 'b', 'c', 0, 0}, "a plain S: its length byte first"},
        {Field('S', 6, kIA), false, Pascal("Abc", 6), WithZeros("Abc", 5), "IA: without the length byte"},
        {Field('S', 4), false, {200, 'x', 'y', 'z'}, BytesOf("\x03xyz"), "a length byte beyond the field is cut"},
        {Field('S', 40), false, Pascal(std::string(35, 'q'), 40),
         [] {
             // The part is capped at 30 bytes, which leaves 29 bytes for text after the length
             // byte. So the stored length 35 is reduced to 29 and only 29 'q' follow it.
             std::vector<uint8_t> v(30, 'q');
             v[0] = 29;
             return v;
         }(),
         "a length byte cut to the part less one"},
        // Dates.
        {Field('D', 4), false, Date(2024, 3, 15), {144, 3, 15}, "year - 1880, month, day"},
        {Field('D', 4), false, Date(1879, 12, 31), {0, 12, 31}, "1879 gives year byte 0"},
        {Field('D', 4), false, Date(1880, 1, 1), {0, 1, 1}, "1880 gives year byte 0"},
        {Field('D', 4), false, Date(2135, 1, 1), {255, 1, 1}, "2135 gives 255"},
        {Field('D', 4), false, Date(2136, 1, 1), {255, 1, 1}, "2136 gives 255"},
        {Field('D', 4), false, Date(2024, 3, 0), {0, 0, 0}, "an empty date: three zero bytes"},
        {Field('E', 4), true, Date(2024, 3, 15), {144}, "short-date index: one year byte"},
        {Field('D', 4), true, Date(2000, 0, 0), {120}, "an empty date keys by its stored year"},
        // Integers.
        {Field('G', 4), false, LE(0xFFFFFFFF, 4), {0x7F, 0xFF, 0xFF, 0xFF}, "G: -1"},
        {Field('G', 4), false, LE(0, 4), {0x80, 0, 0, 0}, "G: 0"},
        {Field('J', 4), false, LE(0x80000000, 4), {0, 0, 0, 0}, "J: the smallest value"},
        {Field('L', 4), false, LE(1, 4), {0x80, 0, 0, 1}, "L: 1"},
        {Field(storage::kTypeUe, 4), false, LE(0x7FFFFFFF, 4), {0xFF, 0xFF, 0xFF, 0xFF}, "0xDC: the largest value"},
        {Field('I', 2), false, LE(0xFFFE, 2), {0x7F, 0xFE}, "I: -2"},
        {Field('X', 6), false, LE(0xFFFFFFFFFFFF, 6), {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "X: -1"},
        {Field('X', 6), false, LE(1, 6), {0x80, 0, 0, 0, 0, 1}, "X: 1"},
        {Field('U', 4), false, LE(0x01020304, 4), {1, 2, 3, 4}, "U: most significant byte first"},
        {Field('U', 4, kIPLZ_U), false, LE(0x01020304, 4), {1, 2, 3, 4}, "IPLZ on U changes nothing"},
        {Field('W', 2), false, LE(0x0102, 2), {1, 2}, "W"},
        {Field('H', 8), false, LE(0x0102030405060708, 8), {1, 2, 3, 4, 5, 6, 7, 8}, "H: no bit inverted"},
        {Field('P', 1), false, {0}, {0xFF}, "P: 0 sorts after everything"},
        {Field('P', 1), false, {5}, {0xFA}, "P: complemented"},
        {Field('Q', 2), false, LE(0x0001, 2), {0xFF, 0xFE}, "Q: complemented, most significant first"},
        {Field('B', 1), false, {7}, {7}, "B as stored"},
        {Field('Y', 1), false, {200}, {200}, "Y as stored"},
        // Stored bytes.
        {Field('O', 8), false, LE(0x0102030405060708, 8), LE(0x0102030405060708, 8), "O as stored"},
        {Field('N', 4), false, LE(0x01020304, 4), LE(0x01020304, 4), "N in its stored order"},
        {Field('K', 4), false, LE(0x01020304, 4), LE(0x01020304, 4), "K in its stored order"},
        {Field('T', 2), false, {13, 45}, {13, 45}, "a time keeps its stored order"},
        {Field('Z', 3), false, {13, 45, 10}, {13, 45, 10}, ""},
        {Field('C', 1), false, {'x'}, {'x'}, ""},
        {Field('F', 3), false, {9, 8, 7}, {9, 8, 7}, "F: raw bytes"},
    };
    // Part also checks each row for writes past the part, on top of comparing the bytes.
    for (const auto& c : cases)
        EXPECT_EQ(Part(c.field, c.value, c.shortDate), c.expected) << c.reason;
}

// The order of keys made from values against the order of the values: for
// every pair, a < b gives key(a) < key(b) (or <= when ties are allowed).
template <typename T, typename Less>
void ExpectOrderKept(const FeldDef& f, bool shortDate, const std::vector<T>& values, Less less, bool strict,
                     const char* what)
{
    // Every key has the same length P, so memcmp over P bytes compares whole keys, just as an
    // index compares them byte-wise.
    const size_t P = storage::KeyPartLength(f, shortDate);
    std::vector<std::vector<uint8_t>> keys;
    for (const T& v : values) {
        // The record is at least sizeof(T) bytes so the memcpy fits when T is wider than the
        // field. For X, an int64_t fills 8 bytes, but only the first 6 belong to the field.
        std::vector<uint8_t> record(std::max<size_t>(f.length, sizeof(T)), 0);
        std::memcpy(record.data(), &v, sizeof(T));
        std::vector<uint8_t> key(P);
        storage::BuildKeyPart(f, shortDate, record.data(), key.data());
        keys.push_back(key);
    }
    // Reporting stops after five failures, since a broken encoding would otherwise fail thousands
    // of the 300 by 300 pairs.
    int failures = 0;
    for (size_t i = 0; i < values.size() && failures < 5; ++i) {
        for (size_t j = 0; j < values.size() && failures < 5; ++j) {
            // Each ordered pair is checked in both directions through the two full loops. Only
            // pairs where less holds are compared, so duplicate random values never demand a
            // strict key order.
            if (!less(values[i], values[j]))
                continue;
            const int c = std::memcmp(keys[i].data(), keys[j].data(), P);
            // With strict set the key must be smaller; otherwise equal keys are allowed and only a
            // greater key fails.
            if (strict ? c >= 0 : c > 0) {
                ADD_FAILURE() << what << ": values " << i << " and " << j << " in the wrong key order";
                ++failures;
            }
        }
    }
}

template <typename T>
std::vector<T> RandomValues(uint32_t variant, size_t n, std::vector<T> extremes)
{
    // Seeding with variant makes each run reproducible. The given extremes come first, and random
    // values fill the list up to n, possibly with duplicates.
    std::mt19937_64 random(variant);
    std::vector<T> values = std::move(extremes);
    while (values.size() < n) {
        // Small and large magnitudes both.
        const uint64_t r = random();
        switch (r % 4) {
            case 0:
                values.push_back(static_cast<T>(r % 1000));
                break;
            case 1:
                // The subtraction is unsigned. For r % 1000 == 5 it gives 2^64 - 5, which casts to
                // -5 for int16_t and to 65531 for uint16_t, so unsigned types also get values near
                // their maximum.
                values.push_back(static_cast<T>(0 - r % 1000));
                break;
            default:
                // Half of the draws take a fresh full 64-bit value truncated to T, which covers
                // large magnitudes of either sign.
                values.push_back(static_cast<T>(random()));
        }
    }
    return values;
}

TEST(KeyOrder, IntegerKeysSortLikeTheirValues)
{
    // Five seeds each give a separate set of 300 values per width.
    for (uint32_t variant = 1; variant <= 5; ++variant) {
        const auto i16 = RandomValues<int16_t>(variant, 300, {INT16_MIN, -1, 0, 1, INT16_MAX});
        const auto u16 = RandomValues<uint16_t>(variant, 300, {0, 1, 0x7FFF, 0x8000, 0xFFFF});
        const auto i32 = RandomValues<int32_t>(variant, 300, {INT32_MIN, -1, 0, 1, INT32_MAX});
        const auto u32 = RandomValues<uint32_t>(variant, 300, {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF});
        const auto u64 = RandomValues<uint64_t>(variant, 300, {0, 1, 1ull << 63, ~0ull});
        std::vector<int64_t> i48 = RandomValues<int64_t>(variant, 300, {-(1ll << 47), -1, 0, 1, (1ll << 47) - 1});
        for (int64_t& v : i48)
            v = (v << 16) >> 16;  // a signed 48-bit value
        const auto lessThan = [](auto a, auto b) { return a < b; };
        ExpectOrderKept(Field('I', 2), false, i16, lessThan, true, "I");
        // These four types share the signed 32-bit encoding shown in the table above, so one value
        // set checks them all.
        for (uint8_t type : {uint8_t('G'), uint8_t('J'), uint8_t('L'), storage::kTypeUe})
            ExpectOrderKept(Field(type, 4), false, i32, lessThan, true, "signed 32-bit");
        ExpectOrderKept(Field('X', 6), false, i48, lessThan, true, "X");
        ExpectOrderKept(Field('U', 4), false, u32, lessThan, true, "U");
        ExpectOrderKept(Field('U', 4, kIPLZ_U), false, u32, lessThan, true, "U with IPLZ");
        ExpectOrderKept(Field('W', 2), false, u16, lessThan, true, "W");
        ExpectOrderKept(Field('H', 8), false, u64, lessThan, true, "H");
        // P and Q sort in descending order of their stored bits.
        const auto greater = [](auto a, auto b) { return a > b; };
        ExpectOrderKept(Field('Q', 2), false, u16, greater, true, "Q");
        // One byte set serves P, which sorts descending, and B and Y, which keep their stored
        // order.
        const auto u8 = RandomValues<uint8_t>(variant, 100, {0, 1, 254, 255});
        ExpectOrderKept(Field('P', 1), false, u8, greater, true, "P");
        ExpectOrderKept(Field('B', 1), false, u8, lessThan, true, "B");
        ExpectOrderKept(Field('Y', 1), false, u8, lessThan, true, "Y");
    }
}

// Years outside 1880..2135 take the boundary's year byte and keep their month
// and day (the table above), so the order holds within those years.
TEST(KeyOrder, DateKeysSortLikeTheirDates)
{
    // dateLess compares full dates through PackedDate::Less, while yearLess looks only at the year
    // for the short-date check.
    const auto dateLess = [](const PackedDate& a, const PackedDate& b) { return PackedDate::Less(a, b); };
    const auto yearLess = [](const PackedDate& a, const PackedDate& b) { return a.year < b.year; };
    for (uint32_t variant = 1; variant <= 5; ++variant) {
        std::mt19937 random(variant);
        // The default PackedDate, the empty date, is kept first along with both boundary dates, so
        // it can be removed below by position.
        std::vector<PackedDate> inRange = {PackedDate(), PackedDate(1, 1, 1880), PackedDate(31, 12, 2135)};
        while (inRange.size() < 300) {
            // The constructor takes day, month, year. Days run 1..31 regardless of month, and
            // years 1880..2135 map onto year bytes 0..255 one to one.
            inRange.push_back(PackedDate(static_cast<uint8_t>(1 + random() % 31),
                                         static_cast<uint8_t>(1 + random() % 12),
                                         static_cast<int16_t>(1880 + random() % 256)));
        }
        // All three date types are checked with full three-byte parts, so shortDate is false here.
        for (uint8_t type : {uint8_t('D'), uint8_t('E'), storage::kTypeDateAe}) {
            ExpectOrderKept(Field(type, 4), false, inRange, dateLess, true, "dates 1880-2135");
        }
        // A short-date index orders by year; empty dates are left out (they key by
        // their stored year).
        inRange.erase(inRange.begin());
        // Strict order is still correct with one-byte keys because yearLess never holds for two
        // dates in the same year.
        ExpectOrderKept(Field('D', 4), true, inRange, yearLess, true, "short dates");
    }
}

TEST(IndexKey, PartsFollowTheKeyPositionsAndAGapAddsNothing)
{
    // Three fields lie side by side in a 14-byte record: U at offset 0, S of storage length 6 with
    // IN at 4, and the date at 10.
    FeldDef fields[3];
    fields[0] = Field('U', 4);
    fields[1] = Field('S', 6, kIN);
    fields[1].offset = 4;
    fields[2] = Field('D', 4);
    fields[2].offset = 10;
    // The record holds 0x0A0B0C0D little-endian, the length-byte text "xy", and the date
    // 1990-07-04.
    std::vector<uint8_t> record(14, 0);
    platform::StoreLE32(record.data(), 0x0A0B0C0D);
    record[4] = 2;
    record[5] = 'x';
    record[6] = 'y';
    platform::StoreLE16(record.data() + 10, 1990);
    record[12] = 7;
    record[13] = 4;

    IndexDef x;
    // keyFields maps key positions to field indexes. Filling with 3, one past the last field,
    // leaves position 2 without a field, so within keyFieldCount 4 it is the gap. The key order is
    // date, then text, then U.
    std::fill(std::begin(x.keyFields), std::end(x.keyFields), 3u);
    x.keyFields[0] = 2;
    x.keyFields[1] = 1;
    x.keyFields[3] = 0;
    x.keyFieldCount = 4;  // position 3 is a gap
    x.jFlag = 1;
    // The expected 12 shows that with jFlag set the date takes its one-byte short-date part: 1 for
    // the date, 7 for S 6 with IN, 4 for U.
    ASSERT_EQ(storage::IndexKeyLength(x, fields, 3), 1u + 7u + 4u);
    // The buffer is pre-filled with 0xEE so its last four bytes show that nothing is written past
    // the 12-byte key.
    std::vector<uint8_t> key(16, 0xEE);
    storage::BuildIndexKey(x, fields, 3, record.data(), key.data());
    // The key is 110 = 1990 - 1880, then "xy" folded to XY with zero fill to 7 bytes, then U most
    // significant byte first.
    const std::vector<uint8_t> expected = {110,  'X',  'Y',  0,    0,    0,    0,    0,
                                           0x0A, 0x0B, 0x0C, 0x0D, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(key, expected);
}

}  // namespace
