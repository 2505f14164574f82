// The language table "KorvSRes.IDA": one record per text number with its texts in
// 29 languages (a main text, up to three variants and a comment each), and the
// start-up load of the chosen language's texts into the framework's language pool
// (base/language/language.h).
//
// Record layout (50,668 bytes, little-endian):
//   0 LfdNr (text number, 32-bit), 4 IDBezeich (41), 45 Status, 46 MitSprachID,
//   47 + 1705 * L language block L (L = 0..28):
//     +0..+4 change marks of texts 1..4 and of the comment,
//     +5 text 1 (800), +805 text 2 (200), +1005 text 3 (200), +1205 text 4 (200),
//     +1405 comment (300),
//   49492 the 294 field stamps (4 bytes each).
// Text fields hold their bytes without a terminator when they are full.
//
// Stored texts are escaped: '~' for a blank, "\t" for a blank and a tab, "\n" for
// CR LF; a variant text starting with '$' is a variant without text.
//
// Loading (LanguageTableLoader, installed with base::SetLanguageTextLoader by the
// program): defines and opens the table in the default data folder, reads
// "LandA", "LandB" and "Variante" from the given profile, fills the pool with
// every record's text (numbers of 5000 and above only when extra texts are
// asked for) and closes the table again. A failed open has shown the open's
// message and makes the loader report failure, which ends the process with
// base::kErrorExitCode. A stored record numbered 20,000 or more has no place in
// the pool's index: it is skipped and counted (LanguageLoadResult).
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "base/language/language.h"
#include "base/startup/startup.h"
#include "base/strings/cstr.h"

namespace tables {

// ---- Record layout ----
inline constexpr uint32_t kLanguageRecordSize = 50668;
inline constexpr int kLanguageFieldCount = 294;
inline constexpr uint32_t kLangOffLfdNr = 0;
inline constexpr uint32_t kLangOffIDBezeich = 4;
inline constexpr uint32_t kLangLenIDBezeich = 41;
inline constexpr uint32_t kLangOffStatus = 45;
inline constexpr uint32_t kLangOffMitSprachID = 46;
inline constexpr uint32_t kLangOffBlocks = 47;
inline constexpr uint32_t kLangBlockSize = 1705;
inline constexpr uint32_t kLangOffStamps = 49492;
// Within a language block.
inline constexpr uint32_t kLangOffText[4] = {5, 805, 1005, 1205};  // texts 1..4
inline constexpr uint32_t kLangLenText[4] = {800, 200, 200, 200};
inline constexpr uint32_t kLangOffComment = 1405;
inline constexpr uint32_t kLangLenComment = 300;
inline constexpr uint32_t kLangMarkComment = 4;  // marks 0..3 belong to texts 1..4

}  // namespace tables

static_assert(tables::kLangOffBlocks + base::kLanguageCount * tables::kLangBlockSize == tables::kLangOffStamps);
static_assert(tables::kLangOffStamps + tables::kLanguageFieldCount * 4 == tables::kLanguageRecordSize);

namespace tables {

// Values of Status.
inline constexpr uint8_t kLangStatusNotTranslated = 0;
inline constexpr uint8_t kLangStatusTranslated = 1;
inline constexpr uint8_t kLangStatusEmpty = 2;
inline constexpr uint8_t kLangStatusSet = 3;
inline constexpr uint8_t kLangStatusRevise = 4;

// The table's name, file and title.
inline constexpr const char* kLanguageTableName = "KorvSRes";
inline constexpr const char* kLanguageTableFile = "KorvSRes.IDA";
inline constexpr const char* kLanguageTableTitle = "Sprachressourcen";

}  // namespace tables

// One record buffer of the language table with accessors by field.
struct LanguageRecord {
    // Zeroes the field stamps at the end of the buffer (the rest is left as it is).
    LanguageRecord();

    uint8_t bytes[tables::kLanguageRecordSize];

    void Clear() { std::memset(bytes, 0, sizeof bytes); }
    uint32_t LfdNr() const;
    void SetLfdNr(uint32_t n);
    uint8_t& Status() { return bytes[tables::kLangOffStatus]; }
    uint8_t& MitSprachID() { return bytes[tables::kLangOffMitSprachID]; }
    // Field k (1..4: texts 1 to 4) of language L; points into the buffer.
    char* Text(int L, int k) { return reinterpret_cast<char*>(Block(L) + tables::kLangOffText[k - 1]); }
    const char* Text(int L, int k) const
    {
        return reinterpret_cast<const char*>(Block(L) + tables::kLangOffText[k - 1]);
    }
    char* Comment(int L) { return reinterpret_cast<char*>(Block(L) + tables::kLangOffComment); }
    // Change mark m (0..3 texts 1..4, 4 the comment) of language L.
    uint8_t& Mark(int L, int m) { return Block(L)[m]; }
    uint8_t Mark(int L, int m) const { return Block(L)[m]; }
    // The bytes of text k of language L up to its terminator or the field's end.
    size_t TextLength(int L, int k) const { return strnlen(Text(L, k), tables::kLangLenText[k - 1]); }
    bool HasText(int L, int k) const { return Text(L, k)[0] != 0; }
    // Stores a text (cut to the field, zero-filled after it).
    void SetText(int L, int k, const char* text);
    void SetComment(int L, const char* text);

    uint8_t* Block(int L) { return bytes + tables::kLangOffBlocks + tables::kLangBlockSize * static_cast<uint32_t>(L); }
    const uint8_t* Block(int L) const
    {
        return bytes + tables::kLangOffBlocks + tables::kLangBlockSize * static_cast<uint32_t>(L);
    }
};

// ---- Operations ----

// Defines "KorvSRes.IDA" on `record` (zeroed first, and made the record buffer in
// use) and opens it. `folder` null or empty: the default data folder. A missing
// file is created after the open's question, or without asking when `quiet` is
// set (the build of the table). False when the open failed (it has shown its own
// message).
bool DefineLanguageTable(LanguageRecord& record, const char* folder = nullptr, bool quiet = false);

// The language index of a two-letter code (upper-cased, only the first two
// characters count): 0..28; any other code, and a shorter one, gives 0.
uint8_t LanguageIndex(const char* code);

namespace tables {

// The choice read by ReadLanguageChoice.
struct LanguageChoice {
    uint8_t languageA = 0;
    uint8_t languageB = 0;
    uint8_t variant = 0;  // 0 none, 1..3
};

}  // namespace tables

// Reads "LandA" ("D" when empty), "LandB" and "Variante" from the section of the
// profile `file`; with a session number of 1 or more each key name is followed
// by it ("LandA2" in session 2). A null file or section reads nothing and gives
// German without variant. Sets the globals (the pool's languages, the variant)
// and returns them.
tables::LanguageChoice ReadLanguageChoice(const char* file, const char* section);

// The variant in use (0 none, 1..3) and the language loaded (255: none yet).
uint8_t& LanguageVariant();

namespace tables {

uint8_t& LoadedLanguage();

}  // namespace tables

// Appends the text of language L of the record to s: with a variant in use whose
// text in L is set, that variant (nothing when it starts with '$'); else text 1.
// Texts are unescaped on the way. False when L has no text (no variant and an
// empty text 1).
bool LanguageTextOfRecord(const LanguageRecord& record, CStr1000& s, int L);

// The record list's status procedure: sets Status from the loaded language (see
// languagetable.cpp); nothing before a language was loaded.
int32_t LanguageStatusProc(void* record, uint16_t structureVersion, int32_t conversion);

namespace tables {

// Pool growth steps of the loader.
inline constexpr int32_t kLanguagePoolInitial = 500000;
inline constexpr int32_t kLanguagePoolInitialNoExtra = 50000;

// Where the table is read.
enum class LanguageTableUse {
    kInPlace,      // opened where it lies (a missing file: the open's question)
    kPrivateCopy,  // a copy in a temporary folder of its own is opened and removed
                   // again, so the installation's file is never written and no
                   // index file is made beside it; a missing file loads nothing
};

// Defines, opens, loads and closes the language table in `folder` (null: the
// default data folder); the current table of the caller is current again
// afterwards. The records go into the pool through LanguageTable::LoadAll
// (base/language/language.h) with the choice read from the profile. False when
// the open failed (it has shown its message).
bool LoadLanguageTable(int32_t extraCount, const char* configFile, const char* section, const char* folder = nullptr,
                       base::LanguageLoadResult* result = nullptr, LanguageTableUse use = LanguageTableUse::kInPlace);

// The framework's loader of the language texts: the table in `folder` (empty: the
// default data folder), used as `use` says. The launcher reads a private copy: it
// starts from folders that many workstations share, and from folders without an
// installation.
class LanguageTableLoader : public base::LanguageTextLoader {
public:
    explicit LanguageTableLoader(std::string folder = {}, LanguageTableUse use = LanguageTableUse::kInPlace)
        : folder_(std::move(folder)), use_(use)
    {
    }
    bool Load(int32_t extraCount, const char* configFile, const char* section) override;

private:
    std::string folder_;
    LanguageTableUse use_;
};

// Turns a plain text into the stored escaped form: CR LF as "\n", a blank and a
// tab as "\t", a blank at either end as '~'. Cut at `capacity` bytes (whole
// escapes only).
void EscapeLanguageText(const char* text, char* out, size_t capacity);

}  // namespace tables
