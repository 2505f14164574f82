// The recently used records of a table: 25 keys of the main-key length, the
// newest first, built from the stored bytes of the first index's key fields.
#include "tables/recent/recent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/use/useobjgroup.h"
#include "tables/write/write_fixture.h"

namespace {

using writetest::WriteFixture;

// Artikel's first index keys Nr (4 bytes) and Pos (1 byte), giving recent keys of 5 bytes. recent_
// holds 25 such places and is handed to the table as its list.
class RecentTest : public WriteFixture {
protected:
    RecentTest()
    {
        table_ = Open("Artikel", {"Nr A 4 HI", "Text A 10", "Pos Y HI_2"}, "Artikel");
        T(table_).recentKeys = recent_.data();
    }

    // Puts a record with this key into the buffer and adds it.
    void Add(const std::string& nr, uint8_t pos = 1)
    {
        Use(table_);
        Zero(table_);
        Put(table_, 0, nr);
        *At(table_, 2) = pos;
        // Adds the key built from the current table's record buffer.
        DB_RecentAdd();
    }
    // The places in use, as "Nr/Pos".
    std::vector<std::string> Places() const
    {
        std::vector<std::string> v;
        for (uint32_t p = 0; p < tables::kRecentPlaces; ++p) {
            if (!tables::RecentPlaceUsed(table_, p))
                continue;
            const uint8_t* k = tables::RecentPlace(table_, p);
            // Each place is shown as the Nr bytes up to the first zero, then the Pos byte as a
            // number.
            v.push_back(std::string(reinterpret_cast<const char*>(k), strnlen(reinterpret_cast<const char*>(k), 4)) +
                        "/" + std::to_string(k[4]));
        }
        return v;
    }

    uint16_t table_ = 0;
    std::vector<uint8_t> recent_ = std::vector<uint8_t>(tables::kRecentPlaces * 5, 0);
};

TEST_F(RecentTest, TheKeyIsTheStoredBytesOfTheKeyFieldsInIndexOrder)
{
    EXPECT_EQ(DB_RecentKeyLength(table_), 5);
    Use(table_);
    Zero(table_);
    Put(table_, 0, "AB");
    Put(table_, 1, "ignored");
    *At(table_, 2) = 7;
    uint8_t key[256];
    std::memset(key, 0xEE, sizeof key);
    DB_RecentKey(key);
    // "AB" is zero-padded to 4 bytes and followed by Pos 7. Text is not part of the key. The 0xEE
    // left after them shows that exactly 5 bytes were written.
    const uint8_t expected[] = {'A', 'B', 0, 0, 7, 0xEE};
    EXPECT_EQ(std::memcmp(key, expected, sizeof expected), 0);
}

TEST_F(RecentTest, TheNewestKeyComesFirst)
{
    using V = std::vector<std::string>;
    struct Case {
        std::vector<std::pair<std::string, uint8_t>> adds;
        V places;
        const char* why;
    } cases[] = {
        {{{"A", 1}, {"B", 1}, {"C", 1}}, V{"C/1", "B/1", "A/1"}, "newest first"},
        {{{"A", 1}, {"B", 1}, {"B", 1}}, V{"B/1", "A/1"}, "the key at place 0 again changes nothing"},
        {{{"A", 1}, {"B", 1}, {"C", 1}, {"A", 1}}, V{"A/1", "C/1", "B/1"}, "a key at place i moves to the front"},
        {{{"A", 1}, {"A", 2}}, V{"A/2", "A/1"}, "every key field counts"},
        {{{"A", 1}, {"", 0}}, V{"A/1"}, "an all-zero key changes nothing"},
    };
    for (const Case& c : cases) {
        // Every case starts from an empty list.
        std::fill(recent_.begin(), recent_.end(), 0);
        for (const auto& [nr, pos] : c.adds)
            Add(nr, pos);
        EXPECT_EQ(Places(), c.places) << c.why;
    }
}

TEST_F(RecentTest, AFullListDropsTheOldestKey)
{
    // Adding 26 keys to 25 places drops N1, the oldest.
    for (int i = 1; i <= 26; ++i)
        Add(std::string("N").append(std::to_string(i)));
    const std::vector<std::string> places = Places();
    ASSERT_EQ(places.size(), 25u);
    EXPECT_EQ(places.front(), "N26/1");
    EXPECT_EQ(places.back(), "N2/1");
    // N14 is already in the list, so it only moves to the front and N2 stays last.
    Add("N14");  // from the middle of a full list: nothing falls off
    EXPECT_EQ(Places().size(), 25u);
    EXPECT_EQ(Places()[0], "N14/1");
    EXPECT_EQ(Places()[1], "N26/1");
    EXPECT_EQ(Places().back(), "N2/1");
}

TEST_F(RecentTest, ARemovedPlaceLetsTheLaterOnesMoveUp)
{
    for (const char* nr : {"A", "B", "C"})
        Add(nr);
    // Removing place 1 ("B") lets "A" move up from place 2.
    tables::RecentRemove(table_, 1);
    EXPECT_EQ(Places(), (std::vector<std::string>{"C/1", "A/1"}));
    tables::RecentRemove(table_, 24);  // the last place: nothing else moves
    EXPECT_EQ(Places(), (std::vector<std::string>{"C/1", "A/1"}));
}

TEST_F(RecentTest, ATableWithoutARecentListKeepsNone)
{
    // Without a list, DB_RecentAdd stores nothing and the test buffer stays all zero.
    T(table_).recentKeys = nullptr;
    Add("A");
    EXPECT_EQ(tables::RecentPlace(table_, 0), nullptr);
    EXPECT_TRUE(std::all_of(recent_.begin(), recent_.end(), [](uint8_t b) { return b == 0; }));
}

// ---- the mask's table group ---------------------------------------------------

class UseObjGroupTest : public WriteFixture {};

TEST_F(UseObjGroupTest, TheGroupTakesTheTableAndItsDefinedFriendsAtOnce)
{
    const uint16_t a = Open("Haupt", {"Nr A 4 HI"});
    const uint16_t b = Open("FreundA", {"Nr A 4 HI"});
    const uint16_t c = Open("FreundB", {"Nr A 4 HI"});
    T(a).friendTables[0] = b;
    // Slot 1 names no defined table and is skipped. The group holds a, b and c.
    T(a).friendTables[1] = 250;  // names no defined table: skipped
    T(a).friendTables[3] = c;
    Use(c);
    {
        // Building the group makes a the current table. Its destructor restores the table that was
        // current before, here c.
        DB_UseObjGroup group(a);
        EXPECT_EQ(group.count(), 3u);
        EXPECT_EQ(storage::Dict().DBI_AktTabelle, a);
        EXPECT_EQ(group.object(1).table(), b);
        EXPECT_EQ(group.object(2).table(), c);
        // The lock raises the access level of every table in the group, and Release brings each
        // back to 0.
        EXPECT_TRUE(group.PerformanceLock());
        for (uint16_t t : {a, b, c})
            EXPECT_GT(T(t).file.accessLevel, 0) << t;
        group.Release();
        for (uint16_t t : {a, b, c})
            EXPECT_EQ(T(t).file.accessLevel, 0) << t;
    }
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, c);  // the current table is back
}

TEST_F(UseObjGroupTest, AGroupOverNoTableHasNothingToLock)
{
    // Table 240 is not defined, so the group is empty. Locking it still succeeds, and Release has
    // nothing to release.
    DB_UseObjGroup group(240);
    EXPECT_EQ(group.count(), 0u);
    EXPECT_TRUE(group.PerformanceLock());
    group.Release();
}

}  // namespace
