// The full-text filter of record lists over real tables: "Fahrzeug" with a long
// and a short text field, a telephone field, a number-plate field and a link to
// "Kunde", whose name the filter finds through the linked-field text.
#include "dialogs/lists/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/lists/private_runtime.h"
#include "storage/selection/counting.h"
#include "tables/extras/extras.h"
#include "tables/write/write_fixture.h"
#include "ui/boxes/message_box.h"

namespace {

using dialogs::FullTextFilter;
using writetest::WriteFixture;

// ---- terms ------------------------------------------------------------------

struct TermCase {
    // The raw search text as typed; vertical bars separate terms and leading stars are counted
    // apart from them.
    const char* text;
    int stars;
    // Each expected term in its folded form, e.g. an umlaut written out as two letters and all
    // letters upper case, as the second case shows.
    std::vector<std::string> terms;  // folded
    const char* why;
};

// Each case parses a fresh term set, so no count or star total carries over from one case to the
// next.
TEST(FullTextTerms, TheSearchTextSplitsIntoAtMostFiveFoldedTerms)
{
    const TermCase cases[] = {
        {"", 0, {}, "no text, no term"},
        {"müller", 0, {"MUELLER"}, "folded for matching"},
        {"**abc|def", 2, {"ABC", "DEF"}, "leading stars are counted, not part of the first term"},
        {"a||b|", 0, {"A", "B"}, "empty parts are skipped"},
        {"1|2|3|4|5|6", 0, {"1", "2", "3", "4", "5"}, "a sixth term is ignored"},
        {"***", 3, {}, "only stars"},
    };
    for (const TermCase& c : cases) {
        VL_Suchbegriffe set;
        // The length is passed explicitly, so a term set parsed from the empty text sees zero
        // bytes and yields no term.
        set.ParseTerms(c.text, int(std::string(c.text).size()));
        EXPECT_EQ(set.leadingStars, c.stars) << c.why;
        std::vector<std::string> got;
        // Only the first count entries are read; the entries past it are not part of the answer.
        for (int k = 0; k < set.count; ++k)
            got.emplace_back(set.terms[k].text.GetText());
        EXPECT_EQ(got, c.terms) << c.why;
    }
}

// Prepare derives, from the folded text, a form with blanks turned into hyphens, the digits alone,
// and two flags; the filter later uses the mostlyDigits flag to decide whether edits are allowed.
TEST(FullTextTerms, ATermKnowsItsDigitsItsGroupsAndWhetherItIsMostlyDigits)
{
    struct Case {
        const char* text;
        const char* hyphenated;
        const char* digits;
        bool letters;
        bool mostlyDigits;
        const char* why;
    } cases[] = {
        {"1234", "1234", "1234", false, true, "four digits"},
        {"Abcd", "ABCD", "", true, true, "four characters are mostly digits by length"},
        {"Schneiderei", "SCHNEIDEREI", "", true, false, "a word"},
        {"Haus 12345", "HAUS-12345", "12345", true, true, "a quarter digits"},
        {"+49 171", "-49-171", "0049171", false, true, "a '+' becomes 00"},
        {"m ab 123", "M-AB-123", "123", true, true, "a plate"},
    };
    for (const Case& c : cases) {
        VL_Suchbegriff t;
        t.text.Assign(c.text);
        // Prepare is called after the text is assigned, because every derived member is computed
        // from that text.
        t.Prepare();
        EXPECT_STREQ(t.hyphenated.GetText(), c.hyphenated) << c.why;
        EXPECT_STREQ(t.digits.GetText(), c.digits) << c.why;
        EXPECT_EQ(t.hasLetters != 0, c.letters) << c.why;
        EXPECT_EQ(t.mostlyDigits != 0, c.mostlyDigits) << c.why;
    }
}

// ---- matching folded texts -------------------------------------------------------

// The filter's matcher looks for a plain substring before it runs the fuzzy
// matcher; its answers must be the fuzzy matcher's, edits or not, wildcards or
// not, occurrences running past the text's end included.
TEST(FullTextMatch, TheSubstringShortcutAnswersAsTheFuzzyMatcher)
{
    struct Case {
        const char* text;
        const char* term;
        bool edits;
        // The matcher's answer: 0 for no hit, 1 for a plain hit, and higher values for hits that
        // run past the text's end or need an edit, as the cases show.
        int expected;
    } cases[] = {
        {"SCHNEIDEREI AM MARKT", "MARKT", false, 1},
        {"SCHNEIDEREI AM MARKT", "MARKTP", false, 2},    // one character past the end
        {"SCHNEIDEREI AM MARKT", "MARKTPL", false, 3},   // two
        {"SCHNEIDEREI AM MARKT", "MARKTPLA", false, 0},  // three are too many
        {"SCHNEIDEREI AM MARKT", "SCHNEIDAREI", false, 0},
        {"SCHNEIDEREI AM MARKT", "SCHNEIDAREI", true, 2},
        {"SCHNEIDEREI AM MARKT", "SCH???DEREI", false, 1},
        {"SCHNEIDEREI AM MARKT", "SCHN*MARKT", false, 1},
        {"", "A", false, 0},
        {"ABC", "", false, 1},
    };
    // Each case checks both matchers against the same expected value, so a case that passes proves
    // the two agree on it.
    for (const Case& c : cases) {
        const int n = int(std::strlen(c.text)), m = int(std::strlen(c.term));
        EXPECT_EQ(dialogs::MatchFoldedText(c.text, n, c.term, m, c.edits), c.expected) << c.text << " / " << c.term;
        EXPECT_EQ(base::cstr_core::FuzzyMatchPattern(c.text, n, c.term, m, c.edits), c.expected) << c.term;
    }
    // Random texts and terms over a few letters, where near hits are common.
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // A 15-bit value from a linear congruential step; modulo 3, 4 or 6 below, it picks from
        // the alphabet.
        return (seed >> 16) & 0x7FFF;
    };
    // Texts draw with modulo 3 and so contain only A, B and C; terms draw with modulo 4, which
    // makes A twice as likely, or in every fourth round with modulo 6, which adds the wildcards.
    const char alphabet[] = "ABCA?*";
    for (int round = 0; round < 4000; ++round) {
        std::string text, term;
        for (uint32_t i = next() % 24; i > 0; --i)
            text += alphabet[next() % 3];
        for (uint32_t i = next() % 7; i > 0; --i)
            term += alphabet[next() % (round % 4 == 0 ? 6 : 4)];
        // About half the rounds allow edits, so both settings of the fuzzy matcher are compared.
        const bool edits = next() % 2 == 0;
        EXPECT_EQ(
            dialogs::MatchFoldedText(text.data(), int(text.size()), term.data(), int(term.size()), edits),
            base::cstr_core::FuzzyMatchPattern(text.data(), int(text.size()), term.data(), int(term.size()), edits))
            << text << " / " << term << " edits " << edits;
    }
}

// ---- records ------------------------------------------------------------------

class FilterTest : public WriteFixture {
protected:
    FilterTest()
    {
        // The specs give a name, a type letter, a length and optional marks; the marks on Tel, Kfz
        // and Km are what make the filter treat those fields as telephone, plate and searchable
        // number.
        kunde_ = Open("Kunde", {"Nr A 6 HI", "Name A 30"}, "Kunden");
        fahrzeug_ = Open("Fahrzeug",
                         {"Nr A 6 HI", "Notiz A 40", "Kurz A 20", "Tel A 20 TELMAIL", "Kfz A 12 KFZ",
                          "Halter A 6 SF_Kunde", "Km U VLVS"},
                         "Fahrzeuge");
        Make(kunde_, {"K1", "Müller"});
        Make(kunde_, {"K2", "Zimmermann"});
        // Each car's texts fill fields 0 to 5 in order, and the kilometre count goes into field 6;
        // F1 and F3 both link to customer K1.
        Car({"F1", "Schneiderei am Marktplatz", "Bäckerei", "0171 234 567", "M AB 123", "K1"}, 120000);
        Car({"F2", "Gärtnerei Sonnenblume", "Schlosserei", "089 555 1212", "HH XY 99", "K2"}, 5);
        Car({"F3", "", "Marktplatz", "info@example.de", "B C 1", "K1"}, 0);
        // The filter asks for extra text per record; this callback joins through the Halter field
        // (five fields after the first) and appends the Kunde name, so a customer name finds that
        // customer's cars.
        filter_.SetLinkedText([this](CStr1000& out, const uint8_t* record, int32_t) {
            const uint32_t link = T(fahrzeug_).firstField + 5;
            SubTab_Join(link, 1, record);
            out.Append(Text(kunde_, 1).c_str());
        });
    }

    void Car(std::initializer_list<std::string> texts, uint32_t km)
    {
        // The table is selected and its record buffer cleared before filling, so fields left out
        // stay zero.
        Use(fahrzeug_);
        Zero(fahrzeug_);
        int k = 0;
        for (const std::string& s : texts)
            Put(fahrzeug_, k++, s);
        // Km is an unsigned field; four bytes are copied raw into it, so 120000 is stored as a
        // number, not as text.
        std::memcpy(At(fahrzeug_, 6), &km, 4);
        ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
    }

    // The cars the filter keeps, in the list's order.
    std::vector<std::string> Filter(const std::string& text)
    {
        // The terms must be set before Count, which keeps the records matching them.
        filter_.SetTerms(text.c_str(), int(text.size()));
        Use(fahrzeug_);
        // Count returns how many records the filter kept; the kept records are then read back by
        // position 1 to n, in the list's order.
        const int32_t n = filter_.Count(nullptr, nullptr, 0, nullptr, 1);
        std::vector<std::string> keys;
        for (int32_t p = 1; p <= n; ++p) {
            // The table is selected again on every pass, in case reading a position or the
            // linked-text join changed the current table.
            Use(fahrzeug_);
            if (DB_GoAndGet(p, false, 3, 1) == 1)
                keys.push_back(Text(fahrzeug_, 0));
        }
        return keys;
    }

    liststest::PrivateRuntime runtime_;
    FullTextFilter filter_;
    // Handles of the two tables, set in the constructor and used by every test.
    uint16_t kunde_ = 0, fahrzeug_ = 0;
};

TEST_F(FilterTest, TheFilterKeepsTheRecordsThatContainEveryTerm)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        V keys;
        // When only similar, not exact, matches exist, Count asks through a message box before
        // keeping them; the test answers yes.
        bool similarQuestion;  // only similar matches: the count asks
        const char* why;
    } cases[] = {
        {"Schneiderei", V{"F1"}, false, "a word of the long field"},
        {"Marktplatz", V{"F1", "F3"}, false, "a word in either text field"},
        {"Marktplatz|Bäckerei", V{"F1"}, false, "both terms are required"},
        {"Schneidarei", V{"F1"}, true, "a one-letter typo in a 40-byte field is found"},
        {"Schlossarei", V{}, false, "a one-letter typo in a 20-byte field is not"},
        {"234567", V{"F1"}, false, "telephone digits typed without blanks"},
        {"234 567", V{"F1"}, false, "telephone digits typed with other blanks"},
        {"23a567", V{}, false, "a telephone number is not found by a term with letters"},
        {"example", V{"F3"}, false, "an address in a telephone field is searched as text"},
        {"M-AB-123", V{"F1"}, false, "a plate typed with hyphens"},
        {"hh xy 99", V{"F2"}, false, "a plate typed with blanks and small letters"},
        {"Müller", V{"F1", "F3"}, false, "the name of the linked customer"},
        {"Zimmermann|Sonnenblume", V{"F2"}, false, "a linked name and an own field"},
        {"120000", V{"F1"}, false, "a number field marked for the search, as decimal text"},
        {"Schneiderei|Bäckerei|234567|M-AB-123|Müller|Nirgends", V{"F1"}, false, "a sixth term is ignored"},
    };
    for (const Case& c : cases) {
        // The expectation is set before filtering, so the question raised inside Count meets an
        // answer.
        if (c.similarQuestion)
            boxes_.ExpectContaining("keine exakt passenden", ui::IDYES);
        EXPECT_EQ(Filter(c.text), c.keys) << c.why;
        // Verify checks that an expected box was shown, and that no other box appeared, before the
        // next case.
        boxes_.Verify();
    }
}

TEST_F(FilterTest, AnExactHitRanksAboveAMatchWithAnEdit)
{
    // The searchable fields are built first, because MatchRecord examines only those fields.
    filter_.BuildSearchableFields(fahrzeug_);
    Use(fahrzeug_);
    Zero(fahrzeug_);
    Put(fahrzeug_, 0, "F1");
    // Reads F1 by its key into the record buffer, which was cleared apart from the key.
    ASSERT_EQ(DB_Read(0, 3, 1, 1), 1);
    // A copy of the record, so that the linked-text join inside MatchRecord cannot change the
    // bytes the later calls examine.
    const std::vector<uint8_t> record(Rec(fahrzeug_), Rec(fahrzeug_) + T(fahrzeug_).file.recordSize1);
    const auto match = [&](const char* text) {
        filter_.SetTerms(text, int(strlen(text)));
        return filter_.MatchRecord(record.data());
    };
    EXPECT_EQ(match("Schneiderei"), dialogs::kExactMatch);
    EXPECT_EQ(match("Schneidarei"), 3);              // one edit
    // With two terms, the record is ranked by its weaker term, the one with an edit, as oneByOne
    // below combines them by taking the maximum.
    EXPECT_EQ(match("Schneiderei|Schneidarei"), 3);  // the worst term decides
    EXPECT_EQ(match("Nirgends"), dialogs::kNoMatch);
}

// Random records of plain text fields (short, long, length-prefixed, memo;
// umlauts, blanks, hyphens, a leading 0xF8, empty fields) and random terms:
// the filter answers every record as each field folded and matched on its own
// answers it.
TEST_F(FilterTest, TheTextFieldsTogetherAnswerAsEachFieldMatchedOnItsOwn)
{
    // Field 0 is a key; fields 1 to 4 cover the short, long, length-prefixed ('S') and memo ('M')
    // kinds.
    const uint16_t plain = Open("Plain", {"Nr A 6 HI", "Kurz A 12", "Lang A 48", "Lp S 20", "Memo M 40"}, "Plain");
    FullTextFilter filter;
    filter.BuildSearchableFields(plain);
    // All five fields are searchable, the key included; it stays zero below and so is skipped.
    ASSERT_EQ(filter.SearchableFields().size(), 5u);
    const uint32_t size = T(plain).file.recordSize1;
    std::vector<uint8_t> record(size);
    uint32_t seed = 53;
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 16) & 0x7FFF) % n;
    };
    const std::string alphabet =
        "ab c-\xE4\xDF\xF6"
        "AB1 2";
    const auto text = [&](uint32_t longest) {
        std::string t;
        if (next(12) == 0)
            t += '\xF8';
        for (uint32_t i = next(longest + 1); i > 0; --i)
            t += alphabet[next(uint32_t(alphabet.size()))];
        return t.substr(0, longest);
    };
    // The answer of the fields one by one: each folded as a search key and
    // matched alone, the terms combined as the filter combines them.
    const auto oneByOne = [&](const VL_Suchbegriffe& terms) {
        // Starts at 1, the best rank, so that the worst term found raises it.
        int overall = 1;
        for (int k = 0; k < terms.count; ++k) {
            const VL_Suchbegriff& term = terms.terms[k];
            // Five stands for no hit in any field; each field that hits lowers the term's rank to
            // its best match.
            int q = 5;
            for (const uint32_t n : filter.SearchableFields()) {
                const FeldDef& f = Feld(n);
                const uint8_t* p = record.data() + f.offset;
                // A field whose first byte is zero is empty, or an 'S' field of length zero, and
                // cannot hit.
                if (p[0] == 0)
                    continue;
                CStr2000 folded;
                if (f.type == 'S')
                    folded.AssignN(reinterpret_cast<const char*>(p + 1), std::min<int>(p[0], f.length - 1));
                else
                    folded.AssignN(reinterpret_cast<const char*>(p), f.length);
                folded.MakeSearchKey();
                const int r = dialogs::MatchFoldedText(folded.GetText(), folded.Length(), term.text.GetText(),
                                                       term.text.Length(), !term.mostlyDigits && f.length > 31);
                q = std::min(q, r >= 1 && r <= 4 ? r : 5);
            }
            overall = std::max(overall, q);
        }
        // Maps the matcher's ranks to the filter's: e.g. a worst term with one edit yields rank 2
        // from MatchFoldedText and 3 here, the value the exact-hit test expects.
        return overall >= 5 ? dialogs::kNoMatch : overall + 1;
    };
    // Counts how often each answer occurs; the answers serve as indices into this array.
    int answers[6] = {};
    for (int round = 0; round < 3000; ++round) {
        // Zeroing the whole record each round leaves no text from earlier rounds and makes every
        // skipped field empty.
        std::fill(record.begin(), record.end(), 0);
        for (int k = 1; k <= 4; ++k) {
            const FeldDef& f = Feld(T(plain).firstField + k);
            uint8_t* p = record.data() + f.offset;
            if (next(5) == 0)
                continue;  // an empty field
            if (f.type == 'S') {
                const std::string t = text(f.length - 1);
                std::memcpy(p + 1, t.data(), t.size());
                // The stored length at times exceeds the text by up to two bytes; the zeroed bytes
                // behind the text then become part of the field, still within the clamp.
                p[0] = uint8_t(std::min<size_t>(t.size() + next(3), f.length - 1));  // at times past the text
            } else {
                const std::string t = text(f.length);
                std::memcpy(p, t.data(), t.size());
            }
        }
        std::string terms;
        for (uint32_t k = 1 + next(3); k > 0; --k) {
            std::string term = text(5);
            if (next(6) == 0 && !term.empty())
                term[next(uint32_t(term.size()))] = next(2) ? '?' : '*';
            terms += (terms.empty() ? "" : "|") + term;
        }
        filter.SetTerms(terms.c_str(), int(terms.size()));
        const int expected = oneByOne(filter.Terms());
        // ASSERT stops at the first mismatch, so the round and terms printed are those of the
        // first failure.
        ASSERT_EQ(filter.MatchRecord(record.data()), expected) << "round " << round << " terms " << terms;
        ++answers[expected];
    }
    // The cases cover every answer: none, exact and matches with edits.
    EXPECT_GT(answers[dialogs::kNoMatch], 0);
    EXPECT_GT(answers[dialogs::kExactMatch], 0);
    // Without these checks, a random run that never produced some kind of answer would still pass.
    EXPECT_GT(answers[3] + answers[4] + answers[5], 0);
}

TEST_F(FilterTest, TheSearchableFieldsAreTheTextFieldsAndTheMarkedNumbers)
{
    filter_.BuildSearchableFields(fahrzeug_);
    std::vector<uint32_t> expected;
    // Every Fahrzeug field counts as searchable: the text fields, and Km through its mark.
    for (int k : {0, 1, 2, 3, 4, 5, 6})
        expected.push_back(T(fahrzeug_).firstField + k);
    EXPECT_EQ(filter_.SearchableFields(), expected);
    // Building again for another table replaces the earlier list instead of adding to it.
    filter_.BuildSearchableFields(kunde_);  // another table: built again
    EXPECT_EQ(filter_.SearchableFields().size(), 2u);
    EXPECT_EQ(filter_.SearchableFields()[0], T(kunde_).firstField);
}

TEST_F(FilterTest, TwoFiltersKeepTheirOwnTerms)
{
    FullTextFilter other;
    // The second filter's terms are set first, then filter_'s; other's terms must survive that
    // call unchanged.
    other.SetTerms("Gärtnerei", 10);
    EXPECT_EQ(Filter("Schneiderei"), std::vector<std::string>{"F1"});
    EXPECT_STREQ(other.Terms().terms[0].text.GetText(), "GAERTNEREI");
    EXPECT_EQ(other.Terms().count, 1);
}

TEST_F(FilterTest, TheAdmitProcedureNarrowsTheCountAndTheProgressSeesEveryRecord)
{
    filter_.SetTerms("Marktplatz", 10);
    Use(fahrzeug_);
    std::vector<int32_t> steps;
    const int32_t n =
        filter_.Count([this](uint8_t* record) { return record[Feld(T(fahrzeug_).firstField).offset + 1] != '3'; },
                      [&](int32_t counter) { steps.push_back(counter); }, 0, nullptr, 1);
    EXPECT_EQ(n, 1);
    // The progress callback counts every record read, 1 to 3, including the car the admit
    // procedure rejected and the one that does not match.
    EXPECT_EQ(steps, (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
