// The change counter raised on the disk before a write access's first change.
//
// Other processes that have a local multi-user table open learn from the data
// file's change counter on the disk (and the index files' markers) that their
// images are old. The counter used to be raised only by the header write that
// follows a change; a writer that died before that write, or whose header write
// failed, left a changed file under an unchanged counter, and another opening
// then took the moved record's new block for free room.
//
// So the access layer arms a table when it takes the exclusive range of a local
// multi-user table: every file part of the table (data file and index files)
// gets the flag `raiseCountFirst`. The first write that would change one of
// those files on the disk (FileSub_PutDB, the index file's writes) calls
// RaiseCountBeforeChange first, which disarms the table, raises the header's
// change counter in the header copy and writes those 4 bytes of the header, and
// only then lets the change go to the disk. One such write per write access; a
// write access refused or changing nothing writes nothing.
//
// Only the counter's 4 bytes are written: the rest of the header on the disk
// still describes the file as it is there (the header copy may already be ahead
// of it, e.g. a free block taken). Under write-through, when a round of writes
// is open (storage::HostWriteRound), the counter's write is noted in it: it then
// goes before every later write of the data file, and beside the index files'
// marker bytes (an index file changes only behind its marker 0, itself a sign
// to other openings). Should it fail at the round's end, the round's owner
// hears it and the table is armed again.
#pragma once

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"
#include "storage/blockfile/filepart.h"

namespace storage {

// Arms the table: the next change of any of its files raises the counter first.
// Parts without a file on the disk (memory-only) are left out.
void ArmCountRaise(BDatei& t);
// Disarms the table (the access ends, the table is forgotten); nothing written.
void DisarmCountRaise(BDatei& t);
// True while the table is armed (the counter not yet raised in this access).
bool CountRaiseArmed(const BDatei& t);

// Called by a write primitive whose file part has `raiseCountFirst` set, before
// its write. Raises and writes the counter of the armed table the part belongs
// to. True when written (or the part belongs to no armed table any more); false
// when the counter's write failed (its box shown as a header write's): the
// caller then makes no change, and the table stays armed for the next try.
bool RaiseCountBeforeChange(FilePart& fp, const CallCodeRec& ctx);

// The same for a table directly: raises the counter if the table is armed.
// Used before a write whose bytes carry the counter (an index header).
bool RaiseCountBeforeChange(BDatei& t, const CallCodeRec& ctx);

// Forgets every armed table (tests' reset).
void ResetCountRaise();

}  // namespace storage
