// The recording of changed byte ranges into an image's range list
// (storage::ChangedRanges, storage/services/changedranges.h, where its layout is
// described): ranges merged and the list kept short for the description that
// carries it to the database server.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "storage/services/changedranges.h"

namespace serverclient {

// Records that bytes [from, end) of an image of `size` bytes changed. First the
// list is cut to the size (ranges from the size on are removed, one that
// crosses it is shortened), then the range [from, min(end, size)) is merged in:
// ranges that overlap it or lie within 2 bytes of it join it; a full list of 96
// absorbs it into a neighbour or merges its closest pair to make room. The
// bytes of every range recorded stay covered as long as they lie within the
// size (a full list may cover a few more).
//
// Fields out of their bounds on entry, and any bound broken on the way, are
// reported as internal test messages ("AddBereichsDaten (n)"); the recording
// goes on with the fields held within their bounds. Always true.
bool AddBereichsDaten(storage::ChangedRanges& list, uint32_t from, uint32_t end, uint32_t size, const CallCodeRec& ctx);

// Bisection over the ranges `start` .. count-1 for one that lies within 2 bytes
// of [from, end): true with its index in `position`, else false with the index
// where [from, end) belongs. A start beyond the count searches nothing.
bool Server_SucheBereich(const storage::ChangedRanges& list, uint32_t from, uint32_t end, uint32_t& position,
                         uint32_t start);

}  // namespace serverclient
