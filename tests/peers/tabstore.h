// The tables that the test server serves: per table number the byte image of
// its data file and of each index file, kept as plain files in one folder
// ("<nr>.dat", "<nr>.<k>.idx" for index k from 1), a running version raised by
// every stored change, and the log of changed ranges that lets an access be
// answered with what changed since the version a client holds.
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

class TableStore {
public:
    // Reads every "<nr>.dat" and "<nr>.<k>.idx" of `dir` (numbers below 260),
    // with the words of each index stored beside it (see above).
    bool Load(const std::string& dir, std::string& err);
    bool Has(uint16_t table) const { return tables_.count(table) != 0; }
    uint64_t Version(uint16_t table) const;

    // What an access brings a client that holds `known` (0: nothing) of the
    // table, and the bytes that go into the stream for it (appended to
    // `stream`). Changed ranges when the log reaches back and they are at most
    // 96 per image (unless `wholeOnly`), else the whole images.
    TablePlan Plan(uint16_t table, uint64_t known, WholeForm form, bool wholeOnly, std::vector<uint8_t>& stream);

    // Writes a range into an image (after the size is set), in memory and in
    // its file. False when the range lies outside the image.
    bool SetSize(uint16_t table, uint32_t image, uint32_t size);
    bool Write(uint16_t table, uint32_t image, uint32_t from, const uint8_t* p, uint32_t n);
    // The information words a storing transfer brought for an image; `check`
    // when the client asked for the image to be checked (kind 5). The write
    // mark (the data image's word 3) is kept with the change's version.
    void SetWords(uint16_t table, uint32_t image, const std::array<uint32_t, 4>& words, bool check);
    // Closes a stored change: the version rises by one.
    void Commit(uint16_t table);

    const std::vector<uint8_t>* Image(uint16_t table, uint32_t image) const;

private:
    struct Change {
        uint64_t version = 0;
        uint32_t image = 0;
        Range range;
    };
    struct Table {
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
    std::string Path(uint16_t table, uint32_t image) const;
    ImagePlan PlanImage(Table& t, uint32_t image, uint64_t known, WholeForm form, bool wholeOnly,
                        std::vector<uint8_t>& stream);

    std::string dir_;
    std::map<uint16_t, Table> tables_;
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
