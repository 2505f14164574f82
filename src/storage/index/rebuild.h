// Rebuilding index files from the records of their table.
//
// The records come through an IndexRecordSource, so the rebuild does not depend
// on how the table reads them (the table layer passes its data file; tests pass
// records from memory).
//
// While a rebuild runs, the index's writes go to its image only (deferred); the
// file's marker byte is 0 from the start. At the end the whole image is written
// in one write, the file is cut to it, and the header is marked changed, so the
// header write at the end of the access stores marker 13. A rebuild that fails
// leaves marker 0 in the file: the index is rebuilt at the next open.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"
#include "storage/records/recordio.h"

namespace storage {

// Read results of a record source.
inline constexpr int kRecordRead = 1;
// kRecordDamaged (270) is the record layer's (storage/records/recordio.h).

class IndexRecordSource {
public:
    virtual ~IndexRecordSource() = default;
    // The number of records R; ordinals run from 1 to R.
    virtual uint32_t Count() = 0;
    // The record number at an ordinal (numbers up to 9 are the table's own
    // records and are skipped).
    virtual uint32_t NumberAt(uint32_t ordinal) = 0;
    // The size of the record buffer.
    virtual uint32_t RecordSize() = 0;
    // Reads a record into the buffer (at most `capacity` bytes) and gives its
    // length: kRecordRead, kRecordDamaged for a record whose data are damaged,
    // any other code for a failed read.
    virtual int Read(uint32_t number, uint8_t* buffer, uint32_t capacity, uint32_t& length) = 0;
};

}  // namespace storage

// Rebuilds index `index` of the table from every record of the source.
//  - refused in read-only mode ("Index-Reorganisation": the process ends);
//  - the image is sized in advance from the record count (IndexImageSizeFor);
//  - a record reported damaged (270) is left out; the numbers left out are
//    named afterwards in error 565 (display name, count, up to 20 numbers) and
//    the result is still true: the index holds every readable record;
//  - a header that cannot be written, another failed read, or an insertion
//    that fails: error 218 (display name; a failed insertion shows the
//    collected duplicate texts first) and false.
bool Index_ReorganisiereIndex(BDatei& table, uint8_t index, storage::IndexRecordSource& source, const CallCodeRec& ctx);

// The same for all indexes of the table in one pass over the records: each
// record is read once and inserted into every index. A failed read gives error
// 218 with the data file's bare name.
bool Index_Reorganisation(BDatei& table, storage::IndexRecordSource& source, const CallCodeRec& ctx);
