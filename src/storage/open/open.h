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

// Converts an image of the old layout (version 5) to the current one in memory:
// the new file's bytes, or false with the message's code (2-6) in `code`.
bool ConvertOldImage(const uint8_t* image, uint32_t knownSize, uint16_t fitTolerance, std::string& out, int& code);

}  // namespace storage
