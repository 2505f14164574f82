// The full-text filter of a record list: the records that contain every term
// the user typed, in any of their text fields or in the text of their linked
// fields, with tolerance for small typing errors in long fields.
//
// Each record list holds its own filter (terms, searchable fields, progress),
// so that two lists never share a filter's state.
//
// Matching a record, term by term (quality q = 5 at the start of each term):
// - only the searchable fields whose first byte is not zero are read: A, M and
//   S fields, F fields with an element size (RSIZE_), U and W fields marked
//   VLVS;
// - a U or W field is a hit when its unsigned decimal text equals the term;
// - a field of 1990 bytes or more is formatted, folded and fuzzy-matched;
// - a field marked KFZ (a number plate) is a hit when its letter and digit
//   groups, joined by '-', contain the term's groups so joined ("M AB 123" is
//   found by "M-AB-123");
// - a field marked TELMAIL that holds letters is a hit when its folded text
//   contains the term; one without letters, and a field with picture 21, are
//   compared by digits: the term must have no letters and at least three digits,
//   and the field's digits must contain them ("0171 234 567" is found by
//   "234567"). A TELMAIL field is never found by a term with letters unless the
//   field holds letters;
// - an F field's elements (length-prefixed texts at ROFFS_ in each element)
//   are hits when their folded text contains the term;
// - any other field is fuzzy-matched: edits are allowed when the term is not
//   mostly digits and the field is longer than 31 bytes; an exact occurrence is
//   a hit, a match with edits lowers q to 1 + the edits (2 to 4);
// - without a hit in the fields, the record's linked-field text (the linked
//   text procedure, when set) is folded and fuzzy-matched the same way, with
//   edits allowed whenever the term is not mostly digits.
// The record's value is the largest q of the terms that had no hit (1 when all
// had one); the result is 0 when a term was found nowhere (q 5), else 2 for
// exact and 3 to 5 for matches of falling quality.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/callcode/callcode.h"
#include "base/strings/cstr.h"
#include "dialogs/lists/suchbegriff.h"

struct FeldDef;

namespace dialogs {

// Selection file number of a full-text count (the count's selection file for
// the list's rows).
inline constexpr uint8_t kFullTextSelection = 149;

// Fields longer than this are formatted as long texts before they are matched.
inline constexpr uint16_t kLongFieldLength = 1990;
// At most this many searchable fields of a table are examined.
inline constexpr uint32_t kMaxSearchableFields = 1000;
// Picture number of telephone fields (compared by digits like TELMAIL).
inline constexpr uint8_t kPicturePhone = 21;

// Match results.
inline constexpr int kNoMatch = 0;
inline constexpr int kExactMatch = 2;

class FullTextFilter {
public:
    // The text of the record's linked fields (the list's row text for the
    // full-text purpose), for the record at `row` of the count.
    using LinkedTextProc = std::function<void(CStr1000& out, const uint8_t* record, int32_t row)>;
    // Whether a record offered by the count belongs to the list at all (its
    // range or select procedure); null admits every record.
    using AdmitProc = std::function<bool(uint8_t* record)>;
    // Told the running count (1, 2, ...) before each record is tested.
    using ProgressProc = std::function<void(int32_t counter)>;

    // Parses the search text into terms (VL_Suchbegriffe::ParseTerms).
    void SetTerms(const char* text, int length);
    const VL_Suchbegriffe& Terms() const { return terms_; }

    void SetLinkedText(LinkedTextProc proc)
    {
        linkedText_ = std::move(proc);
        fixedLinked_ = false;
    }
    // The linked-field text when it is the same for every record (a list whose
    // linked fields are none of them searched): matched as the procedure's text
    // would be, without a procedure that sees the whole record.
    void SetFixedLinkedText(const char* text);

    // The searchable fields of the table, rebuilt when the list is empty or was
    // built for another table (global field numbers, at most 1000).
    void BuildSearchableFields(uint16_t table);
    const std::vector<uint32_t>& SearchableFields() const { return fields_; }
    // Forgets the searchable fields (the next build reads the table again).
    void ForgetFields();

    // 0 (no match) or 2 (exact) to 5 for a record of the table the searchable
    // fields were built for. Without terms every record matches exactly.
    int MatchRecord(const uint8_t* record, int32_t row = 0) const;

    // Counts the current table's records that `admit` lets through and that
    // match, leaving them as the current index's selection (selection file
    // 149, counted anew every time, the leading '*' as the count's initial
    // level of similar matches). The searchable fields are built for the
    // current table first. `admitReach` is how far into the record `admit`
    // looks (0: anywhere). Returns the count (0 when none matched).
    int32_t Count(const AdmitProc& admit, const ProgressProc& progress, uint16_t tableCount, const uint16_t* tables,
                  uint64_t code, uint32_t admitReach = 0);

private:
    // What MatchRecord keeps of one field of the record it matches, so that a
    // field is folded once per record however many terms look at it.
    struct FieldText {
        std::vector<char> buffer;  // holds the folded text
        std::string_view folded;   // the folded text (hyphenated groups for a number plate)
        std::string digits;        // its digits, for telephone fields
        bool hasFolded = false;
        bool hasDigits = false;
    };

    // A term as the matching looks for it: its wildcards noted and the byte
    // of its text that is looked for first (the rarest in common text).
    struct TermForm {
        bool wildcards = false;
        uint16_t probe = 0;
    };

    // What the matching needs of each searchable field's definition, taken
    // once per count (or per MatchRecord outside a count).
    void PrepareLayout() const;
    // MatchRecord on a prepared layout.
    int Match(const uint8_t* record, int32_t row) const;
    // Folds the record's plain text fields (A, M and S fields below the long
    // length, not marked for number plates or telephones) into `plain_`, one
    // after the other, each followed by a NUL (which no folded text or term
    // holds), and notes where each field's text lies.
    void FoldPlainFields(const uint8_t* record) const;
    // Quality of one term in one field: 1 a hit, 2 to 4 a match with edits,
    // 5 none.
    int MatchField(const VL_Suchbegriff& term, size_t k, const uint8_t* record) const;
    int MatchText(const VL_Suchbegriff& term, const FeldDef& f, FieldText& cache, const char* value, int length) const;
    int MatchElement(const VL_Suchbegriff& term, const FeldDef& f, const char* value, int length) const;
    // The folded linked-field text of the record (read once per record).
    const std::string& LinkedText(const uint8_t* record, int32_t row) const;

    VL_Suchbegriffe terms_;
    std::vector<uint32_t> fields_;
    uint16_t fieldsTable_ = 0xFFFF;
    LinkedTextProc linkedText_;
    TermForm forms_[VL_Suchbegriffe::kMaxTerms];
    // The record being matched: its fields' texts, filled as terms need them.
    mutable std::vector<FieldText> texts_;
    // The plain text fields of the record being matched, folded once: their
    // texts one after the other in `plain_` (grown, never shrunk, so that a
    // count allocates nothing per record); per searchable field the start and
    // length of its text there, kNotPlain for a field matched on its own and
    // kAbsent for a plain field that is empty.
    static constexpr int32_t kNotPlain = -1;
    static constexpr int32_t kAbsent = -2;
    struct PlainText {
        uint32_t start = 0;
        int32_t length = kNotPlain;
    };
    struct FieldForm {
        uint32_t offset = 0;
        uint16_t length = 0;
        bool plain = false;           // matched as its folded text (see FoldPlainFields)
        bool lengthPrefixed = false;  // an S field: its length byte, then its text
        bool edits = false;           // long enough for matches with edits
    };
    mutable std::vector<FieldForm> layout_;
    mutable std::vector<char> plain_;
    mutable std::vector<PlainText> plainTexts_;
    mutable uint32_t plainUsed_ = 0;     // bytes of plain_ in use
    mutable uint32_t plainPresent_ = 0;  // plain fields not empty
    mutable std::string linkedFolded_;
    mutable bool hasLinked_ = false;
    bool fixedLinked_ = false;
};

// Whether a field is searchable by the full-text filter.
bool IsSearchableField(const FeldDef& f);

// A folded term against a folded text, as CStr::FuzzyMatch answers it (0 none,
// 1 an exact occurrence, 2 to 4 a match with edits). A term without the
// wildcards '?' and '*' is looked for as a plain substring first; without
// edits only the text's last characters are then tried for a match that runs
// past the text's end.
int MatchFoldedText(const char* text, int length, const char* term, int termLength, bool edits);

}  // namespace dialogs
