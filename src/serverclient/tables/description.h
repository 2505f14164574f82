// The description of tables, indexes, changed ranges, lock lists, in-use
// information and changed-table lists that opens access answers, out-of-band
// packets and the first packet of a data-storing transfer: built from a
// table-list record and parsed into one.
//
// A description is a run of entries behind the packet's first 40 bytes, each
// opening with a tag byte (numbers little-endian); the packet's 4-byte field at
// offset 36 is where it ends (and the data part begins):
//
//   16          table of kind 0: number (2)                                  3 bytes
//   17 .. 23    table of kind tag-16: number, information (20), +4 for 4, 6  23 or 27
//   48 .. 143   table of kind 2 with tag-47 ranges: number, information, ranges 23 + 8n
//   32          index of kind 0                                              1
//   33 .. 39    index of kind tag-32: information (12), +4 for kinds 4, 6   13 or 17
//   144 .. 239  index of kind 2 with tag-143 ranges: information, ranges     13 + 8n
//   2           lock list of the table: count (1), count x 70                2 + 70 n
//   3           in-use information (80)                                      81
//   0           changed-table list: count (1), count x 2                     2 + 2 n
//
// Index entries and lock lists belong to the table entry before them. Every
// other tag is invalid.
#pragma once

#include <cstdint>

#include "storage/services/inuseinfo.h"
#include "storage/services/tablelist.h"

namespace serverclient {

// Where the description starts in a packet, and the field that says where it ends.
inline constexpr uint32_t kDescriptionStart = 40;
inline constexpr platform::WireField kDescriptionEnd{36, 4};
// The field before it: the length of the data stream an answer starts.
inline constexpr platform::WireField kStreamLength{32, 4};

}  // namespace serverclient

// Writes the first packet of a data-storing transfer into `dest` (room for
// `capacity` bytes): the 40 bytes of `start`, then the description of the
// record's tables (by kind, with their ranges or extra bytes), each followed by
// its indexes and, when not empty, its lock list (entries up to the first with
// record number 0, at most 12); then the changed-table list when not empty (up
// to the first 0, at most 60). SizeInhalt, SizeUnkompr and the field at 36 get
// the total length. Checksums are not set.
//
// false, with `dest` unusable, when the record breaks its bounds (more than 100
// tables, 16 indexes, 96 ranges, or a kind above 7) or the description does not
// fit into `capacity` bytes.
bool Server_BaueBereichsKopf(const uint8_t* start, const storage::TableList& record, uint8_t* dest, uint32_t capacity);

// Parses the description of the answer or out-of-band packet at `answer`
// (`available` bytes readable there) into `record` and `inUse`: every table
// entry opens the next table of the record (its entry, index count and lock
// list start empty), index entries and lock lists go to the current table, the
// in-use information and the changed-table list to their places.
//
// Everything is checked before it is copied. false after an error box (the
// framework's plain one; the record may be filled in part):
//   P0=1  the end offset lies beyond SizeInhalt, or SizeInhalt beyond the bytes
//         available; Verbindungsstatus 2.
//   P0=2  an invalid tag, or an entry that the record cannot hold: a 101st table,
//         a 17th index, an index or lock list before any table, more than 12 lock
//         entries or 60 changed tables, a table number of 260 or more;
//         Verbindungsstatus 2.
//   P0=3  the entries do not end exactly at the end offset (also an entry that
//         would run past it); Verbindungsstatus 0.
bool Server_PruefeEmpfangsDaten(const uint8_t* answer, uint32_t available, storage::TableList& record,
                                storage::InUseInfo& inUse);

// Clears the whole record and the in-use information, then parses as above.
bool Server_LeseEmpfangsDaten(const uint8_t* answer, uint32_t available, storage::TableList& record,
                              storage::InUseInfo& inUse);
