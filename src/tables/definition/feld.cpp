/*
 * Reads one field definition and appends it to the dictionary as the next field of the last
 * defined table, and adds fields to that table's indexes. DB_Feld splits the text into tokens,
 * builds the name from the first token with the repeat and section numbers, takes the type letter
 * from the second, and then reads length numbers and keywords. Keywords are matched against
 * kKeywords in table order. Index memberships gathered on the Definition are settled only after
 * the field's length is final. The field's offset follows from the previous field, so fields must
 * be defined in record order, each after its table.
 */
#include "tables/definition/feld.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "base/format/fieldtypes.h"
#include "base/memory/stringpool.h"
#include "base/messages/message.h"
#include "base/strings/fold.h"
#include "platform/clock.h"
#include "storage/blockfile/errors.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/lookup.h"
#include "storage/keybuild/keybuild.h"
#include "tables/definition/callcodes_definition.h"

namespace {

// Placeholder in the name and in the later tokens; each one is replaced by the section number when
// section is above 0.
constexpr char kSection = '\xA7';  // '§'
// SetLength refuses anything longer, because FeldDef::length holds 16 bits.
constexpr uint32_t kMaxStorageLength = 0xFFFF;
// Identifiers and FILTER_ names are cut to this many bytes after folding, so both compare on the
// same stored form.
constexpr size_t kIdentifierLength = 16;

// ---------------------------------------------------------------------------
// Type letters.

struct TypeDefaults {
    int8_t width;     // 0: left as it is
    uint8_t picture;  // 0: left as it is
};

// A byte that is no known type gives {0, 0}, which FillDefaults treats as "change nothing".
TypeDefaults DefaultsOf(uint8_t type)
{
    const base::FieldType* t = base::FindFieldType(type);
    if (!t)
        return {0, 0};
    return {t->defaultWidth, t->defaultPicture};
}

// The bytes a value of the type takes for a given length n: A, F, M and S take
// the length, every other type its fixed size (0 for a byte that is no type).
uint32_t StorageLength(uint8_t type, int32_t n)
{
    // The absolute value is taken in unsigned arithmetic, so INT32_MIN does not overflow; n = -10
    // gives 10.
    const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    const base::FieldType* t = base::FindFieldType(type);
    if (!t)
        return 0;
    // Types with a length function derive their size from the magnitude; all others use their
    // fixed size whatever n is.
    return t->storageLength ? t->storageLength(magnitude) : t->size;
}

// ---------------------------------------------------------------------------
// Text helpers.

std::string NumberText(int32_t v)
{
    // Sixteen bytes hold any int32 with its sign (at most 11 characters), so to_chars cannot fail
    // here.
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    return std::string(digits, r.ptr);
}

// The identifier form of a name: folded with the sort map, letters of 0x80 and
// above followed by their second letter.
std::string FoldName(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        unsigned char folded[2];
        // SortFold fills one or two bytes and returns how many, and only that many are appended.
        out.append(reinterpret_cast<const char*>(folded), static_cast<size_t>(SortFold(c, folded)));
    }
    return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number after a keyword, from position `pos`: characters that are neither
// digits nor capital letters are passed over ('-' among them makes the number
// negative), then the digits are read.
int32_t KeywordNumber(const std::string& token, size_t pos)
{
    bool negative = false;
    size_t i = pos;
    // A capital letter stops the skip, so a token such as "PIC_ABC" yields 0. With "VL_-12" and
    // pos 3, the '-' is skipped and marks the sign, and the digits give -12.
    while (i < token.size() && !IsDigit(token[i]) && !(token[i] >= 'A' && token[i] <= 'Z')) {
        if (token[i] == '-')
            negative = true;
        ++i;
    }
    int64_t v = 0;
    for (; i < token.size() && IsDigit(token[i]); ++i)
        v = std::min<int64_t>(v * 10 + (token[i] - '0'), INT32_MAX);
    return static_cast<int32_t>(negative ? -v : v);
}

// A length or decimals token: an optional '-' and digits.
int32_t PlainNumber(const std::string& token)
{
    int32_t v = 0;
    const char* first = token.data();
    const char* last = first + token.size();
    const auto r = std::from_chars(first, last, v);
    // Out-of-range numbers saturate to ±(INT32_MAX). A token with no leading digits (for example
    // "-" alone) gives 0, and characters after the digits are ignored.
    if (r.ec == std::errc::result_out_of_range)
        return *first == '-' ? INT32_MIN + 1 : INT32_MAX;
    return r.ec == std::errc() ? v : 0;
}

// An enumeration text as PROP_ and VLPSTR_ write it: '_' is a blank, '#' a comma,
// '¦' the separator '|'.
std::string EnumerationText(const std::string& rest)
{
    std::string text = rest;
    for (char& c : text) {
        if (c == '_')
            c = ' ';
        else if (c == '#')
            c = ',';
        else if (c == '\xA6')
            c = '|';
    }
    return text;
}

// Length of the longest '|'-separated item; "ja|nein" gives 4, and an empty text gives 0.
uint32_t LongestItem(const std::string& text)
{
    uint32_t longest = 0, item = 0;
    for (char c : text) {
        item = c == '|' ? 0 : item + 1;
        longest = std::max(longest, item);
    }
    return longest;
}

std::string Underscores(const std::string& rest)
{
    std::string text = rest;
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

using storage::PoolText;

// Splits a definition into tokens: blanks separate them; a token that begins
// with an apostrophe runs to the next one (both removed) and may hold blanks.
std::vector<std::string> Tokens(const char* definition)
{
    std::vector<std::string> tokens;
    // A null definition counts as empty text and gives no tokens.
    const char* p = definition ? definition : "";
    for (;;) {
        while (*p == ' ')
            ++p;
        if (!*p)
            return tokens;
        std::string token;
        if (*p == '\'') {
            // An apostrophe with no closing partner makes the token run to the end of the text;
            // "''" gives an empty token.
            const char* end = std::strchr(p + 1, '\'');
            token.assign(p + 1, end ? end : p + std::strlen(p));
            p = end ? end + 1 : p + std::strlen(p);
        } else {
            const char* end = p;
            while (*end && *end != ' ')
                ++end;
            token.assign(p, end);
            p = end;
        }
        tokens.push_back(std::move(token));
    }
}

// Replaces every `marker` by `with`; true when one was replaced.
bool ReplaceAll(std::string& token, char marker, const std::string& with)
{
    bool replaced = false;
    // The search resumes after the inserted text, so digits put in never get rescanned. With '^'
    // and "3", "A^^" becomes "A33".
    for (size_t pos = token.find(marker); pos != std::string::npos; pos = token.find(marker, pos + with.size())) {
        token.replace(pos, 1, with);
        replaced = true;
    }
    return replaced;
}

// ---------------------------------------------------------------------------
// Keywords, in the order in which they are tested.

enum class Kw {
    // Rules of this kind act only through their flag masks, which DB_Feld ORs in; ApplyKeyword
    // does nothing further for them.
    kBits,  // sets only the bits of its rule
    HI,
    HIJ,
    VL_,
    VLPROP_,
    VLSEKIDX_,
    PIC_,
    UG_,
    UE_,
    NOEXP,
    LFDNR,
    EXPFLAG,
    RSIZE_,
    ROFFS_,
    FILTER_,
    FILTERN_,
    LN_,
    VLN_,
    PROP_,
    VLPSTR_,
    SI_,
    SIM_,
    SIJ_,
    SF_,
    IPLZ,
    NRLEN_,
};

enum class Match {
    kPrefix,   // the token begins with the keyword
    kExact,    // the token is the keyword
    kHI,       // "HI" itself or a token beginning with "HI_"
    kExpflag,  // "EXPFLAG" followed by '1'..'8'
};

struct KeywordRule {
    const char* text;
    Match match;
    uint8_t longerThan;  // the token must be longer than this
    Kw kw;
    uint32_t flags = 0;          // ORed into FeldDef::flags
    uint8_t listFlags = 0;       // ORed into FeldDef::listFlags
    uint8_t listAttributes = 0;  // ORed into FeldDef::listAttributes
};

// FindKeyword takes the first rule that matches. So VLATTRN and VLATTRH must stay before VLATTR,
// and INUMMER before IN, because any token matching the longer prefix also begins with the
// shorter. NIEDEL matches but sets no bit.
constexpr KeywordRule kKeywords[] = {
    {"HI", Match::kHI, 0, Kw::HI},
    {"HIJ", Match::kExact, 0, Kw::HIJ},
    {"VL_", Match::kPrefix, 0, Kw::VL_},
    {"VLPROP_", Match::kPrefix, 0, Kw::VLPROP_},
    {"VLATTRN", Match::kPrefix, 0, Kw::kBits, 0, 0, 0x01},
    {"VLVS", Match::kPrefix, 0, Kw::kBits, 0, 0, 0x40},
    {"VLSEKIDX_", Match::kPrefix, 0, Kw::VLSEKIDX_},
    {"VLATTRH", Match::kPrefix, 0, Kw::kBits, 0, 0, 0x04},
    {"VLATTR", Match::kPrefix, 0, Kw::kBits, 0, 0, 0x03},
    {"OBLIG", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_OBLIG, 0, 0},
    {"NODEL", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_NODEL, 0, 0},
    {"NIEDEL", Match::kPrefix, 0, Kw::kBits, 0, 0, 0},
    {"IMMERDEL", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_IMMERDEL, 0, 0},
    {"NOCHANGE", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_NOCHANGE, 0, 0},
    {"MTUSPRED", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_MTUSPRED, 0, 0},
    {"VLNOCOMP", Match::kPrefix, 0, Kw::kBits, 0, storage::kListFlag_Shown | storage::kListFlag_NoComp, 0},
    {"NOCOMP", Match::kPrefix, 0, Kw::kBits, 0, storage::kListFlag_NoComp, 0},
    {"VLNOVTS", Match::kPrefix, 0, Kw::kBits, 0, storage::kListFlag_Shown | storage::kListFlag_NoVts, 0},
    {"VL", Match::kExact, 0, Kw::kBits, 0, storage::kListFlag_Shown, 0},
    {"PIC_", Match::kPrefix, 4, Kw::PIC_},
    {"UG_", Match::kPrefix, 3, Kw::UG_},
    {"UE_", Match::kPrefix, 3, Kw::UE_},
    {"NOEXP", Match::kPrefix, 0, Kw::NOEXP},
    {"NOCOPY", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_NOCOPY, 0, 0},
    {"LFDNR", Match::kPrefix, 0, Kw::LFDNR},
    {"EXPFLAG", Match::kExpflag, 0, Kw::EXPFLAG},
    {"NKSI", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_NKSI, 0, 0},
    {"HEX", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_HEX, 0, 0},
    {"KFZ", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_KFZ, 0, 0},
    {"TELMAIL", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_TELMAIL, 0, 0},
    {"NOCLEAN", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_NOCLEAN, 0, 0},
    {"NOPRO", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_NOPRO, 0, 0},
    {"STANDORT", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_STANDORT, 0, 0},
    {"RSIZE_", Match::kPrefix, 6, Kw::RSIZE_},
    {"ROFFS_", Match::kPrefix, 6, Kw::ROFFS_},
    {"FILTER_", Match::kPrefix, 0, Kw::FILTER_},
    {"FILTERN_", Match::kPrefix, 0, Kw::FILTERN_},
    {"SFMUSS", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_SFMUSS, 0, 0},
    {"SFCHECK", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_SFCHECK, 0, 0},
    {"LN_", Match::kPrefix, 0, Kw::LN_},
    {"VLN_", Match::kPrefix, 0, Kw::VLN_},
    {"PROP_", Match::kPrefix, 5, Kw::PROP_},
    {"VLPSTR_", Match::kPrefix, 7, Kw::VLPSTR_},
    {"SI_", Match::kPrefix, 3, Kw::SI_},
    {"SIM_", Match::kPrefix, 4, Kw::SIM_},
    {"SIJ_", Match::kPrefix, 4, Kw::SIJ_},
    {"SF_", Match::kPrefix, 0, Kw::SF_},
    {"IA", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_IA, 0, 0},
    {"INUMMER", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_IN | storage::kFeldFlag_INUMMER, 0, 0},
    {"IN", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_IN, 0, 0},
    {"IPLZ", Match::kPrefix, 0, Kw::IPLZ},
    {"NRLEN_", Match::kPrefix, 6, Kw::NRLEN_},
    {"EFILIALE", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_EFILIALE, 0, 0},
    {"DPFSPEZ", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_DPFSPEZ, 0, 0},
    {"VONBIS", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_VONBIS, 0, 0},
    {"PTM1C", Match::kPrefix, 0, Kw::kBits, storage::kFeldFlag_PTM1C, 0, 0},
};
// Pins the rule count, so adding or removing a rule forces this table to be checked again.
static_assert(std::size(kKeywords) == 56);

bool Matches(const KeywordRule& rule, const std::string& token)
{
    const size_t n = std::strlen(rule.text);
    // The length test runs first: "PIC_" alone (4 characters) fails PIC_'s rule, and the token is
    // then tried against the later rules.
    if (token.size() <= rule.longerThan || token.compare(0, n, rule.text) != 0)
        return false;
    switch (rule.match) {
        case Match::kPrefix:
            return true;
        case Match::kExact:
            return token.size() == n;
        case Match::kHI:
            // "HIJ" therefore fails this rule and reaches the exact HIJ rule listed next.
            return token.size() == n || token[n] == '_';
        case Match::kExpflag:
            // This check guarantees that ApplyKeyword's token[7] is a digit 1 to 8.
            return token.size() > n && token[n] >= '1' && token[n] <= '8';
    }
    return false;
}

const KeywordRule* FindKeyword(const std::string& token)
{
    for (const KeywordRule& rule : kKeywords) {
        if (Matches(rule, token))
            return &rule;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// One definition being read.

struct Membership {
    // Index name as DB_IndexFeld receives it; a "_n" suffix there selects key position n.
    std::string name;
    uint8_t mFlag;
    uint8_t jFlag;
    // A main-key membership also adds the field's length to the table's main key.
    bool mainKey;
};

// Working state of one field definition. It holds references to the table and field entries being
// filled. DB_IndexFeld builds one too, only for its error reports.
struct Definition {
    Definition(uint16_t tableNr_, TabDef& table_, uint32_t nr_, FeldDef& field_, CallCodeRec rec_, std::string label_)
        : tableNr(tableNr_), table(table_), nr(nr_), field(field_), rec(rec_), label(std::move(label_))
    {
    }

    uint16_t tableNr;
    TabDef& table;
    uint32_t nr;
    FeldDef& field;
    CallCodeRec rec;
    std::string label;                  // the name as written
    // ApplySF sets these, and later VL_ and FILTER_ tokens of the same text read them, so an SF_
    // must come before them.
    uint16_t sfTable = base::kNoTable;  // the defined table an SF_ of this definition named
    bool sfUnknown = false;             // an SF_ of this definition named no defined table
    std::vector<Membership> members;    // index memberships, settled at the end
};

// Shows the error with the rule's call code pushed onto the definition's record, then marks the
// table as defined with errors. The caller carries on with the rest of the definition.
void ReportDefinition(const Definition& d, const char* function, const std::string& what, uint16_t code)
{
    std::string text = std::string("MU_DataB/") + function + ": " + what + " in Tabelle: " + PoolText(d.table.name) +
                       ", Feld: " + d.label;
    ShowErrorBox(text.c_str(), CallCodeRec::CallCodeRec_Push(d.rec, code), 0, 0);
    storage::NoteDefinitionError(d.tableNr);
}

void SetLength(Definition& d, int32_t n)
{
    const uint32_t length = StorageLength(d.field.type, n);
    if (length > kMaxStorageLength) {
        ReportDefinition(d, "DB_Feld", "Feldlänge über 65535 Bytes", tables::kCC_FeldLaenge);
        // An oversized length is stored as 0 rather than cut to 16 bits.
        d.field.length = 0;
        return;
    }
    d.field.length = static_cast<uint16_t>(length);
}

// The type's defaults while the display width is still 0.
void FillDefaults(Definition& d)
{
    FeldDef& f = d.field;
    // Only the first call with width 0 does anything. When DB_Feld got a defaultLength, the width
    // is already set, so neither the type's picture nor the date flags are applied.
    if (f.width != 0)
        return;
    const TypeDefaults defaults = DefaultsOf(f.type);
    if (defaults.width)
        f.width = defaults.width;
    if (defaults.picture)
        f.picture = defaults.picture;
    if (storage::IsDateType(f.type))
        f.flags |= storage::kFeldFlag_NOCOPY | storage::kFeldFlag_NOPRO;
    // The length derives from the default width; with a zero default, StorageLength receives 0.
    SetLength(d, f.width);
}

// The defined table whose name folds like `folded`; kNoTable when none.
uint16_t FindTableFolded(const std::string& folded)
{
    // Linear search over the defined tables comparing folded names; the first match wins.
    for (uint16_t i = 0; i < storage::Dict().DBI_AnzahlTabellen; ++i) {
        if (Tab(i).name && FoldName(PoolText(Tab(i).name)) == folded)
            return i;
    }
    return base::kNoTable;
}

std::string Identifier(uint32_t field) { return PoolText(Feld(field).identifier); }

void ApplyVL(Definition& d, const std::string& token)
{
    const std::string rest = token.substr(3);
    FeldDef& f = d.field;
    // A numeric or empty rest sets the list width. listFlags is assigned, not ORed, so "VL_0"
    // clears every list flag set before it.
    if (rest.empty() || IsDigit(rest[0]) || rest[0] == '-') {
        const int32_t w = KeywordNumber(token, 3);
        f.listWidth = static_cast<uint8_t>(w);
        f.listFlags = w != 0 ? storage::kListFlag_Shown : 0;
        return;
    }
    if (d.sfUnknown) {
        ReportDefinition(d, "DB_Feld", "VL_ nach SF_ mit unbekannter Tabelle", tables::kCC_FeldVLVerweis);
        return;
    }
    const std::string folded = FoldName(rest);
    uint32_t found = storage::kNoField;
    // The SF_ table's fields are tried first. A field matches when its identifier is a prefix of
    // the folded text ending at its end or at a '_', so "NAME_20" finds the field NAME.
    if (d.sfTable < base::kNoTable) {
        const TabDef& linked = Tab(d.sfTable);
        for (uint32_t i = 0; i < storage::FieldsOf(linked) && found == storage::kNoField; ++i) {
            const std::string id = Identifier(linked.firstField + i);
            if (!id.empty() && folded.compare(0, id.size(), id) == 0 &&
                (folded.size() == id.size() || folded[id.size()] == '_'))
                found = linked.firstField + i;
        }
    }
    const size_t underscore = folded.find('_');
    if (found == storage::kNoField) {
        uint16_t table;
        uint32_t field;
        // Otherwise a global search uses the text before the first '_'. When it fails,
        // listRefField keeps kNoField and nothing else changes.
        if (!DB_SucheFeld(folded.substr(0, underscore).c_str(), table, field,
                          CallCodeRec::CallCodeRec_Push(d.rec, tables::kCC_FeldVLSuche)))
            return;
        found = field;
    }
    f.listRefField = found;
    // The number after the first '_' is the reference width, so "NAME_20" gives 20, whichever
    // search found the field.
    if (underscore != std::string::npos)
        f.listRefWidth = static_cast<uint8_t>(KeywordNumber(folded, underscore + 1));
}

void ApplyFilter(Definition& d, const std::string& rest)
{
    FeldDef& f = d.field;
    std::string folded = FoldName(rest);
    const size_t underscore = folded.find('_');
    if (underscore != std::string::npos) {
        // Bits from a "_n" suffix are ORed in, so "ART_3" adds 3 and leaves name ART; FILTERN_ has
        // already set 0x80.
        f.filterBits |= static_cast<uint8_t>(KeywordNumber(folded, underscore + 1));
        folded.resize(underscore);
    }
    if (folded.size() > kIdentifierLength)
        folded.resize(kIdentifierLength);
    // Covers both cases: no SF_ yet, and an SF_ that named no defined table.
    if (d.sfTable >= base::kNoTable) {
        ReportDefinition(d, "DB_Feld", "FILTER_ ohne vorhergehendes SF_ mit bekannter Tabelle", tables::kCC_FeldFilter);
        return;
    }
    const TabDef& linked = Tab(d.sfTable);
    uint32_t found = storage::kNoField;
    // The loop has no break, so when two fields share the identifier, the last one wins.
    for (uint32_t i = 0; i < storage::FieldsOf(linked); ++i) {
        if (DBI_StringBufferEquals(Feld(linked.firstField + i).identifier, folded.c_str()))
            found = linked.firstField + i;
    }
    if (found == storage::kNoField) {
        ReportDefinition(d, "DB_Feld", "FILTER_-Feld '" + folded + "' nicht gefunden", tables::kCC_FeldFilter);
        return;
    }
    f.filterField = found;
}

void ApplySF(Definition& d, const std::string& rest)
{
    FeldDef& f = d.field;
    const uint16_t linked = FindTableFolded(FoldName(rest));
    f.linkedTable = linked;
    // The head flag is set even for an unknown table, where the field stays a head without being
    // registered.
    f.flags2 |= storage::kFeldFlag2_SFGroupHead;
    if (!storage::IsDefinedTable(linked)) {
        d.sfTable = base::kNoTable;
        d.sfUnknown = true;
        return;
    }
    d.sfTable = linked;
    d.sfUnknown = false;
    // With a main key of n fields, the fields linking to one table form groups of n. Earlier
    // fields of this table that link to the same table are counted (this field is excluded). With
    // n = 2, the first such field (c = 0) is a head, the second (c = 1) a member, and the third (c
    // = 2) a head again.
    const uint32_t n = Tab(linked).mainKeyFieldCount;
    uint32_t c = 0;
    for (uint32_t k = d.table.firstField; k < d.nr; ++k)
        c += Feld(k).linkedTable == linked ? 1u : 0u;
    if (n > 1 && c % n != 0) {
        // A group member loses the head flag and takes its filter from the head that
        // DB_SucheSFFeld finds; only heads register with the linked table.
        f.flags2 &= ~storage::kFeldFlag2_SFGroupHead;
        const int32_t head = DB_SucheSFFeld(d.tableNr, d.nr);
        if (head != storage::kNoSFField) {
            f.filterField = Feld(static_cast<uint32_t>(head)).filterField;
            f.filterBits = Feld(static_cast<uint32_t>(head)).filterBits;
        }
        return;
    }
    if (!DB_AddSFVerweis(linked, d.nr, CallCodeRec::CallCodeRec_Push(d.rec, tables::kCC_FeldSFVerweis)))
        storage::NoteDefinitionError(d.tableNr);
}

void ApplyEnumeration(Definition& d, const std::string& rest, bool listText)
{
    FeldDef& f = d.field;
    const std::string text = EnumerationText(rest);
    // The slot comes from storage::EnumTextSlot and is stored with the field; when the enumeration
    // table is full, the field keeps kNoEnumNr.
    const uint16_t slot = storage::EnumTextSlot(text.c_str());
    if (slot == storage::kNoEnumNr) {
        ReportDefinition(d, "DB_Feld", "zu viele Aufzählungstexte (höchstens 511)", tables::kCC_FeldAufzaehlung);
        return;
    }
    const uint32_t longest = LongestItem(text);
    if (listText) {
        // VLPSTR_ sets only the list text; its list width is the longest item, capped at 255.
        Feld_SetVLPStrNr(f, slot);
        f.listWidth = static_cast<uint8_t>(std::min<uint32_t>(longest, 255));
        return;
    }
    Feld_SetPropNr(f, slot);
    // PROP_ may only widen the field. "ja|nein" on a width of 2 gives width 4, capped at 127, and
    // the length is recomputed.
    if (static_cast<int32_t>(longest) > f.width) {
        f.width = static_cast<int8_t>(std::min<uint32_t>(longest, 127));
        SetLength(d, f.width);
    }
}

void ApplyKeyword(Definition& d, Kw kw, const std::string& token)
{
    FeldDef& f = d.field;
    TabDef& t = d.table;
    switch (kw) {
        // The caller has already ORed this rule's masks into the field before calling.
        case Kw::kBits:
            return;
        case Kw::HI:
            f.flags |= storage::kFeldFlag_HI;
            f.listFlags = storage::kListFlag_Shown;
            // The index is named after the table plus whatever follows "HI". "HI_2" gives the
            // table name + "_2", which DB_IndexFeld reads as key position 2; "HI" alone appends at
            // the next position.
            d.members.push_back({PoolText(t.name) + token.substr(2), 0, 0, true});
            return;
        case Kw::HIJ:
            f.flags |= storage::kFeldFlag_HI;
            f.listFlags = storage::kListFlag_Shown;
            d.members.push_back({PoolText(t.name), 0, 1, true});
            return;
        case Kw::VL_:
            ApplyVL(d, token);
            return;
        case Kw::VLPROP_:
            // VLPROP_, NRLEN_ and a second number token all store into decimals, so the last one
            // in the text wins.
            f.decimals = static_cast<uint8_t>(KeywordNumber(token, 7));
            return;
        case Kw::VLSEKIDX_:
            // The low three bits of the number go into bits 3 to 5. They are ORed, so an earlier
            // value is not cleared.
            f.listAttributes |= static_cast<uint8_t>((KeywordNumber(token, 9) & 7) << 3);
            return;
        case Kw::PIC_:
            f.picture = static_cast<uint8_t>(KeywordNumber(token, 4));
            return;
        case Kw::UG_:
            // UG_ replaces only the UG bits and UE_ only the UE bits (its number's low four bits
            // at bit 11), so the two keywords combine in either order.
            f.exportWord =
                static_cast<uint16_t>((f.exportWord & storage::kExportUEMask) |
                                      (static_cast<uint32_t>(KeywordNumber(token, 3)) & storage::kExportUGMask));
            return;
        case Kw::UE_:
            f.exportWord = static_cast<uint16_t>((f.exportWord & storage::kExportUGMask) |
                                                 ((static_cast<uint32_t>(KeywordNumber(token, 3)) & 15u) << 11));
            return;
        case Kw::NOEXP:
            // NOEXP overwrites the whole word, dropping any UG_ or UE_ set before it; a later UG_
            // or UE_ masks it again.
            f.exportWord = storage::kExportNone;
            return;
        case Kw::LFDNR:
            // Stores the field's dictionary-wide number, not its position within the table.
            t.runningNumberField = static_cast<int32_t>(d.nr);
            return;
        case Kw::EXPFLAG:
            f.flags |= storage::kFeldFlag_NOCOPY | storage::kFeldFlag_NOPRO;
            // The digit after EXPFLAG is added to kExportNone; "EXPFLAG3" gives kExportNone + 3.
            f.exportWord = static_cast<uint16_t>(storage::kExportNone + (token[7] - '0'));
            return;
        case Kw::RSIZE_:
            f.rsize = static_cast<uint8_t>(KeywordNumber(token, 6));
            return;
        case Kw::ROFFS_:
            f.roffs = static_cast<uint8_t>(KeywordNumber(token, 6));
            return;
        case Kw::FILTER_:
            ApplyFilter(d, token.substr(7));
            return;
        case Kw::FILTERN_:
            f.filterBits |= 0x80;
            ApplyFilter(d, token.substr(8));
            return;
        case Kw::LN_: {
            const std::string text = Underscores(token.substr(3));
            const uint32_t h =
                DBI_StringBufferAdd(text.c_str(), CallCodeRec::CallCodeRec_Push(d.rec, tables::kCC_FeldNamen));
            // Long label and list caption share one pool entry. The short label changes only when
            // the text is non-empty, so "LN_" alone keeps the name as the label.
            f.longLabel = h;
            f.listCaption = h;
            if (!text.empty())
                f.label = h;
            f.flags2 |= storage::kFeldFlag2_LN;
            return;
        }
        case Kw::VLN_:
            f.listCaption = DBI_StringBufferAdd(Underscores(token.substr(4)).c_str(),
                                                CallCodeRec::CallCodeRec_Push(d.rec, tables::kCC_FeldNamen));
            return;
        case Kw::PROP_:
            ApplyEnumeration(d, token.substr(5), false);
            return;
        case Kw::VLPSTR_:
            ApplyEnumeration(d, token.substr(7), true);
            return;
        case Kw::SI_:
            // SI_ is a plain secondary membership, SIM_ sets mFlag and SIJ_ sets jFlag; none of
            // them touches the main key.
            d.members.push_back({token.substr(3), 0, 0, false});
            return;
        case Kw::SIM_:
            d.members.push_back({token.substr(4), 1, 0, false});
            return;
        case Kw::SIJ_:
            d.members.push_back({token.substr(4), 0, 1, false});
            return;
        case Kw::SF_:
            ApplySF(d, token.substr(3));
            return;
        case Kw::IPLZ:
            f.flags |= storage::kFeldFlag_IA;
            // Type 'U' gets IPLZ_U; every other type gets IN and IPLZ. IA is set in both cases.
            f.flags |= f.type == 'U' ? storage::kFeldFlag_IPLZ_U : (storage::kFeldFlag_IN | storage::kFeldFlag_IPLZ);
            return;
        case Kw::NRLEN_:
            f.decimals = static_cast<uint8_t>(KeywordNumber(token, 6));
            return;
    }
}

// The name token: placeholders replaced, the repeat index appended when it
// replaced nothing.
std::string FieldName(std::string name, int32_t repeat, int32_t section)
{
    const std::string repeatText = NumberText(repeat);
    // '^' is replaced even for repeat 0, while '~' only for a positive repeat.
    bool replaced = ReplaceAll(name, '^', repeatText);
    if (repeat > 0)
        replaced = ReplaceAll(name, '~', repeatText) || replaced;
    if (section > 0)
        ReplaceAll(name, kSection, NumberText(section));
    // The repeat number is appended only when no repeat placeholder was replaced. "ADR" and "ADR^"
    // with repeat 3 both give "ADR3", and a section replacement does not count.
    if (repeat != 0 && !replaced)
        name += repeatText;
    return name;
}

// Settles the index memberships of the field with its final length and flags.
void SettleMemberships(Definition& d)
{
    bool member = false;
    for (const Membership& m : d.members) {
        // The main key is checked before the index call, so an oversized main key adds neither the
        // membership nor the length.
        if (m.mainKey && d.table.mainKeyLength + d.field.length > storage::kMaxKeyPart) {
            ReportDefinition(d, "DB_IndexFeld", "Hauptschlüssel länger als 255 Bytes",
                             tables::kCC_IndexHauptschluessel);
            continue;
        }
        if (DB_IndexFeld(d.nr, m.name.c_str(), m.mFlag, m.jFlag, d.rec) != tables::IndexFeldResult::kAdded)
            continue;
        member = true;
        if (!m.mainKey)
            continue;
        // The first accepted main-key field becomes the start of the main key; mainKeyLength stays
        // within 8 bits because of the check above.
        if (d.table.mainKeyFieldCount == 0)
            d.table.firstMainKeyField = d.nr;
        ++d.table.mainKeyFieldCount;
        d.table.mainKeyLength = static_cast<uint8_t>(d.table.mainKeyLength + d.field.length);
    }
    if (member)
        d.table.endOfKeyFields = storage::Dict().fieldCount;
}

}  // namespace

void DB_Feld(const char* definition, int32_t repeat, int32_t defaultLength, int32_t section, uint16_t exportWord)
{
    std::vector<std::string> tokens = Tokens(definition);
    // A definition with no tokens gets an empty name, made only from the repeat number.
    const std::string name = FieldName(tokens.empty() ? std::string() : tokens[0], repeat, section);
    const CallCodeRec rec = CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(tables::kCC_FeldNamen));
    storage::DictionaryState& dict = storage::Dict();
    TabDef* table = storage::LastDefinedTable();
    // Without a table, no field number is reserved and nothing is stored.
    if (!table) {
        const std::string text = "MU_DataB/DB_Feld: keine Tabelle definiert, Feld: " + name;
        ShowErrorBox(text.c_str(), CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(tables::kCC_FeldOhneTabelle)), 0, 0);
        return;
    }
    if (dict.fieldCount >= dict.fieldCapacity) {
        const std::string text = "MU_DataB/DB_Feld: zu viele Felder in Tabelle: " + PoolText(table->name);
        ShowErrorBox(text.c_str(), CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(tables::kCC_FeldZuViele)), 0, 0);
        // A full field catalogue ends the process, since every later definition would fail too.
        platform::ExitNormal(base::kErrorExitCode);
    }

    const uint32_t nr = dict.fieldCount++;
    table->lastField = nr;
    FeldDef& f = Feld(nr);
    f = FeldDef();
    // The field belongs to the last defined table, whose number is the table count minus one.
    Definition d{static_cast<uint16_t>(dict.DBI_AnzahlTabellen - 1u), *table, nr, f, rec, name};

    const uint32_t label = DBI_StringBufferAdd(name.c_str(), rec);
    // Label, long label and list caption start as one pool entry until LN_ or VLN_ replace them.
    f.label = f.longLabel = f.listCaption = label;
    std::string identifier = FoldName(name);
    if (identifier.size() > kIdentifierLength)
        identifier.resize(kIdentifierLength);
    f.identifier = DBI_StringBufferAdd(identifier.c_str(), rec);
    Feld_SetPropNr(f, storage::kNoEnumNr);
    Feld_SetVLPStrNr(f, storage::kNoEnumNr);
    f.linkedTable = base::kNoTable;
    f.filterField = storage::kNoField;
    f.listRefField = storage::kNoField;
    f.exportWord = exportWord;

    const std::string repeatText = NumberText(repeat);
    const std::string sectionText = NumberText(section);
    // Only '~' and the section marker are replaced in the later tokens; '^' is replaced in the
    // name alone.
    for (size_t i = 1; i < tokens.size(); ++i) {
        if (repeat > 0)
            ReplaceAll(tokens[i], '~', repeatText);
        if (section > 0)
            ReplaceAll(tokens[i], kSection, sectionText);
    }

    if (tokens.size() > 1 && !tokens[1].empty()) {
        f.type = static_cast<uint8_t>(tokens[1][0]);
        // Type letter 'R' is stored as 'O'. Without a second token the type stays as FeldDef()
        // leaves it.
        if (f.type == 'R')
            f.type = 'O';
    }
    if (identifier == "EFILIALE" && f.type == 'Y')
        f.flags |= storage::kFeldFlag_EFILIALE;
    if (defaultLength != 0) {
        // The width takes only the low byte, read as a signed 8-bit value, while the length
        // derives from the full defaultLength.
        f.width = static_cast<int8_t>(defaultLength & 0xFF);
        SetLength(d, defaultLength);
    }

    for (size_t i = 2; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        // The first number sets the length and then the width, with width 127 outside -127..127;
        // later numbers set decimals. A keyword before a number runs FillDefaults, so when the
        // type has a default width, such a number becomes decimals.
        if (!token.empty() && (token[0] == '-' || IsDigit(token[0]))) {
            const int32_t n = PlainNumber(token);
            if (f.width == 0) {
                SetLength(d, n);
                f.width = static_cast<int8_t>(n > -128 && n < 128 ? n : 127);
            } else {
                f.decimals = static_cast<uint8_t>(n);
            }
            continue;
        }
        // Every other token counts as a keyword (one that matches none is
        // ignored): the type's defaults come first.
        FillDefaults(d);
        if (const KeywordRule* rule = FindKeyword(token)) {
            // The masks are ORed before ApplyKeyword, so an assignment there (VL_ on listFlags,
            // NOEXP on exportWord) may override them.
            f.flags |= rule->flags;
            f.listFlags |= rule->listFlags;
            f.listAttributes |= rule->listAttributes;
            ApplyKeyword(d, rule->kw, token);
        }
    }
    // Gives the type defaults to definitions that have no keyword and no number.
    FillDefaults(d);
    // Memberships wait until here because key lengths depend on the final field length.
    SettleMemberships(d);

    if (nr == table->firstField) {
        f.offset = 0;
    } else {
        const FeldDef& previous = Feld(nr - 1);
        // Fields pack end to end. This relies on the previous dictionary entry being this table's
        // previous field, which holds because fields are appended in order.
        f.offset = previous.offset + previous.length;
    }
}

tables::IndexFeldResult DB_IndexFeld(uint32_t field, const char* name, uint8_t mFlag, uint8_t jFlag, CallCodeRec rec)
{
    TabDef* table = storage::LastDefinedTable();
    // Only fields of the last defined table can be added, so indexes must be built while their
    // table is the current one.
    if (!table || !storage::OwnsField(*table, field))
        return tables::IndexFeldResult::kRefused;
    const uint16_t tableNr = static_cast<uint16_t>(storage::Dict().DBI_AnzahlTabellen - 1u);
    Definition d{tableNr, *table, field, Feld(field), rec, PoolText(Feld(field).label)};

    std::string indexName = name ? name : "";
    uint32_t position = 0;
    const size_t underscore = indexName.find('_');
    if (underscore != std::string::npos) {
        // The number after the first '_' is the 1-based key position, capped at 1000 so that it
        // fails the range test. "KUNDE_3" gives index KUNDE at position 3; no number means the
        // next free position.
        for (size_t i = underscore + 1; i < indexName.size() && IsDigit(indexName[i]); ++i)
            position = std::min<uint32_t>(position * 10 + static_cast<uint32_t>(indexName[i] - '0'), 1000);
        indexName.resize(underscore);
    }

    uint8_t nr = storage::kNoIndex;
    // An index already named this way gets the field. Otherwise a new index is created, limited to
    // kMaxIndexes.
    for (uint8_t i = 0; i < table->indexCount; ++i) {
        if (DBI_StringBufferEquals(table->indexes[i].name, indexName.c_str())) {
            nr = i;
            break;
        }
    }
    const bool created = nr == storage::kNoIndex;
    if (created) {
        if (table->indexCount >= storage::kMaxIndexes) {
            ReportDefinition(d, "DB_IndexFeld", "zu viele Indexe (höchstens 12), Index: " + indexName,
                             tables::kCC_IndexZuViele);
            return tables::IndexFeldResult::kRefused;
        }
        nr = table->indexCount++;
        IndexDef& x = table->indexes[nr];
        x = IndexDef();
        x.name = DBI_StringBufferAdd(indexName.c_str(), CallCodeRec::CallCodeRec_Push(rec, tables::kCC_IndexNamen));
        x.mFlag = mFlag;
        x.jFlag = jFlag;
        std::fill(std::begin(x.keyFields), std::end(x.keyFields), storage::kNoField);
    }
    IndexDef& x = table->indexes[nr];
    // jFlag is sticky: once any field asks for it, the index keeps it. mFlag is taken only when
    // the index is created.
    if (jFlag)
        x.jFlag = 1;
    const uint32_t fieldCount = storage::Dict().fieldCount;
    // The length is recomputed from the fields already in the index before the new part is checked
    // against the limit.
    x.keyLength = static_cast<uint8_t>(storage::IndexKeyLength(x, storage::Dict().fields, fieldCount));

    auto refuse = [&](const std::string& what, uint16_t code) {
        ReportDefinition(d, "DB_IndexFeld", what + ", Index: " + indexName, code);
        // A refusal undoes an index created by this call. Its name stays in the string pool.
        if (created)
            --table->indexCount;
        return tables::IndexFeldResult::kRefused;
    };
    const uint32_t part = storage::KeyPartLength(d.field, x.jFlag != 0);
    if (part > storage::kMaxKeyPart)
        return refuse("Schlüsselfeld länger als 255 Bytes", tables::kCC_IndexTeil);
    // Position 0 appends after the positions in use; otherwise the slot is the position minus one.
    const uint32_t slot = position == 0 ? x.KeyPositions() : position - 1;
    if (slot >= storage::kMaxKeyPositions)
        return refuse("Schlüsselposition außerhalb 1 bis 8", tables::kCC_IndexPosition);
    // Only positions already in use can clash. Skipping ahead is allowed and leaves the positions
    // in between as kNoField.
    if (slot < x.KeyPositions() && x.keyFields[slot] != storage::kNoField)
        return refuse("Schlüsselposition " + NumberText(static_cast<int32_t>(slot + 1)) + " doppelt belegt",
                      tables::kCC_IndexPosition);
    // An index with mFlag reserves room for its counter and has the lower limit.
    const uint32_t limit = x.mFlag ? storage::kMaxKeyLengthWithCounter : storage::kMaxKeyLength;
    if (x.keyLength + part > limit)
        return refuse("Schlüssel länger als " + NumberText(static_cast<int32_t>(limit)) + " Bytes",
                      tables::kCC_IndexSchluessel);

    x.keyFields[slot] = field;
    // The own-key-procedures bit is kept and the rest holds the highest used position; filling
    // position 3 of an index using only position 1 gives 3.
    x.keyFieldCount = static_cast<uint8_t>((x.keyFieldCount & storage::kIndexOwnKeyProcs) |
                                           std::max<uint32_t>(x.KeyPositions(), slot + 1));
    x.keyLength = static_cast<uint8_t>(storage::IndexKeyLength(x, storage::Dict().fields, fieldCount));
    return tables::IndexFeldResult::kAdded;
}
