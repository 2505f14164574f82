/*
 * Test support for index files. A TestIndex owns or borrows one descriptor. Load sets up its key
 * layout and opens the file, Create writes a fresh header and Open reads an existing file whole
 * into the image. Insert, Remove and Seek each put the key and record number into the descriptor's
 * current key and cursor before calling the tree operation under the index guard. Walk goes
 * through the tree by First and Next, while LeafEntries and CheckTree read cluster bytes straight
 * from the image. BuildTreeFile lays out a tree bottom-up as file bytes, and IndexTest resets the
 * index globals around every test.
 */
#include "storage/index/index_fixture.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "base/language/language.h"
#include "base/memory/stringpool.h"
#include "platform/files/file.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/state.h"
#include "storage/index/change.h"
#include "storage/index/indexfile.h"
#include "storage/index/search.h"
#include "support/tempdir.h"

namespace idxtest {

using namespace IndexCluster;

// Each listed number gets the text "#n[%1|%2|%3|%4|%5]", so a reported message shows its number
// followed by up to five inserts.
void InstallIndexErrorTexts()
{
    for (int n : {154, 155, 156, 157, 158, 159, 160, 161, 162, 165, 166, 167, 168, 169, 171, 182, 188,
                  218, 245, 246, 250, 253, 276, 281, 282, 298, 546, 564, 565, 575, 576, 801, 804})
        base::LanguagePool_AddText(n, std::string("#").append(std::to_string(n)).append("[%1|%2|%3|%4|%5]").c_str());
    // These three numbers get plain texts that carry their inserts without the bracketed form.
    base::LanguagePool_AddText(33, "dup %1 %2");
    base::LanguagePool_AddText(34, " kept");
    base::LanguagePool_AddText(69, "%1");
}

// Used by gtest to print an Item in failure messages as number, colon, then the key in lowercase
// hex with two digits per byte; {7, {0x00, 0x05}} prints "7:0005".
void PrintTo(const Item& item, std::ostream* os)
{
    *os << item.number << ":";
    static const char* hex = "0123456789abcdef";
    for (uint8_t b : item.key)
        *os << hex[b >> 4] << hex[b & 15];
}

// For example, "abc" with n = 5 gives a, b, c, 0, 0, and "abcdef" with n = 3 gives "abc".
Bytes MakeKey(const std::string& text, uint32_t n)
{
    Bytes k(n, 0);
    std::memcpy(k.data(), text.data(), std::min<size_t>(n, text.size()));
    return k;
}

TestIndex::~TestIndex() { Close(); }

// The key layout is set before anything else, and a failure there returns before any file is
// opened. kOpenAlways creates a missing file. fileOpen is set only once the handle is valid.
bool TestIndex::Load(uint32_t compareLength, bool counter)
{
    IndexDeskriptor& x = *d;
    if (!storage::IdxSub_SetzeSchluessel(x, compareLength, counter, Ctx()))
        return false;
    x.file.fileName = DBI_StringBufferAdd(path_.c_str(), Ctx());
    x.indexName = DBI_StringBufferAdd("TESTIDX", Ctx());
    x.displayName = DBI_StringBufferAdd("Testindex", Ctx());
    x.file.handle = platform::CreateFile(path_, platform::kFileRead | platform::kFileWrite, platform::kShareNone,
                                         platform::kOpenAlways, storage::DataFileOpenFlags());
    if (x.file.handle == platform::kInvalidFileHandle)
        return false;
    x.fileOpen = 1;
    return true;
}

// The old file is removed first, so Load creates an empty one. The header with the consistent
// marker is put at offset 0 inside the guard, and EndAccess then writes the header once the guard
// has been released.
bool TestIndex::Create(const std::string& hostPath, uint32_t compareLength, bool counter)
{
    path_ = hostPath;
    std::filesystem::remove(hostPath);
    if (!Load(compareLength, counter))
        return false;
    IndexDeskriptor& x = *d;
    x.kopf.SetMarker(IndexKopf::kMarkerConsistent);
    {
        IdxKontextObj guard(x, Ctx());
        if (!PutIndex(x.file, x.kopf.bytes, 0, IndexKopf::kSize, Ctx()))
            return false;
    }
    return EndAccess();
}

// The file is not removed here. Files over 64 MiB are refused before the size is cast to uint32_t.
// The image is grown to the file size plus the growth reserve and filled from the file. Every
// knownSize slot is set to the file size, and only then is the header read from the image.
bool TestIndex::Open(const std::string& hostPath, uint32_t compareLength, bool counter)
{
    path_ = hostPath;
    if (!Load(compareLength, counter))
        return false;
    IndexDeskriptor& x = *d;
    uint64_t size = 0;
    platform::GetFileSize(x.file.handle, &size);
    if (size > (64u << 20))
        return false;
    if (!storage::GrowImage(x.file, uint32_t(size) + x.file.growthReserve, Ctx()) ||
        !FileSub_LeseDateiImage(x.file, uint32_t(size), Ctx()))
        return false;
    for (int32_t& k : x.file.knownSize)
        k = int32_t(size);
    return IndexSub_GetIndex(x.file, x.kopf.bytes, Ctx());
}

// Destroying the descriptor and constructing it again in place keeps d pointing at the same object
// while resetting every field to its default. Build in the cursor test relies on this to start
// each new file from a clean descriptor.
void TestIndex::Close()
{
    if (!d)
        return;
    if (d->file.handle != platform::kInvalidFileHandle)
        platform::CloseFile(d->file.handle);
    storage::FreeImage(d->file, Ctx());
    d->~IndexDeskriptor();
    new (d) IndexDeskriptor();
}

// The key is zero-filled and then cut to the buffer size. cursorCluster 0 means there is no cursor
// place to start from. The stored key is copied after the append, so it holds the first K() bytes
// as the append left them, including the running number when the counter flag is set. The return
// value is IdxSub_Append's result.
int TestIndex::Insert(uint32_t number, const Bytes& key, int mode, Bytes* stored, CStr1000* collector)
{
    IndexDeskriptor& x = *d;
    IdxKontextObj guard(x, Ctx());
    std::memset(x.currentKey, 0, sizeof x.currentKey);
    std::memcpy(x.currentKey, key.data(), std::min<size_t>(key.size(), sizeof x.currentKey));
    x.cursorRecord = int32_t(number);
    x.cursorCluster = 0;
    CStr1000 own;
    const int r = IdxSub_Append(mode, nullptr, collector ? collector : &own, Ctx());
    if (stored)
        stored->assign(x.currentKey, x.currentKey + K());
    return r;
}

// The record number and key must be in the descriptor before IdxSub_Delete reads them. Without
// keepCursor, cursorCluster 0 makes the removal find the entry itself.
bool TestIndex::Remove(uint32_t number, const Bytes& key, bool keepCursor)
{
    IndexDeskriptor& x = *d;
    IdxKontextObj guard(x, Ctx());
    x.cursorRecord = int32_t(number);
    std::memset(x.currentKey, 0, sizeof x.currentKey);
    std::memcpy(x.currentKey, key.data(), std::min<size_t>(key.size(), sizeof x.currentKey));
    if (!keepCursor)
        x.cursorCluster = 0;
    return IdxSub_Delete(Ctx());
}

// wanted goes into cursorRecord for the search. The cursor test expects 1 when the entry is found.
int TestIndex::Seek(const Bytes& key, uint32_t wanted, bool fullLength, uint8_t& pastEnd)
{
    IndexDeskriptor& x = *d;
    IdxKontextObj guard(x, Ctx());
    std::memset(x.currentKey, 0, sizeof x.currentKey);
    std::memcpy(x.currentKey, key.data(), std::min<size_t>(key.size(), sizeof x.currentKey));
    x.cursorRecord = int32_t(wanted);
    return IdxSub_SuchIndex(fullLength, pastEnd, Ctx());
}

// A fixed date and time is used, so every call stores the same stamp in the header.
bool TestIndex::EndAccess()
{
    DTAKopf data = DTAKopf::Fresh(PackedDate(1, 2, 2025), PackedTime(3, 4, 5));
    return storage::IndexSub_SchreibeKopf(*d, data, Ctx());
}

std::vector<Item> TestIndex::Walk()
{
    IndexDeskriptor& x = *d;
    IdxKontextObj guard(x, Ctx());
    std::vector<Item> out;
    uint8_t atEnd = 0;
    IdxSub_First(atEnd, Ctx());
    // This caps the walk at 64 entries for each whole cluster size in the known size, plus one
    // cluster. Known = 3·s + 35 gives (3 + 1) · 64 = 256, so a looping chain still ends.
    const size_t bound = size_t(Known() / storage::IndexClusterSize(K()) + 1) * 64;
    while (!atEnd && out.size() < bound) {
        out.push_back({uint32_t(x.cursorRecord), Bytes(x.currentKey, x.currentKey + K())});
        IdxSub_Next(atEnd, Ctx());
    }
    return out;
}

// The descent follows entry 0 of each inner node down to level 0. It stops on a zero child, a
// cluster outside the file, or a level of 128 or more. Both loops are bounded by the cluster
// count, and at most 64 entries are read per leaf.
std::vector<Item> TestIndex::LeafEntries()
{
    std::vector<Item> out;
    const uint32_t k = K(), s = storage::IndexClusterSize(k);
    const uint8_t* img = d->file.imageData;
    const uint32_t clusters = Known() >= 35 ? (Known() - 35) / s : 0;
    // Cluster n starts at 35 + (n − 1)·s, so cluster 1 starts at 35.
    auto at = [&](uint32_t n) { return img + 35 + uint64_t(n - 1) * s; };
    uint32_t n = uint32_t(d->kopf.Root());
    for (uint32_t guard = 0; n && n <= clusters && guard <= clusters && Level(at(n)) != 0 && Level(at(n)) < 128;
         ++guard)
        n = Count(at(n)) ? Nr(at(n), 0, k) : 0;
    for (uint32_t guard = 0; n && n <= clusters && guard <= clusters; ++guard) {
        const uint8_t* c = at(n);
        for (uint32_t i = 0; i < Count(c) && i < 64; ++i)
            out.push_back({Nr(c, i, k), Bytes(Key(c, i, k), Key(c, i, k) + k)});
        n = Next(c);
    }
    return out;
}

std::string CheckTree(TestIndex& t, bool checkDisk)
{
    const IndexDeskriptor& x = *t.d;
    const uint32_t k = x.kopf.KeyLength(), s = storage::IndexClusterSize(k), e = k + 4;
    const uint32_t known = t.Known();
    // Known = 35 + 3·s passes; 35 + 3·s + 1 fails.
    if (known < 35 || (known - 35) % s != 0)
        return "known size " + std::to_string(known) + " is not a whole number of clusters";
    const uint32_t clusters = (known - 35) / s;
    const uint8_t* img = x.file.imageData;
    auto at = [&](uint32_t n) { return img + 35 + uint64_t(n - 1) * s; };
    auto name = [](uint32_t n) { return "cluster " + std::to_string(n) + ": "; };
    // seen counts visits per cluster. It is shared by the tree pass and the free-list pass, so a
    // cluster found in both places, or twice in either, is reported.
    std::vector<int> seen(clusters + 1, 0);
    const uint32_t root = uint32_t(x.kopf.Root());
    // Breadth first, one level at a time.
    std::vector<uint32_t> level;
    if (root) {
        if (root > clusters)
            return "root outside the file";
        if (Parent(at(root)) != 0)
            return name(root) + "root has a parent";
        level.push_back(root);
    }
    // With root 0 the level loop is skipped, and every cluster must then be on the free list.
    int expectLevel = root ? Level(at(root)) : 0;
    while (!level.empty()) {
        std::vector<uint32_t> below;
        for (size_t i = 0; i < level.size(); ++i) {
            const uint32_t n = level[i];
            if (seen[n]++)
                return name(n) + "reached twice";
            const uint8_t* c = at(n);
            if (Level(c) != expectLevel)
                return name(n) + "level " + std::to_string(Level(c)) + ", expected " + std::to_string(expectLevel);
            if (Count(c) == 0 || Count(c) > 64)
                return name(n) + "count " + std::to_string(Count(c));
            // Nodes are visited in row order, so each node's Prev and Next must be its neighbours
            // in the row, and the row's ends must link to 0.
            if (Prev(c) != (i ? level[i - 1] : 0u) || Next(c) != (i + 1 < level.size() ? level[i + 1] : 0u))
                return name(n) + "links " + std::to_string(Prev(c)) + "/" + std::to_string(Next(c));
            for (uint32_t j = 1; j < Count(c); ++j)
                if (std::memcmp(Key(c, j - 1, k), Key(c, j, k), k) > 0)
                    return name(n) + "entries out of order at " + std::to_string(j);
            if (i > 0) {
                const uint8_t* pc = at(level[i - 1]);
                if (std::memcmp(Key(pc, Count(pc) - 1u, k), Key(c, 0, k), k) > 0)
                    return name(n) + "out of order with its left neighbour";
            }
            if (Level(c) == 0)
                continue;
            for (uint32_t j = 0; j < Count(c); ++j) {
                const uint32_t child = Nr(c, j, k);
                if (child == 0 || child > clusters)
                    return name(n) + "child outside the file";
                const uint8_t* cc = at(child);
                if (Parent(cc) != n || PosInParent(cc) != j)
                    return name(child) + "parent " + std::to_string(Parent(cc)) + "/" +
                           std::to_string(PosInParent(cc)) + ", expected " + std::to_string(n) + "/" +
                           std::to_string(j);
                // The separator must equal the child's last key over all k bytes, not just over
                // the compare part.
                if (Count(cc) == 0 || Count(cc) > 64 || std::memcmp(Key(c, j, k), Key(cc, Count(cc) - 1u, k), k) != 0)
                    return name(n) + "separator " + std::to_string(j) + " is not its child's last key";
                below.push_back(child);
            }
        }
        level = std::move(below);
        --expectLevel;
    }
    // The free list.
    uint32_t f = x.kopf.FreeHead();
    // The loop ends on a repeated cluster because the seen check returns first.
    for (uint32_t hops = 0; f; ++hops) {
        if (f > clusters)
            return "free list leaves the file";
        if (seen[f]++)
            return name(f) + "free and in use, or free twice";
        if (Level(at(f)) != 128)
            return name(f) + "on the free list without level 128";
        f = Next(at(f));
    }
    for (uint32_t n = 1; n <= clusters; ++n)
        if (!seen[n])
            return name(n) + "neither in the tree nor free";
    // This is skipped while writes are deferred. Only bytes 35 up to the known size are compared,
    // so the header bytes are not checked.
    if (checkDisk && !x.file.deferredWrite) {
        const std::string disk = kvtest::ReadFile(t.Path());
        if (disk.size() < known)
            return "file shorter than the known size";
        if (std::memcmp(disk.data() + 35, img + 35, known - 35) != 0)
            return "file and image differ";
    }
    (void)e;
    return "";
}

// Leaves become clusters 1..L in the given order, and each row above groups fanout children per
// node, with the child's last key as the separator. For example, 5 leaves with fanout 2 give level
// 1 = 6(1,2), 7(3,4), 8(5); level 2 = 9(6,7), 10(8); level 3 = 11(9,10), and 11 is the root. No
// leaves give root 0, and one leaf is its own root.
std::string BuildTreeFile(uint32_t k, bool counter, const std::vector<std::vector<Item>>& leaves, uint32_t fanout)
{
    const uint32_t s = storage::IndexClusterSize(k);
    std::vector<std::vector<uint8_t>> nodes;  // cluster n at index n - 1
    auto make = [&](uint8_t level) {
        nodes.emplace_back(s, 0);
        SetLevel(nodes.back().data(), level);
        // 255 stays only on the root, whose parent field is left at zero, which CheckTree
        // requires.
        SetPosInParent(nodes.back().data(), 255);
        return uint32_t(nodes.size());
    };
    auto link = [&](const std::vector<uint32_t>& row) {
        for (size_t i = 0; i < row.size(); ++i) {
            SetPrev(nodes[row[i] - 1].data(), i ? row[i - 1] : 0);
            SetNext(nodes[row[i] - 1].data(), i + 1 < row.size() ? row[i + 1] : 0);
        }
    };
    std::vector<uint32_t> row;
    for (const auto& leaf : leaves) {
        const uint32_t n = make(0);
        uint8_t* c = nodes[n - 1].data();
        SetCount(c, uint8_t(leaf.size()));
        for (size_t i = 0; i < leaf.size(); ++i) {
            // Each entry is a 4-byte number followed by k key bytes.
            IndexEintrag::SetNr(Entry(c, uint32_t(i), k), leaf[i].number);
            std::memcpy(Entry(c, uint32_t(i), k) + 4, leaf[i].key.data(), k);
        }
        row.push_back(n);
    }
    link(row);
    uint8_t level = 0;
    while (row.size() > 1) {
        ++level;
        std::vector<uint32_t> up;
        for (size_t i = 0; i < row.size(); i += fanout) {
            const uint32_t n = make(level);
            const size_t cnt = std::min<size_t>(fanout, row.size() - i);
            SetCount(nodes[n - 1].data(), uint8_t(cnt));
            for (size_t j = 0; j < cnt; ++j) {
                uint8_t* child = nodes[row[i + j] - 1].data();
                uint8_t* c = nodes[n - 1].data();
                IndexEintrag::SetNr(Entry(c, uint32_t(j), k), row[i + j]);
                std::memcpy(Entry(c, uint32_t(j), k) + 4, Key(child, Count(child) - 1u, k), k);
                SetParent(child, n);
                SetPosInParent(child, uint8_t(j));
            }
            up.push_back(n);
        }
        link(up);
        row = std::move(up);
    }
    IndexKopf h;
    h.SetMarker(13);
    h.SetKeyLength(uint8_t(k));
    h.SetCounterFlag(counter ? 1 : 0);
    h.SetRoot(row.empty() ? 0 : int32_t(row[0]));
    // The output is the header bytes followed by the clusters in creation order, so cluster n
    // follows n − 1 earlier clusters.
    std::string out(reinterpret_cast<const char*>(h.bytes), IndexKopf::kSize);
    for (const auto& n : nodes)
        out.append(reinterpret_cast<const char*>(n.data()), n.size());
    return out;
}

// Resetting the globals both here and in the destructor makes each test start and end with fresh
// index globals.
IndexTest::IndexTest()
{
    InstallIndexErrorTexts();
    storage::ResetIndexGlobals();
}

IndexTest::~IndexTest() { storage::ResetIndexGlobals(); }

}  // namespace idxtest
