// Comparing a stored anchor with the definition's: one table of cases over the
// decisions of Dat_Aend, built from anchors written by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/structure/anker.h"

namespace {

// One field of a hand-built anchor: its name, its type character, its length and its key-flag
// bits, which default to none.
struct F {
    const char* name;
    uint8_t type;
    uint16_t length;
    uint8_t keyFlags = 0;
};
// One index of a hand-built anchor: its name, the numbers of its key fields as positions in the
// field list, and its flag bits, which default to none.
struct X {
    const char* name;
    std::vector<uint16_t> keys;
    uint8_t flags = 0;
};

// Builds an anchor in memory in the current format. The field and index counts in the header come
// from the sizes of the two vectors, so they agree with the entries pushed below.
Anker Make(uint16_t version, uint8_t flags, const std::vector<F>& fields, const std::vector<X>& indexes)
{
    Anker a;
    a.kopf.SetFormat(tables::kAnkerFormat);
    a.kopf.SetVersion(version);
    a.kopf.SetFieldCount(uint16_t(fields.size()));
    a.kopf.SetIndexCount(uint8_t(indexes.size()));
    a.kopf.SetFlags(flags);
    for (const F& f : fields) {
        tables::AnkerFeld e;
        e.SetName(f.name);
        e.SetType(f.type);
        e.SetLength(f.length);
        e.SetKeyFlags(f.keyFlags);
        a.felder.push_back(e);
    }
    for (const X& x : indexes) {
        tables::AnkerIndex e;
        e.SetName(x.name);
        // The key count is set before the key fields, one per position p, each holding the field
        // number x.keys[p].
        e.SetKeyFieldCount(uint8_t(x.keys.size()));
        for (size_t p = 0; p < x.keys.size(); ++p)
            e.SetKeyField(uint32_t(p), x.keys[p]);
        e.SetFlags(x.flags);
        a.indizes.push_back(e);
    }
    return a;
}

// The current-layout flag that nearly every case carries; the old-code-page case leaves it clear.
constexpr uint8_t kCur = tables::kAnkerFlagCurrentLayout;

// The definition every case compares against: NAME A 20 (key), ORT A 10, BETRAG
// U, AKTIV B; index NAME over field 0.
const std::vector<F> kFields = {
    {"NAME", 'A', 20, tables::kAnkerKeyIN}, {"ORT", 'A', 10}, {"BETRAG", 'U', 4}, {"AKTIV", 'B', 1}};
// The one index NAME, keyed on field 0 of kFields.
const std::vector<X> kIndexes = {{"NAME", {0}}};

// One row of the decision table: the stored and defined anchors, the three expected decisions, the
// expected field map and the expected note bits.
struct AendCase {
    const char* why;
    Anker stored;
    Anker defined;
    bool anker, indizes, umkopieren;
    // One entry per stored field giving its place among the defined fields, or -1 when it has
    // none. For example, five stored fields against the four of kFields give {0, -1, 1, 2, 3}.
    std::vector<int32_t> map;
    // The bits the cases expect: 4 when the version is raised, 8 when the field count changes, 1
    // when a field's type, length or place changes, and 2 for the old code page.
    uint8_t notes;
};

// Takes the list by value, so replacing entry k never touches the shared kFields.
std::vector<F> With(std::vector<F> f, size_t k, F changed)
{
    f[k] = changed;
    return f;
}

// Each case runs Dat_Aend once on its stored and defined anchors. PLZ inserted at place 1 shifts
// ORT, BETRAG and AKTIV one place on, so the map is {0, 2, 3, 4}.
TEST(DatAendTest, DecisionsAndFieldMap)
{
    const Anker def = Make(1, kCur, kFields, kIndexes);
    // Five fields with PLZ at place 1. As a defined list it is an insertion; as a stored list
    // against kFields it is a dropped field.
    std::vector<F> inserted = kFields;
    inserted.insert(inserted.begin() + 1, F{"PLZ", 'A', 5});
    std::vector<F> appended = kFields;
    appended.push_back({"NEU", 'L', 4});
    const std::vector<AendCase> cases = {
        {"equal", def, def, false, false, false, {0, 1, 2, 3}, 0},
        {"version raised converts although no field changed",
         def,
         Make(2, kCur, kFields, kIndexes),
         true,
         true,
         true,
         {0, 1, 2, 3},
         4},
        {"an index added rebuilds without converting",
         def,
         Make(1, kCur, kFields, {{"NAME", {0}}, {"ORT", {1}}}),
         true,
         true,
         false,
         {0, 1, 2, 3},
         0},
        {"B became Y with its length and place: nothing",
         def,
         Make(1, kCur, With(kFields, 3, {"AKTIV", 'Y', 1}), kIndexes),
         false,
         false,
         false,
         {0, 1, 2, 3},
         0},
        {"a key-flag bit rewrites and rebuilds",
         def,
         Make(1, kCur, With(kFields, 1, {"ORT", 'A', 10, tables::kAnkerKeyIA}), kIndexes),
         true,
         true,
         false,
         {0, 1, 2, 3},
         0},
        {"a field appended: all three", def, Make(1, kCur, appended, kIndexes), true, true, true, {0, 1, 2, 3}, 8},
        {"a field inserted with a raised version moves the map",
         def,
         Make(2, kCur, inserted, {{"NAME", {0}}}),
         true,
         true,
         true,
         {0, 2, 3, 4},
         4 | 8 | 1},
        {"a type changed without a raised version converts",
         def,
         Make(1, kCur, With(kFields, 2, {"BETRAG", 'L', 4}), kIndexes),
         true,
         true,
         true,
         {0, 1, 2, 3},
         1},
        {"a length changed without a raised version converts",
         def,
         Make(1, kCur, With(kFields, 1, {"ORT", 'A', 30}), kIndexes),
         true,
         true,
         true,
         {0, 1, 2, 3},
         1},
        {"a renamed field of the same type and length passes the quick check",
         def,
         Make(1, kCur, With(kFields, 1, {"STADT", 'A', 10}), kIndexes),
         false,
         false,
         false,
         {0, 1, 2, 3},
         0},
        {"old code page (bit 0 clear) converts", Make(1, 0, kFields, kIndexes), def, true, true, true, {0, 1, 2, 3}, 2},
        {"stamp bit differs, fields equal: nothing",
         Make(1, kCur | tables::kAnkerFlagStampMode2, kFields, kIndexes),
         def,
         false,
         false,
         false,
         {0, 1, 2, 3},
         0},
        {"XX: the first two characters of the stored name are free",
         Make(1, kCur, kFields, {{"Q7KUNDE", {0}}}),
         Make(1, kCur, kFields, {{"XXKUNDE", {0}}}),
         false,
         false,
         false,
         {0, 1, 2, 3},
         0},
        {"ds in any case",
         Make(1, kCur, kFields, {{"abKUNDE", {0}}}),
         Make(1, kCur, kFields, {{"DsKUNDE", {0}}}),
         false,
         false,
         false,
         {0, 1, 2, 3},
         0},
        {"other prefixes are compared",
         Make(1, kCur, kFields, {{"ABKUNDE", {0}}}),
         Make(1, kCur, kFields, {{"YYKUNDE", {0}}}),
         true,
         true,
         false,
         {0, 1, 2, 3},
         0},
        {"index names ignore case", Make(1, kCur, kFields, {{"name", {0}}}), def, false, false, false, {0, 1, 2, 3}, 0},
        {"another key field rebuilds",
         def,
         Make(1, kCur, kFields, {{"NAME", {1}}}),
         true,
         true,
         false,
         {0, 1, 2, 3},
         0},
        {"the M flag rebuilds",
         def,
         Make(1, kCur, kFields, {{"NAME", {0}, tables::AnkerIndex::kFlagM}}),
         true,
         true,
         false,
         {0, 1, 2, 3},
         0},
        {"a stored key field beyond the stored fields never matches",
         Make(1, kCur, kFields, {{"NAME", {900}}}),
         def,
         true,
         true,
         false,
         {0, 1, 2, 3},
         0},
        {"a field dropped: its stored entry has no place",
         Make(1, kCur, inserted, kIndexes),
         Make(2, kCur, kFields, kIndexes),
         true,
         true,
         true,
         {0, -1, 1, 2, 3},
         4 | 8 | 1},
    };
    // SCOPED_TRACE puts the case's text into every failure raised inside this loop.
    for (const AendCase& c : cases) {
        SCOPED_TRACE(c.why);
        // All five results of a single comparison are checked together, so a case pins both the
        // decisions and the map.
        const tables::DatAendErgebnis r = Dat_Aend(c.stored, c.defined);
        EXPECT_EQ(r.ankerNeu, c.anker);
        EXPECT_EQ(r.indizesNeu, c.indizes);
        EXPECT_EQ(r.umkopieren, c.umkopieren);
        EXPECT_EQ(r.feldMap, c.map);
        EXPECT_EQ(r.readOnlyNotes, c.notes);
    }
}

// A stored field goes to the first defined field of its name that no earlier stored field has
// taken.
TEST(DatAendTest, MapTakesTheFirstFreeFieldOfTheName)
{
    // Two stored fields of one name: the second takes the next free one.
    const Anker stored = Make(1, kCur, {{"A", 'U', 4}, {"DUP", 'U', 4}, {"DUP", 'U', 4}}, {});
    const Anker defined = Make(2, kCur, {{"DUP", 'U', 4}, {"A", 'U', 4}, {"X", 'U', 4}, {"DUP", 'U', 4}}, {});
    // Stored A maps to 1. The first stored DUP maps to 0, the first DUP. The second stored DUP
    // skips the taken 0 and X at 2 and maps to 3.
    EXPECT_EQ(Dat_Aend(stored, defined).feldMap, (std::vector<int32_t>{1, 0, 3}));
}

}  // namespace
