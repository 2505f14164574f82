// Transactions over a table's data file and its index files. While one runs,
// every index writes to its memory image only (deferred writes); its end
// writes each changed image back whole (commit) or reads the unchanged files
// back into the images (rollback). The data file's part is the record layer's
// (records/transaction.h).
//
// Commit ordering (a crash at any point leaves data and indexes that the next
// open makes consistent):
//   1. every changed index file gets marker 0 on disk, flushed;
//   2. the data file commits under its journal;
//   3. each changed index: its body written from offset 35 up to the known
//      size, the file cut when it shrank, flushed; then the header with
//      marker 13 (IndexSub_SchreibeKopf), flushed.
// A crash between 1 and the end of 3 leaves marker 0 on the unfinished
// indexes, which the next open rebuilds from the data file. A data file commit
// that fails (the data file is then as before the transaction) rolls the
// indexes back instead of committing them, and their marker goes back to 13.
//
// Errors: 151 (kind 0, display name) an index file not open at the start;
// 153 (kind 0, display name) at the end; 152 (kind 0, bare name) a server
// table without a held write access at the end. A failed positioning or write
// of an index image: the plain boxes "Transaktionsende (Index):
// SetFilePointer mißlungen." and "Transaktionsende (Index): WriteFile
// mißlungen."; that index keeps marker 0 (rebuilt at the next open) and the
// other indexes are still written.
//
// Tables served by the database server (memory-only) write no file: a commit
// raises the hand-over counter (when the data changed) and each changed
// index's change counter; a rollback puts the data file part and every index
// back and then asks the server for the access anew with mode 9, once.
#pragma once

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"

// In read-only mode the process ends. False when the data file's transaction
// could not start.
bool Index_TransaktionsAnfang(BDatei& table, const CallCodeRec& ctx);
// Commit (commit = true) or rollback. False when the commit failed (the data
// file and the indexes are then as before the transaction) or no transaction
// could be ended.
bool Index_Transaktionsende(BDatei& table, bool commit, const CallCodeRec& ctx);
