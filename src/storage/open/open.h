// Creating, opening, converting and closing the data file of a table.
//
// BDatei::Init (declared in storage/blockfile/bdatei.h) builds the file's names,
// opens the file (creating it when the caller allows), copies back a rollback
// journal that an unfinished commit left, and reads the file whole into its
// image; a table served by the server registers there instead. Init2 checks the
// header's version, converts a file of the old layout (version 5), looks the
// chain over, starts the chain check when it finds damage and builds the
// record-number table. FileSub_Schliesse undoes it all.
//
// The read brings the file in by pieces and looks over the chain of each while
// it is still in the cache; when it finds every block sound, Init2 takes that
// look over and the record-number table is built from the blocks it kept. When
// it finds anything wrong, Init2 looks the chain over again after the read and
// everything is told as before, in the same order and with the same texts.
//
// Names: the full path with ".DTA" appended when the path has no extension; the
// bare name (no folder, no extension); the journal name (the full path with
// ".TMP", records/transaction.h).
//
// The conversion builds the new file in memory and writes it through the
// rollback journal, so the old file stays whole until the new one is complete.
// A block whose new chain length would not fit 20 bits is refused ("Code=6"),
// never cut. Headers of retired versions, truncated headers and unreadable old
// blocks end the process (non-zero exit) after their message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"

namespace storage {

inline constexpr int kInit2Failed = 0;
inline constexpr int kInit2Opened = 1;
inline constexpr int kInit2Duplicates = 2;

}  // namespace storage

void FileSub_Schliesse(BDatei& table, const CallCodeRec& ctx);

namespace storage {

// The names of a path (after placeholder expansion): full name with ".DTA" when
// it has no extension, bare name, drive number (1 for 'A', 0 without a letter).
struct DataFileNames {
    std::string full;
    std::string bare;
    uint8_t drive = 0;
};
DataFileNames MakeDataFileNames(const char* path);

// For tests and benchmarks: whether the read looks the chain over as it brings
// the file in (on by default; off, Init2 looks over the whole image after the
// read), and the size of the read's pieces (0: the default of 256 KiB).
void SetChainLookWhileReading(bool on, uint32_t piece = 0);

// For tests: called where the look made while reading takes more room for the
// blocks it keeps (an allocation), on whichever thread looks; what it throws
// goes where a failed allocation's std::bad_alloc goes. Returns the hook before.
using ChainLookRoomHook = std::function<void()>;
ChainLookRoomHook SetChainLookRoomHook(ChainLookRoomHook hook);

// What reading a data file again found (ReadDataFileAgain).
enum class ReadAgain : uint8_t {
    kSound,       // a sound chain: the record-number table is built from it
    kMended,      // damage, mended as the open mends it: the indexes are to be rebuilt
    kNeedsRange,  // damage that only the exclusive range may mend: nothing written
    kFailed,      // the file could not be read, or the chain could not be mended
};

// Reads the data file of a local multi-user table again into its image (another
// process changed it), the chain looked over as the open looks it over while it
// reads. A writer that died in the middle of a change can leave what a sound
// chain never holds: room split or joined whose block behind still links back
// to the old rest, a moved record in both its blocks, a header cut short. The
// table's image then never serves such a chain: with `mayMend` (the caller holds
// the exclusive range) it is mended as the open mends it (the chain check, the
// record-number table with its repairs, an uncovered end cut off; with the
// open's boxes and log entries), the change counter raised on the disk before
// the first mend (storage/blockfile/changecount.h); without, kNeedsRange says
// that the re-read is to be made again under the exclusive range. The known
// sizes, header copy, record-number table and counters follow the file; after a
// mend the counters stand where the disk stood before it, so the access's end
// flushes it.
ReadAgain ReadDataFileAgain(BDatei& table, bool mayMend, const CallCodeRec& ctx);

// Converts an image of the old layout (version 5) to the current one in memory:
// the new file's bytes, or false with the message's code (2-6) in `code`.
bool ConvertOldImage(const uint8_t* image, uint32_t knownSize, uint16_t fitTolerance, std::string& out, int& code);

}  // namespace storage
