// What the test server serves: the files of a fixture folder (program files of
// the file list and their downloads, or archive documents), the file list's
// place in the login answer, and the stored form of an archive document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filesums.h"

namespace kvpeer {

struct ServedFile {
    std::string name;           // as listed and as requested (no folder)
    std::vector<uint8_t> data;  // the content
    Ident ident{};              // identity of the content with the host's times
};

// Regular files directly in `dir` (no subfolders), sorted by name. The creation
// time is the last-write time (the host keeps none). False with `err` set when
// the folder or a file cannot be read.
bool LoadFolder(const std::string& dir, std::vector<ServedFile>& out, std::string& err);

// Case-insensitive (ASCII) equality of names.
bool SameName(std::string_view a, std::string_view b);

const ServedFile* FindFile(const std::vector<ServedFile>& files, std::string_view name);

// ---- File list of the login answer ---------------------------------------------------

inline constexpr uint32_t kLoginAnswerSize = 66588;
inline constexpr uint32_t kListCountAt = 2215;
inline constexpr uint32_t kListIdentOffAt = 2221;
inline constexpr uint32_t kListNameOffAt = 2225;
inline constexpr uint32_t kListIdentDefault = 46788;  // the offset field holds 0
inline constexpr uint32_t kListNameDefault = 56588;

// Overrides for the fault knobs; unset fields take the true values.
struct ListKnobs {
    std::optional<uint32_t> count;     // written in place of the number of files
    std::optional<uint32_t> identOff;  // written as the identity array's offset
    std::optional<uint32_t> nameOff;   // written as the name block's offset
};

// Writes the list into a 66,588-byte answer. The identities and names go to the
// given offsets (0: the default places) only where they fit inside the answer;
// an offset that does not fit is written all the same (a fault knob). False when
// the files do not fit at the true places.
bool WriteFileList(uint8_t* answer, const std::vector<ServedFile>& files, const ListKnobs& knobs);

// Whether the files fit into the list at the default places.
bool ListFits(const std::vector<ServedFile>& files);

// ---- Archive documents ------------------------------------------------------------------

inline constexpr uint32_t kArchiveHeaderSize = 945;

struct ArchiveRecordFields {
    uint32_t dokId = 0;
    uint8_t dateTime[7] = {};  // date (4) and time (3) of the document record
    uint16_t value16 = 0;
    uint8_t name30[30] = {};
};

struct StoredDocument {
    std::vector<uint8_t> header;              // 945 bytes
    std::vector<std::vector<uint8_t>> parts;  // stored data: compressed, masked chunks
    std::vector<uint32_t> plainLengths;       // expanded length of each part
    uint64_t storedCrc1 = 0, storedCrc2 = 0;  // over the stored data as sent
    uint32_t storedLength = 0;
};

// The stored form of a document: chunks of `chunk` bytes, each compressed and
// masked, and its header with both checksums and its own CRC-64.
StoredDocument StoreDocument(const std::vector<uint8_t>& plain, size_t chunk, const ArchiveRecordFields& rec);

// Seals the header: its CRC-64 over the first length - 8 bytes.
void SealArchiveHeader(std::vector<uint8_t>& header);

}  // namespace kvpeer
