/*
 * Keeps a folder of table images in memory for a test peer: each table has a data image
 * ("<NAME>.dat") and optional index images ("<NAME>.<k>.idx"), found by an uppercased key and
 * addressed by a TableId that indexes tables_. Load fills the store; SetSize, Write and SetWords
 * change an image in memory and on disk and queue their changes, and Commit turns the queue into a
 * new table version, a bounded change log and a write mark. Plan and PlanImage compare a client's
 * known version with that log to choose, per image, nothing, changed ranges, the whole image
 * packed or not, or the image for checking, and they append the bytes to one shared stream. The
 * Put functions encode those choices and other lists as tagged byte entries, and ParseStoring
 * reads such entries back.
 */
#include "tabstore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>

#include "codepage.h"
#include "wire.h"

namespace kvpeer {

namespace {

constexpr size_t kLogLimit = 4096;  // changes kept per table; older ones are forgotten

// Accepts only a string made entirely of decimal digits: "3" gives 3, while "", "3x" and values
// beyond uint32_t fail.
bool ParseNumber(const std::string& s, uint32_t& v)
{
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// "<NAME>.dat" (image 0) or "<NAME>.<k>.idx" (image k): the name as the file
// carries it (a name holds no '.').
bool ParseFileName(const std::string& file, std::string& name, uint32_t& image)
{
    // Splits at the first dot. For "ORDERS.2.idx" the name is ORDERS, rest is "2.idx" and k is 2.
    // "ORDERS.2.idx.words" fails because what follows the second dot is not "idx", so the side
    // files of words are never taken for images.
    const size_t dot = file.find('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    name = file.substr(0, dot);
    const std::string rest = file.substr(dot + 1);
    if (rest == "dat") {
        image = 0;
        return true;
    }
    const size_t dot2 = rest.find('.');
    uint32_t k = 0;
    if (dot2 == std::string::npos || rest.substr(dot2 + 1) != "idx" || !ParseNumber(rest.substr(0, dot2), k) || k < 1 ||
        k > kMaxIndexes)
        return false;
    image = k;
    return true;
}

// The names a file of the host's kind cannot have where the clients' server
// keeps its tables: its devices, with or without digits.
bool DeviceName(std::string_view key)
{
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
        if (key == device)
            return true;
    // Only one digit 1 to 9 counts, so "COM1" is refused while "COM0" and "COM10" pass.
    return key.size() == 4 && (key.substr(0, 3) == "COM" || key.substr(0, 3) == "LPT") && key[3] >= '1' &&
           key[3] <= '9';
}

}  // namespace

// Returns the table's key: the name in single-byte code page text, uppercased. An empty result
// means the name is refused, and `why` then gives the reason.
std::string TableKey(std::string_view name, std::string& why)
{
    if (name.empty()) {
        why = "no name";
        return {};
    }
    if (name.front() == ' ' || name.back() == ' ') {
        why = "a blank at the start or end";
        return {};
    }
    std::string key;
    for (const char ch : name) {
        const uint8_t c = uint8_t(ch);
        if (c < 0x20 || c == 0x7F) {
            why = "a control character";
            return {};
        }
        if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) {
            why = "a byte without a character";
            return {};
        }
        if (std::string_view("./\\:*?\"<>|").find(ch) != std::string_view::npos) {
            why = std::string("the character ") + ch;
            return {};
        }
        // Uppercasing makes "orders" and "Orders" the same key, so they open the same table.
        key += char(Upper1252(c));
    }
    // The check runs on the uppercased key, so "con" is refused as well.
    if (DeviceName(key)) {
        why = "the name of a device";
        return {};
    }
    return key;
}

// Sorts by start, drops empty or inverted ranges and joins ranges that overlap or lie at most two
// bytes apart. For example, {0,10} and {12,20} become {0,20}, while {0,10} and {13,20} stay apart.
std::vector<Range> MergeRanges(std::vector<Range> in)
{
    std::sort(in.begin(), in.end(), [](const Range& a, const Range& b) { return a.from < b.from; });
    std::vector<Range> out;
    for (const Range& r : in) {
        if (r.from >= r.to)
            continue;
        // The widening to 64 bits keeps `to + 2` from wrapping near the top of the 32-bit range.
        if (!out.empty() && uint64_t(out.back().to) + 2 >= r.from)
            out.back().to = std::max(out.back().to, r.to);
        else
            out.push_back(r);
    }
    return out;
}

// Reads every file of the folder into memory. It returns false on an unreadable folder, on two
// files that map to one key and image (such as "orders.dat" and "ORDERS.dat"), or on an image
// above kMaxImage. Tables added before a failure stay in the store.
bool TableStore::Load(const std::string& dir, std::string& err)
{
    dir_ = dir;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        err = "cannot read the table folder " + dir;
        return false;
    }
    std::vector<std::string> files;
    while (dirent* e = ::readdir(d))
        files.emplace_back(e->d_name);
    ::closedir(d);
    // Sorting makes the order of loading, and so the TableIds and the file name chosen for each
    // table, independent of the order readdir returns.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        std::string name, why;
        uint32_t image = 0;
        if (!ParseFileName(f, name, image))
            continue;
        // A name that is not valid UTF-8, or whose key is refused, leaves its file unloaded.
        const std::optional<std::string> text = Cp1252FromUtf8(name);
        const std::string key = text ? TableKey(*text, why) : std::string();
        if (key.empty())
            continue;
        Table& t = tables_[Open(key)];
        const auto [seen, first] = t.files.emplace(image, f);
        if (!first) {
            err = "two files of one table: " + seen->second + ", " + f;
            return false;
        }
        // The first file found names the files the table gets.
        if (t.files.size() == 1)
            t.fileName = name;
        // A file that cannot be opened reads as an empty image.
        std::ifstream in(dir + "/" + f, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() > kMaxImage) {
            err = "table image too large: " + f;
            return false;
        }
        // Growing the list leaves an empty image for any index number that has no file, for
        // example image 1 when only ".2.idx" exists.
        if (t.images.size() <= image)
            t.images.resize(image + 1);
        t.images[image] = std::move(bytes);
    }
    // A folder filled by an earlier run: the data image's words come from its
    // blocks, as the client that wrote them would send them. An index image's
    // header is the client's (its root and free-list head travel as words, not
    // in the image): the words stored beside it ("<NAME>.<k>.idx.words") come
    // back with it; an index without them is served with zero words, as it
    // stands.
    for (TableId table = 0; table < tables_.size(); ++table) {
        Table& t = tables_[table];
        t.words.assign(t.images.size(), {});
        t.check.assign(t.images.size(), false);
        // Open always gives a table an image 0, so words[0] exists even when only index files were
        // found.
        t.words[0] = DataWords(t.images[0]);
        for (uint32_t image = 1; image < t.images.size(); ++image) {
            std::ifstream side(Path(table, image) + ".words", std::ios::binary);
            uint8_t raw[17] = {};
            // A side file shorter than 17 bytes is ignored, leaving zero words and no check. The
            // layout of four little-endian words and a flag byte is the one SetWords writes.
            if (side.read(reinterpret_cast<char*>(raw), sizeof raw)) {
                for (int w = 0; w < 4; ++w)
                    t.words[image][w] = LoadLE32(&raw[4 * w]);
                t.check[image] = raw[16] != 0;
            }
        }
    }
    return true;
}

// Returns the table of a key and creates it on first use. The new table gets a file name made from
// the key and one empty data image.
TableId TableStore::Open(const std::string& key)
{
    auto it = keys_.find(key);
    if (it != keys_.end())
        return it->second;
    const TableId table = TableId(tables_.size());
    tables_.emplace_back();
    tables_.back().fileName = Utf8From1252(key);
    tables_.back().images.resize(1);
    keys_.emplace(key, table);
    return table;
}

// Derives the data image's words from its blocks. The blocks start at offset 84; each has a
// 16-byte head with its length in the low 20 bits of the first word, its record number at +4 and
// the free flag in the word at +12. For example, with numbers 1 to 12 seen, 4 absent and only 7
// free: entries 12, empty 1, freed 1, beyondOwn 3, notLive 2, so the result is {1, 1, 1, 0}.
std::array<uint32_t, 4> DataWords(const std::vector<uint8_t>& img)
{
    // The record numbers that the blocks name: a block in use holds its
    // record, a free block is listed under its number ("freed") unless a
    // record uses the number. The walk stops at a block that cannot be one.
    constexpr uint32_t kFirstBlock = 84, kBlockHead = 16, kFree = 0x1000, kOwnRecords = 9;
    constexpr uint32_t kMaxNumber = 99'999'999;
    std::map<uint32_t, bool> numbers;  // number -> in use by a record
    for (uint64_t at = kFirstBlock; at + kBlockHead <= img.size();) {
        const uint32_t length = LoadLE32(&img[at]) & 0xFFFFF;
        if (length < kBlockHead || at + length > img.size())
            break;
        const uint32_t number = LoadLE32(&img[at + 4]);
        const bool free = (LoadLE32(&img[at + 12]) & kFree) != 0;
        if (number != 0 && number <= kMaxNumber)
            numbers[number] = numbers[number] || !free;
        at += length;
    }
    const uint32_t entries = numbers.empty() ? 0 : numbers.rbegin()->first;
    uint32_t freed = 0;
    for (const auto& [n, used] : numbers)
        freed += used ? 0 : 1;
    // Numbers are at least 1, so the highest one is never below the count and this cannot wrap. It
    // counts the numbers up to the highest that no block names.
    const uint32_t empty = entries - uint32_t(numbers.size());
    const uint32_t beyondOwn = entries > kOwnRecords ? entries - kOwnRecords : 0;
    const uint32_t notLive = empty + freed;
    return {beyondOwn > notLive ? beyondOwn - notLive : 0, empty, freed, 0};
}

// Returns null for an unknown table or image. A later SetSize that grows the table's image list
// can move the vector the pointer names.
const std::vector<uint8_t>* TableStore::Image(TableId table, uint32_t image) const
{
    if (table >= tables_.size() || image >= tables_[table].images.size())
        return nullptr;
    return &tables_[table].images[image];
}

// Prefers the file name recorded by Load. Otherwise, for file name "Orders" and image 2, it gives
// "<dir>/Orders.2.idx".
std::string TableStore::Path(TableId table, uint32_t image) const
{
    const Table& t = tables_[table];
    auto found = t.files.find(image);
    if (found != t.files.end())
        return dir_ + "/" + found->second;
    return dir_ + "/" + t.fileName + (image == 0 ? ".dat" : "." + std::to_string(image) + ".idx");
}

// Chooses how one image is sent. Kind 0 sends nothing, 1 reports a change with no bytes, 2 sends
// changed ranges, 3 the whole image, 4 the image zlib-packed and 5 the image for checking. Any
// bytes sent are appended to `stream`.
ImagePlan TableStore::PlanImage(Table& t, uint32_t image, uint64_t known, WholeForm form, bool wholeOnly,
                                std::vector<uint8_t>& stream)
{
    const std::vector<uint8_t>& img = t.images[image];
    ImagePlan p;
    p.size = p.unpacked = uint32_t(img.size());
    if (image < t.words.size())
        p.words = t.words[image];
    const bool check = image < t.check.size() && t.check[image];
    // The words and the mark are filled before any return, so even kind 0 carries them.
    if (image == 0) {
        // The write mark: the lowest stored since the client's version.
        p.words[3] = 0;
        // Marks are keyed by version, and upper_bound skips those the client already has. A client
        // that knows no version (0) gets mark 0.
        for (auto it = t.marks.upper_bound(known); known != 0 && it != t.marks.end(); ++it)
            if (it->second != 0 && (p.words[3] == 0 || it->second < p.words[3]))
                p.words[3] = it->second;
    }
    if (known != 0 && known == t.version)
        return p;  // kind 0
    if (check) {
        // An index the client wants checked: kind 5 with the image as it is
        // (the client reads it and rebuilds the index from the data).
        p.kind = 5;
        p.streamBytes = p.size;
        stream.insert(stream.end(), img.begin(), img.end());
        return p;
    }
    // The log holds every change after logFrom, so a client at or past logFrom can be brought up
    // to date from it. An older client gets the whole image.
    if (known != 0 && known >= t.logFrom && known < t.version && !wholeOnly) {
        std::vector<Range> changed;
        bool touched = false;
        for (const Change& c : t.log)
            if (c.version > known && c.image == image) {
                touched = true;
                // The range is cut to the current size because the image may have shrunk after the
                // change.
                changed.push_back({c.range.from, std::min<uint32_t>(c.range.to, p.size)});
            }
        if (!touched)
            return p;  // kind 0: another image of the table changed
        changed = MergeRanges(std::move(changed));
        // More ranges than a description can carry fall through to a whole image.
        if (changed.size() <= kMaxRanges) {
            // Kind 1 occurs when the image was touched but no bytes remain, for example a SetSize
            // change, which is the empty range {size,size}.
            p.kind = changed.empty() ? 1 : 2;
            for (const Range& r : changed) {
                stream.insert(stream.end(), img.begin() + r.from, img.begin() + r.to);
                p.streamBytes += r.to - r.from;
            }
            p.ranges = std::move(changed);
            return p;
        }
    }
    if (form == WholeForm::Packed && !img.empty()) {
        // The packed copy is cached per image and rebuilt only when the table's version has moved
        // since it was made.
        auto& cached = t.packed[image];
        if (cached.first != t.version || cached.second.empty()) {
            uLongf zl = compressBound(uLong(img.size()));
            cached.second.resize(zl);
            compress2(cached.second.data(), &zl, img.data(), uLong(img.size()), 6);
            cached.second.resize(zl);
            cached.first = t.version;
        }
        // Packing is used only when it is smaller. Otherwise the image goes whole and unpacked as
        // kind 3.
        if (cached.second.size() < img.size()) {
            p.kind = 4;
            p.packed = p.streamBytes = uint32_t(cached.second.size());
            stream.insert(stream.end(), cached.second.begin(), cached.second.end());
            return p;
        }
    }
    p.kind = 3;
    p.streamBytes = p.size;
    stream.insert(stream.end(), img.begin(), img.end());
    return p;
}

// Plans the data image first and then indexes 1 onward, the same order in which their bytes are
// appended to `stream` and in which PutTableEntry writes them.
TablePlan TableStore::Plan(TableId table, uint16_t number, uint64_t known, WholeForm form, bool wholeOnly,
                           std::vector<uint8_t>& stream)
{
    Table& t = tables_[table];
    TablePlan plan;
    plan.number = number;
    plan.data = PlanImage(t, 0, known, form, wholeOnly, stream);
    for (uint32_t k = 1; k < t.images.size(); ++k)
        plan.indexes.push_back(PlanImage(t, k, known, form, wholeOnly, stream));
    return plan;
}

// Sets an image's length, zero-filling any growth, and records the change so clients see the image
// as touched. The memory is changed even when the file cannot be opened or truncated, which only
// makes the result false.
bool TableStore::SetSize(TableId table, uint32_t image, uint32_t size)
{
    if (size > kMaxImage || image > kMaxIndexes)
        return false;
    Table& t = tables_[table];
    if (t.images.size() <= image)
        t.images.resize(image + 1);
    // An unchanged size records nothing and leaves the file alone.
    if (t.images[image].size() == size)
        return true;
    t.images[image].resize(size, 0);
    t.pending.push_back({0, image, {size, size}});
    const std::string path = Path(table, image);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::ftruncate(fd, off_t(size)) == 0;
    ::close(fd);
    return ok;
}

// The bytes must fit within the current size, so the image has to be grown first with SetSize. The
// change stays pending until Commit gives it a version.
bool TableStore::Write(TableId table, uint32_t image, uint32_t from, const uint8_t* p, uint32_t n)
{
    if (table >= tables_.size() || image >= tables_[table].images.size())
        return false;
    std::vector<uint8_t>& img = tables_[table].images[image];
    if (uint64_t(from) + n > img.size())
        return false;
    std::memcpy(img.data() + from, p, n);
    tables_[table].pending.push_back({0, image, {from, from + n}});
    const std::string path = Path(table, image);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0)
        return false;
    // pwrite puts the bytes at the same offset in the file, without moving or extending any other
    // part.
    const bool ok = ::pwrite(fd, p, n, off_t(from)) == ssize_t(n);
    ::close(fd);
    return ok;
}

// Stores an image's words and check flag. Only index words are saved in a side file, because Load
// derives the data image's words from its blocks.
void TableStore::SetWords(TableId table, uint32_t image, const std::array<uint32_t, 4>& words, bool check)
{
    if (image > kMaxIndexes)
        return;
    Table& t = tables_[table];
    if (t.words.size() <= image) {
        t.words.resize(image + 1);
        t.check.resize(image + 1);
    }
    t.words[image] = words;
    t.check[image] = check;
    if (image != 0 && !dir_.empty()) {
        // An index's words live beside its image, so a later run serves it again.
        uint8_t raw[17] = {};
        for (int w = 0; w < 4; ++w)
            for (int b = 0; b < 4; ++b)
                raw[4 * w + b] = uint8_t(words[w] >> (8 * b));
        raw[16] = check ? 1 : 0;
        std::ofstream side(Path(table, image) + ".words", std::ios::binary | std::ios::trunc);
        side.write(reinterpret_cast<const char*>(raw), sizeof raw);
    }
    // For the data image, word 3 is a write mark; the lowest nonzero mark seen before Commit is
    // kept.
    if (image == 0 && words[3] != 0)
        t.pendingMark = t.pendingMark ? std::min(t.pendingMark, words[3]) : words[3];
}

// Starts a new version, even when nothing is pending, and files the pending mark and changes under
// it.
void TableStore::Commit(TableId table)
{
    Table& t = tables_[table];
    ++t.version;
    if (t.pendingMark)
        t.marks[t.version] = t.pendingMark;
    t.pendingMark = 0;
    for (Change c : t.pending) {
        c.version = t.version;
        t.log.push_back(c);
    }
    t.pending.clear();
    // The oldest entries are dropped until kLogLimit remain. logFrom becomes the version of the
    // last dropped entry, and marks up to it go too. For example, with 4100 entries, 4 are dropped
    // and logFrom is log[3].version.
    if (t.log.size() > kLogLimit) {
        const size_t drop = t.log.size() - kLogLimit;
        t.logFrom = t.log[drop - 1].version;
        t.log.erase(t.log.begin(), t.log.begin() + long(drop));
        t.marks.erase(t.marks.begin(), t.marks.upper_bound(t.logFrom));
    }
}

// ---- Descriptions ----------------------------------------------------------------------

namespace {

// Little-endian, low byte first, as in Put32.
void Put16(std::vector<uint8_t>& d, uint16_t v)
{
    d.push_back(uint8_t(v));
    d.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& d, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d.push_back(uint8_t(v >> (8 * i)));
}

// The entry of one image: `base` is the tag of kind 0 (16 a table, 32 an
// index), `rangeBase` the tag before one range (47, 143). The size word holds
// the packed length for kinds 4 and 6, the extra word the unpacked size.
void PutImage(std::vector<uint8_t>& d, const ImagePlan& p, uint8_t base, uint8_t rangeBase, const uint16_t* number)
{
    if (p.kind == 2 && !p.ranges.empty())
        d.push_back(uint8_t(rangeBase + p.ranges.size()));
    else
        d.push_back(uint8_t(base + p.kind));
    if (number)
        Put16(d, *number);
    if (p.kind == 0)
        return;
    const bool packed = p.kind == 4 || p.kind == 6;
    Put32(d, packed ? p.packed : p.size);
    for (uint32_t i = 0; i < (number ? 4u : 2u); ++i)
        Put32(d, p.words[i]);
    if (packed)
        Put32(d, p.unpacked);
    if (p.kind == 2)
        for (const Range& r : p.ranges) {
            Put32(d, r.from);
            Put32(d, r.to);
        }
}

}  // namespace

// Index entries follow their table's entry with no number of their own; ParseStoring attaches them
// to the table entry before them.
void PutTableEntry(std::vector<uint8_t>& d, const TablePlan& t)
{
    PutImage(d, t.data, 16, 47, &t.number);
    for (const ImagePlan& i : t.indexes)
        PutImage(d, i, 32, 143, nullptr);
}

// Tag 3 followed by the 80 bytes as given.
void PutInUse(std::vector<uint8_t>& d, const uint8_t inUse[80])
{
    d.push_back(3);
    d.insert(d.end(), inUse, inUse + 80);
}

// Tag 0, a count byte, then the table numbers. Only the first kMaxChanged numbers are written, and
// an empty list writes nothing.
void PutChangedList(std::vector<uint8_t>& d, const std::vector<uint16_t>& tables)
{
    if (tables.empty())
        return;
    const size_t n = std::min<size_t>(tables.size(), kMaxChanged);
    d.push_back(0);
    d.push_back(uint8_t(n));
    for (size_t i = 0; i < n; ++i)
        Put16(d, tables[i]);
}

// Tag 2, a count byte, then fixed-size entries. Each holds the record at 0, the computer number at
// 4, the session at 6, the computer and user names at 8 and 38 (at most 30 bytes each, without a
// terminator when full) and the user number at 68. All other bytes are zero.
void PutLockList(std::vector<uint8_t>& d, const std::vector<LockEntry>& locks)
{
    if (locks.empty())
        return;
    const size_t n = std::min<size_t>(locks.size(), kMaxLockEntries);
    d.push_back(2);
    d.push_back(uint8_t(n));
    for (size_t i = 0; i < n; ++i) {
        const LockEntry& l = locks[i];
        uint8_t e[kLockEntrySize] = {};
        for (int b = 0; b < 4; ++b)
            e[b] = uint8_t(l.record >> (8 * b));
        e[4] = uint8_t(l.computerNr);
        e[5] = uint8_t(l.computerNr >> 8);
        e[6] = l.session;
        std::memcpy(e + 8, l.computerName.data(), std::min<size_t>(l.computerName.size(), 30));
        std::memcpy(e + 38, l.userName.data(), std::min<size_t>(l.userName.size(), 30));
        e[68] = uint8_t(l.userNr);
        e[69] = uint8_t(l.userNr >> 8);
        d.insert(d.end(), e, e + kLockEntrySize);
    }
}

// Reads a stream of tagged entries into tables with their images and locked records. It returns
// nullopt with `err` set on a short entry, an unknown tag or an entry out of place. Reported
// positions add 40 to the offset within `p`.
std::optional<std::vector<StoredTable>> ParseStoring(const uint8_t* p, uint32_t n, std::string& err)
{
    std::vector<StoredTable> out;
    uint32_t at = 0;
    auto need = [&](uint32_t k) {
        // `at` never passes `n`, so the subtraction cannot wrap.
        if (n - at < k) {
            err = "entry past the end at " + std::to_string(40 + at);
            return false;
        }
        return true;
    };
    auto readImage = [&](StoredImage& s, uint32_t kind, uint32_t ranges, uint32_t infoSize) {
        s.kind = uint8_t(kind);
        if (kind == 0)
            return true;
        if (!need(infoSize))
            return false;
        s.size = LoadLE32(p + at);
        // The info block holds the size and then infoSize/4 - 1 words, of which only as many as
        // StoredImage keeps are read.
        for (uint32_t i = 0; i + 1 < infoSize / 4 && i < s.words.size(); ++i)
            s.words[i] = LoadLE32(p + at + 4 + 4 * i);
        at += infoSize;
        // Packed kinds carry the unpacked size after the info block; it is skipped.
        if (kind == 4 || kind == 6) {
            if (!need(4))
                return false;
            at += 4;
        }
        if (!need(8 * ranges))
            return false;
        for (uint32_t i = 0; i < ranges; ++i) {
            s.ranges.push_back({LoadLE32(p + at), LoadLE32(p + at + 4)});
            at += 8;
        }
        return true;
    };
    while (at < n) {
        const uint8_t tag = p[at++];
        // The tags accepted here are 16 to 23 for a data image of kind 0 to 7 and 48 to 143 for
        // one with 1 to 96 ranges.
        if (tag == 16 || (tag >= 17 && tag <= 23) || (tag >= 48 && tag <= 143)) {
            if (out.size() >= kMaxTablesInGroup || !need(2)) {
                // A failed `need` has already set its own message, which is kept.
                err = err.empty() ? "more than 100 tables" : err;
                return std::nullopt;
            }
            StoredTable t;
            t.number = LoadLE16(p + at);
            at += 2;
            // For example, tag 50 is kind 2 with 3 ranges, matching 47 + 3 in PutImage.
            const uint32_t kind = tag >= 48 ? 2 : tag - 16u;
            if (!readImage(t.data, kind, tag >= 48 ? tag - 47u : 0u, kTableInfoSize))
                return std::nullopt;
            out.push_back(std::move(t));
        } else if ((tag >= 32 && tag <= 39) || (tag >= 144 && tag <= 239)) {
            if (out.empty() || out.back().indexes.size() >= kMaxIndexes) {
                err = "index entry without its table or a 17th index";
                return std::nullopt;
            }
            StoredImage s;
            const uint32_t kind = tag >= 144 ? 2 : tag - 32u;
            if (!readImage(s, kind, tag >= 144 ? tag - 143u : 0u, kIndexInfoSize))
                return std::nullopt;
            out.back().indexes.push_back(std::move(s));
        } else if (tag == 2) {
            if (!need(1))
                return std::nullopt;
            const uint32_t count = p[at++];
            if (out.empty() || count > kMaxLockEntries) {
                err = "lock list without its table or of " + std::to_string(count) + " entries";
                return std::nullopt;
            }
            if (!need(kLockEntrySize * count))
                return std::nullopt;
            // The list ends at the first entry without a record number.
            std::vector<uint32_t>& locks = out.back().locks;
            locks.clear();
            for (uint32_t i = 0; i < count && LoadLE32(p + at + kLockEntrySize * i) != 0; ++i)
                locks.push_back(LoadLE32(p + at + kLockEntrySize * i));
            // The whole count of entries is skipped even when the list ended early at a zero
            // record.
            at += kLockEntrySize * count;
        } else if (tag == 3) {
            // The 80 in-use bytes and the changed list below are stepped over and not kept.
            if (!need(80))
                return std::nullopt;
            at += 80;
        } else if (tag == 0) {
            if (!need(1))
                return std::nullopt;
            const uint32_t count = p[at++];
            if (!need(2 * count))
                return std::nullopt;
            at += 2 * count;
        } else {
            err = "tag " + std::to_string(tag);
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace kvpeer
