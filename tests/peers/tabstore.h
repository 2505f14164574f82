// The tables that the test server serves, each known by its name: the byte
// image of its data file and of each index file, kept as plain files in one
// folder, a running version raised by every stored change, and the log of
// changed ranges that lets an access be answered with what changed since the
// version a client holds.
//
// A table's name is the short name of the client's open (code page 1252),
// compared without case: its key is the name in upper case. The folder holds
// per table, named by the key in UTF-8:
//
//   <NAME>.dat            the data file's image
//   <NAME>.<k>.idx        index k's image (k from 1 to 16)
//   <NAME>.<k>.idx.words  index k's words, which travel beside it (see below)
//
// e.g. "KUNDE.dat", "KUNDE.1.idx", "KUNDE.1.idx.words" for the table a client
// opens as "Kunde". A name takes no '.', '/', '\', ':', '*', '?', '"', '<', '>',
// '|', control character or byte that code page 1252 leaves free, neither a
// blank at its start or end nor the name of a device ("CON", "NUL", "COM1",
// ...): such a name is refused before any path is made of it. A file of the
// folder whose name differs from the key only in case is the table's file
// (as on a file system without case); two such files of one image are refused.
// Other files of the folder are not looked at.
//
// The clients name a table by the number they gave it in their open; the
// server ties each client's numbers to the tables (server.h).
//
// The description that opens an access answer and a storing transfer is the
// client's (tags, ranges, in-use information, changed-table list); the table
// and index information inside its entries is the storage layer's, written out
// here as the peer uses it (little-endian):
//
//   table information (20)   0 size, 4 records less 9, 8 empty entries,
//                            12 freed entries, 16 write mark (the lowest
//                            offset changed since the client's state)
//   index information (12)   0 size, 4 free-list head, 8 root
//   extra bytes (4)          kinds 4 and 6: the unpacked size (the size
//                            word then holds the packed length)
//   lock entry (70)          0 record number (0 ends a list), 4 the holder's
//                            computer number (2), 6 its session number (1),
//                            7 unused, 8 its computer name (30), 38 its user
//                            name (30), 68 its user number (2)
//
// A storing transfer's lock list (tag 2, at most 12 entries, behind the table
// entry it belongs to) names the records the client holds locked on that table
// (only the record numbers count); an access answer's lock list names the
// records that the other clients hold, with the holder filled in.
//
// The words behind the size are the ones the last storing transfer brought
// (for a data image loaded from the folder, those its blocks give; for an index
// image, those stored beside it, or zero); the write mark is the lowest one
// stored since the version the client holds (zero for a whole image). The
// version a client holds stays in the server's session state.
//
// Kinds: 0 unchanged (nothing in the stream), 1 size only, 2 changed ranges
// (their bytes in the stream, in order), 3 the whole image, 4 the whole image
// packed (zlib), 5 an index to be checked (its size and words, and the image
// as it is in the stream like kind 3: the client reads it and rebuilds the
// index from the data). A storing transfer brings kinds 0, 1 and
// 2, and 5 for an index the client wants rebuilt (its size and words alone;
// it is served as kind 5 until a later storing brings its bytes).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvpeer {

inline constexpr uint32_t kTableInfoSize = 20;
inline constexpr uint32_t kIndexInfoSize = 12;
inline constexpr uint32_t kMaxRanges = 96;
inline constexpr uint32_t kMaxTablesInGroup = 100;
inline constexpr uint32_t kMaxIndexes = 16;
inline constexpr uint32_t kMaxChanged = 60;
inline constexpr uint32_t kMaxImage = 256u << 20;  // larger images are refused
inline constexpr uint32_t kLockEntrySize = 70;
inline constexpr uint32_t kMaxLockEntries = 12;

struct Range {
    uint32_t from = 0, to = 0;  // half-open
};

// One image of a table (0 the data file, k the k-th index).
struct ImagePlan {
    uint8_t kind = 0;
    std::vector<Range> ranges;  // kind 2
    uint32_t size = 0;          // the image's size
    uint32_t streamBytes = 0;   // its bytes in the stream
    uint32_t unpacked = 0;
    uint32_t packed = 0;  // kinds 4 and 6
    // The information words behind the size: the data image's records less 9,
    // empty, freed and write mark; an index's free-list head and root.
    std::array<uint32_t, 4> words{};
};

struct TablePlan {
    uint16_t number = 0;
    ImagePlan data;
    std::vector<ImagePlan> indexes;
};

// How whole images are sent.
enum class WholeForm { Plain, Packed };

// A table's place in the store, from its first open or the folder's load to
// the end of the run.
using TableId = uint32_t;

// The key of a table named `name` (the short name of an open, code page 1252):
// the name in upper case. Empty, with `why` set, when the name cannot name the
// files of a table (see above).
std::string TableKey(std::string_view name, std::string& why);

class TableStore {
public:
    // Reads every "<NAME>.dat" and "<NAME>.<k>.idx" of `dir`, with the words
    // of each index stored beside it (see above).
    bool Load(const std::string& dir, std::string& err);
    // The table of a key (TableKey); one the folder lacks is added empty (its
    // files are made by the first storing transfer that brings it bytes).
    TableId Open(const std::string& key);
    // The table's name as its files carry it (UTF-8): the key's, or that of
    // the first of its files the folder held.
    const std::string& FileName(TableId table) const { return tables_[table].fileName; }
    uint64_t Version(TableId table) const { return tables_[table].version; }

    // What an access brings a client that holds `known` (0: nothing) of the
    // table, and the bytes that go into the stream for it (appended to
    // `stream`), named by the client's `number`. Changed ranges when the log
    // reaches back and they are at most 96 per image (unless `wholeOnly`),
    // else the whole images.
    TablePlan Plan(TableId table, uint16_t number, uint64_t known, WholeForm form, bool wholeOnly,
                   std::vector<uint8_t>& stream);

    // Writes a range into an image (after the size is set), in memory and in
    // its file. False when the range lies outside the image.
    bool SetSize(TableId table, uint32_t image, uint32_t size);
    bool Write(TableId table, uint32_t image, uint32_t from, const uint8_t* p, uint32_t n);
    // The information words a storing transfer brought for an image; `check`
    // when the client asked for the image to be checked (kind 5). The write
    // mark (the data image's word 3) is kept with the change's version.
    void SetWords(TableId table, uint32_t image, const std::array<uint32_t, 4>& words, bool check);
    // Closes a stored change: the version rises by one.
    void Commit(TableId table);

    const std::vector<uint8_t>* Image(TableId table, uint32_t image) const;

private:
    struct Change {
        uint64_t version = 0;
        uint32_t image = 0;
        Range range;
    };
    struct Table {
        std::string fileName;                      // the name of its files, without ".dat"
        std::map<uint32_t, std::string> files;     // image -> its file as the folder had it
        std::vector<std::vector<uint8_t>> images;  // 0 data, then the indexes
        uint64_t version = 1;
        uint64_t logFrom = 1;  // the log holds every change after this version
        std::vector<Change> log;
        // The packed form of each image, at the version it was made.
        std::map<uint32_t, std::pair<uint64_t, std::vector<uint8_t>>> packed;
        std::vector<Change> pending;                 // written since the last commit
        std::vector<std::array<uint32_t, 4>> words;  // per image
        std::vector<bool> check;                     // per image: served with a check
        std::map<uint64_t, uint32_t> marks;          // version -> write mark stored with it
        uint32_t pendingMark = 0;
    };
    std::string Path(TableId table, uint32_t image) const;
    ImagePlan PlanImage(Table& t, uint32_t image, uint64_t known, WholeForm form, bool wholeOnly,
                        std::vector<uint8_t>& stream);

    std::string dir_;
    std::vector<Table> tables_;
    std::map<std::string, TableId> keys_;  // key -> table
};

// The information words of a data image: records less 9, empty and freed
// entries of the record-number table its blocks name, write mark 0.
std::array<uint32_t, 4> DataWords(const std::vector<uint8_t>& img);

// Merges ranges closer than 3 bytes (the client's rule), sorted.
std::vector<Range> MergeRanges(std::vector<Range> in);

// ---- Descriptions ----------------------------------------------------------------------

// Appends description entries (behind the packet's 40 bytes).
void PutTableEntry(std::vector<uint8_t>& d, const TablePlan& t);
void PutInUse(std::vector<uint8_t>& d, const uint8_t inUse[80]);
void PutChangedList(std::vector<uint8_t>& d, const std::vector<uint16_t>& tables);

// One record lock of another client, as a lock list names it.
struct LockEntry {
    uint32_t record = 0;
    uint16_t computerNr = 0;
    uint8_t session = 0;
    std::string computerName;  // cut to 30 bytes
    uint16_t userNr = 0;
    std::string userName;  // cut to 30 bytes
};
// Appends a lock list (tag 2) of at most 12 entries; nothing for none.
void PutLockList(std::vector<uint8_t>& d, const std::vector<LockEntry>& locks);

// A parsed storing description.
struct StoredImage {
    uint8_t kind = 0;
    uint32_t size = 0;
    std::array<uint32_t, 4> words{};  // as in ImagePlan
    std::vector<Range> ranges;
};
struct StoredTable {
    uint16_t number = 0;
    StoredImage data;
    std::vector<StoredImage> indexes;
    std::vector<uint32_t> locks;  // the records its lock list names
};

// Parses the description of a storing transfer's first part (`n` bytes from
// offset 40 to the end offset). Empty with `err` set when it is not one the
// peer takes.
std::optional<std::vector<StoredTable>> ParseStoring(const uint8_t* p, uint32_t n, std::string& err);

}  // namespace kvpeer
