// Index key building: a record becomes the binary key of one index, one part per
// key field in the index's order, each encoded from the field's type letter and
// key keywords so that comparing two keys byte by byte (unsigned, from the first
// byte) gives the order the index promises.
//
// Part lengths are fixed by KeyPartLength; the key length stored for an index is
// the sum of its parts' lengths, and the builder writes exactly that many bytes,
// so the two always agree. A key position without a field (a gap left by a
// faulty definition) contributes no bytes.
//
// Nothing here fails or reports: records are taken as they are (a length byte
// beyond its field is cut to the field).
#pragma once

#include <cstdint>

#include "storage/dictionary/felddef.h"
#include "storage/dictionary/indexdef.h"
#include "storage/limits.h"

namespace storage {

// The length of a field's key part in an index with or without the short-date
// (J) flag:
// - a date field ('D', 'E', 0xC4): 1 with the J flag, else 3;
// - 'A' or 'S': the storage length, less 1 with IA (flag bit 1, also set by
//   IPLZ), plus 1 with IN or IPLZ (bits 11, 13, 14) but not INUMMER (bit 12), at
//   most 30;
// - any other field: its storage length (a definition refuses a key field
//   longer than 255 bytes).
uint16_t KeyPartLength(const FeldDef& field, bool shortDate);

// The key length of an index: the sum of the part lengths of its key positions
// 1..KeyPositions(); a position whose field number is not below fieldCount adds
// nothing.
uint32_t IndexKeyLength(const IndexDef& index, const FeldDef* fields, uint32_t fieldCount);

// Writes one part of P = KeyPartLength(field, shortDate) bytes for the field's
// value in the record (the field's bytes at its offset) to out.
void BuildKeyPart(const FeldDef& field, bool shortDate, const uint8_t* record, uint8_t* out);

// Writes the whole key of an index for a record: IndexKeyLength bytes.
void BuildIndexKey(const IndexDef& index, const FeldDef* fields, uint32_t fieldCount, const uint8_t* record,
                   uint8_t* key);

// The key-building context: the table and index whose key the standard key
// builder and key-text procedure make. The index module sets it before it builds
// or prints a key; a test sets it with ScopedKeyBuildContext.
struct KeyBuildContext {
    uint16_t table = base::kNoTable;
    uint8_t index = 0;
};
KeyBuildContext GetKeyBuildContext();
// Sets the context and returns the one before.
KeyBuildContext SetKeyBuildContext(KeyBuildContext context);

class ScopedKeyBuildContext {
public:
    explicit ScopedKeyBuildContext(KeyBuildContext context) : previous_(SetKeyBuildContext(context)) {}
    ScopedKeyBuildContext(uint16_t table, uint8_t index) : ScopedKeyBuildContext(KeyBuildContext{table, index}) {}
    ~ScopedKeyBuildContext() { SetKeyBuildContext(previous_); }
    ScopedKeyBuildContext(const ScopedKeyBuildContext&) = delete;
    ScopedKeyBuildContext& operator=(const ScopedKeyBuildContext&) = delete;

private:
    KeyBuildContext previous_;
};

}  // namespace storage

// The standard key builder: the key of the context's index for a record of the
// context's table, written to key (the index's key length). A context that names
// no defined table or index writes nothing.
// Its form is that of IndexDeskriptor's key-builder procedure.
void DB_BaueIndexSchluessel(const uint8_t* record, uint8_t* key);
