// Transactions on a table: while one runs, writes change only the memory image;
// its end either writes the whole image back (commit) or throws the changes away
// (rollback).
//
// The commit keeps a rollback journal: the data file as it was before the commit
// is copied to the journal (the data file's full path with ".TMP" appended, so
// two tables of one name in different folders never share one), written under a
// "~" name beside it, flushed and renamed. Only then is the data file rewritten,
// cut and flushed; the journal is then emptied, flushed and removed. An open that
// finds a journal (RecoverJournal) copies it back: the commit did not finish, and
// the file returns to its state before the commit.
//
// A commit whose journal cannot be written changes nothing in the file; one whose
// rewrite of the data file fails copies the journal back at once. Either way the
// image, the record-number table and the header copy return to the file's state
// (as by a rollback) and the result is false.
//
// Rollback re-reads the image from the file and brings the header copy and the
// record-number table back into line with it.
//
// Errors: 539 (kind 1, bare name) a multi-user table without a held write access;
// 151, 152, 153 (kind 0, bare name) no data file; 147 (kind 0, OS text) a failed
// write of the commit; "Transaktionsende: SetFilePointer mißlungen." a failed
// positioning.
#pragma once

#include <cstdint>
#include <string>

#include "base/callcode/callcode.h"
#include "platform/files/file.h"
#include "storage/blockfile/bdatei.h"

bool TransaktionsAnfang(BDatei& table, const CallCodeRec& ctx);
// True when committed or rolled back (or nothing was written); false when the
// commit failed (the table is then as before the transaction).
bool Transaktionsende(BDatei& table, bool commit, const CallCodeRec& ctx);

namespace storage {

// Replaces the whole contents of an open data file with `bytes` under the
// journal: the old contents are saved to the journal first, then the file is
// rewritten, cut and flushed, and the journal retired. On a failure the journal
// is copied back (or, when that fails too, by the next open) and the result is
// false. Packing and the conversion of old files use it, so the original stays
// whole until its replacement is complete.
bool RewriteUnderJournal(platform::FileHandle dataFile, const std::string& dataFileName, const uint8_t* bytes,
                         uint32_t length);

// The journal path of a data file.
std::string JournalName(const std::string& dataFile);

// At the open: when a journal of the file exists, its bytes replace the file's
// (the commit that wrote it did not finish) and it is removed; a "~" journal left
// unfinished is removed. False when a journal exists and cannot be copied back
// (the open must fail: the file may be half rewritten).
bool RecoverJournal(platform::FileHandle dataFile, const std::string& dataFileName, const CallCodeRec& ctx);

}  // namespace storage
