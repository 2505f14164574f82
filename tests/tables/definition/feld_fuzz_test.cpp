// Random definition strings, made of keywords, numbers, names of tables, fields
// and indexes and stray characters: whatever they hold, the catalogue stays
// sound after every field (offsets, key lengths and the bytes the key builder
// writes, limits, references). Run more variants by hand with
//     KV_FELD_FUZZ_VARIANTS=2000 ./tests/test_tables --gtest_filter='FeldFuzz*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "storage/dictionary/catalogue_fixture.h"
#include "support/campaign_size.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"

namespace {

// Fixture for the fuzz campaign; each variant builds its own catalogue on top of what
// CatalogueFixture provides.
class FeldFuzzTest : public dicttest::CatalogueFixture {
protected:
    // The test clears the backend after each variant. An ASSERT that fails returns from the test
    // body before that step, so the destructor clears whatever the variant left behind.
    ~FeldFuzzTest() override { boxes_.backend().Clear(); }
};

// Tokens drawn at random. There are keywords with and without arguments, prefixes and plain words
// that happen to start like keywords, references to Adr and its fields Nr and Name, one unknown
// table (Nix), and quoted tokens. Together they reach both the keyword branches and the lookups of
// tables, fields and indexes.
const char* const kWords[] = {
    "HI",           "HI_2",
    "HIJ",          "VL_12",
    "VL_Name_5",    "VL_Adr->Nr",
    "VLPROP_2",     "VLATTRN",
    "VLVS",         "VLSEKIDX_7",
    "VLATTRH",      "VLATTR",
    "OBLIG",        "NODEL",
    "NIEDEL",       "IMMERDEL",
    "NOCHANGE",     "MTUSPRED",
    "VLNOCOMP",     "NOCOMP",
    "VLNOVTS",      "VL",
    "PIC_27",       "UG_9",
    "UE_3",         "NOEXP",
    "NOCOPY",       "LFDNR",
    "EXPFLAG4",     "EXPFLAG0",
    "NKSI",         "HEX",
    "KFZ",          "TELMAIL",
    "NOCLEAN",      "NOPRO",
    "STANDORT",     "RSIZE_8",
    "ROFFS_4",      "FILTER_Name_2",
    "FILTERN_Nr",   "SFMUSS",
    "SFCHECK",      "LN_Ein_Name",
    "VLN_Spalte",   "PROP_a|bb|ccc",
    "PROP_ja|nein", "VLPSTR_x|yy",
    "SI_A",         "SI_A_1",
    "SI_A_3",       "SI_B_9",
    "SIM_C",        "SIJ_D_2",
    "SI_E",         "SF_Adr",
    "SF_T0",        "SF_Nix",
    "IA",           "INUMMER",
    "IN",           "IPLZ",
    "NRLEN_3",      "EFILIALE",
    "DPFSPEZ",      "VONBIS",
    "PTM1C",        "FOO",
    "'SI_A_2'",     "'LN_mit blank'",
};
// The literal is split after \xDC because a hex escape swallows every hex digit that follows.
// Written as one piece, "\xDC0" would become a single character and the '0' would be lost. The
// table holds 31 characters: 26 letters, 2 high bytes, then '0', '#' and 'a'.
const char kTypes[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ\xC4\xDC"
    "0#a";

// Builds a name, a blank, one character from kTypes, then 0 to 6 blank-separated tokens. Half the
// draws (cases 3 to 5 of 6) name the field F<fieldNr>. The other half use F^, Name or Nr, so names
// repeat within a table and collide with the fields of Adr.
std::string RandomDefinition(std::mt19937& r, int fieldNr)
{
    std::string d;
    switch (r() % 6) {
        case 0:
            d = "F^";
            break;
        case 1:
            d = "Name";
            break;
        case 2:
            d = "Nr";
            break;
        default:
            d.assign("F").append(std::to_string(fieldNr));
    }
    d += ' ';
    // sizeof kTypes counts the terminating NUL, so 1 is subtracted to keep the NUL out of the
    // draw.
    d += kTypes[r() % (sizeof kTypes - 1)];
    const int tokens = static_cast<int>(r() % 7);
    for (int i = 0; i < tokens; ++i) {
        d += ' ';
        switch (r() % 8) {
            case 0:
                // r() % 600 gives 0..599, so the number lies in -100..499 and covers negative,
                // small and over-wide lengths.
                d += std::to_string(static_cast<int>(r() % 600) - 100);
                break;
            case 1:
                // A full 32-bit unsigned value, far beyond any length or width a field can hold.
                d += std::to_string(r());
                break;
            case 2: {
                std::string junk;
                // k starts at 0..5 and counts down to 0 inclusive, so the junk has 1 to 6
                // characters. 33 + r() % 222 gives codes 33..254: never a blank or a control
                // character.
                for (int k = static_cast<int>(r() % 6); k >= 0; --k)
                    junk += static_cast<char>(33 + r() % 222);
                d += junk;
                break;
            }
            // Five of the eight cases (3 to 7) pick a word from kWords, so most tokens are
            // keywords or near-keywords.
            default:
                d += kWords[r() % std::size(kWords)];
        }
    }
    return d;
}

// The problems of the catalogue's structure; empty when it is sound.
std::vector<std::string> CheckCatalogue()
{
    // Walks every table and its fields and indexes, and records one readable line per broken rule
    // instead of stopping at the first.
    std::vector<std::string> p;
    const storage::DictionaryState& d = storage::Dict();
    if (d.enumCount > storage::kMaxEnumTexts)
        p.push_back("enumeration count");
    for (uint16_t nr = 0; nr < d.DBI_AnzahlTabellen; ++nr) {
        const TabDef& t = Tab(nr);
        const std::string where = "table " + std::to_string(nr);
        for (uint32_t i = 0; i < storage::FieldsOf(t); ++i) {
            const uint32_t f = t.firstField + i;
            const FeldDef& field = Feld(f);
            // Fields of a table must lie back to back: the first starts at 0 and each later one at
            // the previous offset plus length. For example, a 10-byte field at 0 puts the next one
            // at 10.
            const uint32_t expected = i == 0 ? 0 : Feld(f - 1).offset + Feld(f - 1).length;
            if (field.offset != expected)
                p.push_back(where + ": offset of field " + std::to_string(f));
            // Each stored reference (linked table, filter field, list field) is either its "none"
            // value or a number below the current count of tables or fields.
            if (field.linkedTable != base::kNoTable && field.linkedTable >= d.DBI_AnzahlTabellen)
                p.push_back(where + ": linked table of field " + std::to_string(f));
            if (field.filterField != storage::kNoField && field.filterField >= d.fieldCount)
                p.push_back(where + ": filter field of field " + std::to_string(f));
            if (field.listRefField != storage::kNoField && field.listRefField >= d.fieldCount)
                p.push_back(where + ": list field of field " + std::to_string(f));
            // The enumeration number is read through Feld_GetPropNr, which joins the low byte and
            // the ninth bit, so numbers above 255 are checked too.
            const uint16_t prop = Feld_GetPropNr(field);
            if (prop != storage::kNoEnumNr && prop >= d.enumCount)
                p.push_back(where + ": enumeration number of field " + std::to_string(f));
        }
        // With too many indexes the index loop is skipped, so it does not walk past kMaxIndexes
        // entries.
        if (t.indexCount > storage::kMaxIndexes) {
            p.push_back(where + ": index count");
            continue;
        }
        for (uint8_t i = 0; i < t.indexCount; ++i) {
            const IndexDef& x = t.indexes[i];
            // An index with the M flag may use the larger key length kMaxKeyLengthWithCounter.
            const uint32_t limit = x.mFlag ? storage::kMaxKeyLengthWithCounter : storage::kMaxKeyLength;
            if (x.KeyPositions() == 0 || x.KeyPositions() > storage::kMaxKeyPositions)
                p.push_back(where + ": key positions of index " + std::to_string(i));
            // The stored key length must both stay under the limit and equal what IndexKeyLength
            // recomputes from the member fields. A field that changes an index after joining it
            // must therefore keep the two in step.
            if (x.keyLength > limit || x.keyLength != storage::IndexKeyLength(x, d.fields, d.fieldCount))
                p.push_back(where + ": key length of index " + std::to_string(i));
            // The k < 8 bound caps the loop at the eight key positions even when KeyPositions is
            // too large, a case already reported above.
            for (uint8_t k = 0; k < x.KeyPositions() && k < 8; ++k) {
                if (x.keyFields[k] != storage::kNoField && !storage::OwnsField(t, x.keyFields[k]))
                    p.push_back(where + ": key field of another table in index " + std::to_string(i));
            }
        }
        // The running-number field, when set, must be one of this table's own fields.
        if (t.runningNumberField != storage::kNoRunningNumberField &&
            !storage::OwnsField(t, uint32_t(t.runningNumberField)))
            p.push_back(where + ": running-number field");
        if (t.subTableRefCount > storage::kMaxSubTableRefs)
            p.push_back(where + ": referring fields");
    }
    return p;
}

// The variant count comes from CampaignCount with the environment variable KV_FELD_FUZZ_VARIANTS
// and 40 as the default given here.
int Variants() { return int(kvtest::CampaignCount("KV_FELD_FUZZ_VARIANTS", 40)); }

TEST_F(FeldFuzzTest, RandomDefinitionsLeaveASoundCatalogue)
{
    const int variants = Variants();
    // The generator is seeded with the variant number, so a failing variant named by SCOPED_TRACE
    // can be replayed alone.
    for (int variant = 1; variant <= variants; ++variant) {
        SCOPED_TRACE("variant " + std::to_string(variant));
        std::mt19937 r(static_cast<uint32_t>(variant));
        // Adr with its two HI fields is defined first, so SF_Adr, VL_Adr->Nr, FILTER_Name_2 and
        // similar tokens can resolve against a real table and main key.
        dicttest::ResetSmallCatalogue();
        DB_Tabelle("Adr");
        DB_Feld("Nr U HI");
        DB_Feld("Name A 20 HI");
        // Each variant has 1 to 4 tables named T0.. and 0 to 39 fields in each.
        const int tables = 1 + static_cast<int>(r() % 4);
        for (int t = 0; t < tables; ++t) {
            DB_Tabelle(std::string("T").append(std::to_string(t)).c_str());
            const int fields = static_cast<int>(r() % 40);
            for (int f = 0; f < fields; ++f) {
                const std::string definition = RandomDefinition(r, f);
                // The extra arguments are random as well. The repeat index is 0..2. One call in
                // five gets a default length of 0..299, the rest get 0. The section is 0 or 1, and
                // the export word is any 16-bit value.
                DB_Feld(definition.c_str(), static_cast<int32_t>(r() % 3),
                        r() % 5 == 0 ? static_cast<int32_t>(r() % 300) : 0, static_cast<int32_t>(r() % 2),
                        static_cast<uint16_t>(r()));
                // The catalogue is checked after every field, so the message names the first
                // definition that breaks it.
                const std::vector<std::string> problems = CheckCatalogue();
                ASSERT_EQ(problems, std::vector<std::string>{}) << definition;
            }
        }
        // The key-builder check runs once per variant, after all its tables exist.
        ASSERT_EQ(dicttest::CheckAllIndexKeys(), std::vector<std::string>{});
        // Clears the backend before the next variant starts from a fresh catalogue.
        boxes_.backend().Clear();
    }
}

}  // namespace
