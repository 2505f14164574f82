// Test support of the index files: one index file in a temporary folder with
// its descriptor, opened the way the open of an index opens it; the tree
// operations wrapped for tests; a byte-level builder of hand-made trees; and a
// checker of every structural invariant of a tree and its file.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "storage/blockfile/fixture.h"
#include "storage/index/indexdeskriptor.h"

namespace idxtest {

inline CallCodeRec Ctx() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(23999)); }

using Bytes = std::vector<uint8_t>;

// One stored entry: record number (or child) and the whole stored key.
struct Item {
    uint32_t number = 0;
    Bytes key;
    bool operator==(const Item&) const = default;
};
void PrintTo(const Item& item, std::ostream* os);

// The error texts of the index layer's numbers ("#n[i1|...]", as the block
// files' fixture makes them).
void InstallIndexErrorTexts();

class TestIndex {
public:
    // The descriptor is the test's own, or one inside a table's BDatei.
    explicit TestIndex(IndexDeskriptor* external = nullptr)
        : own_(external ? nullptr : std::make_unique<IndexDeskriptor>()), d(external ? external : own_.get())
    {
    }
    ~TestIndex();

    // A new file with an empty tree (header written with marker 13).
    bool Create(const std::string& hostPath, uint32_t compareLength, bool counter);
    // An existing file, read whole into the image; the header copied.
    bool Open(const std::string& hostPath, uint32_t compareLength, bool counter);
    void Close();

    // Tree operations, each under the index's guard. Insert takes the compare
    // part of the key (the running number is added with the counter flag) and
    // gives the stored key back.
    int Insert(uint32_t number, const Bytes& key, int mode = 0, Bytes* stored = nullptr, CStr1000* collector = nullptr);
    // Removes by record number and key (the stored key); keepCursor leaves the
    // cursor as it is instead of making the removal search for the entry.
    bool Remove(uint32_t number, const Bytes& key, bool keepCursor = false);
    // Searches the key (compare length, or the full length) for a record (0: any).
    int Seek(const Bytes& key, uint32_t wanted, bool fullLength, uint8_t& pastEnd);
    // The header write at the end of an access.
    bool EndAccess();

    // Every entry in leaf order (First and Next).
    std::vector<Item> Walk();
    // The leaf entries read straight from the image along the leaf chain.
    std::vector<Item> LeafEntries();

    uint32_t Known() const { return uint32_t(d->file.knownSize[0]); }
    uint32_t K() const { return d->kopf.KeyLength(); }
    std::string Path() const { return path_; }

private:
    std::unique_ptr<IndexDeskriptor> own_;

public:
    IndexDeskriptor* d;

private:
    bool Load(uint32_t compareLength, bool counter);
    std::string path_;
};

// Every invariant of the tree: nodes sorted over the full key, each inner
// entry's key the last key of its child, parent and position fields, levels
// falling by one, each level a doubly linked list in key order ending in 0, no
// node twice, and every cluster of the file either in the tree or on the free
// list with level 128; the known size a whole number of clusters; with
// checkDisk the file holds the image's bytes. Empty when all hold, else the
// first violation.
std::string CheckTree(TestIndex& t, bool checkDisk = true);

// A hand-made tree: leaves of entries, grouped `fanout` children per inner
// node level by level, written as a whole index file (header marker 13). The
// key of every entry is K bytes.
std::string BuildTreeFile(uint32_t k, bool counter, const std::vector<std::vector<Item>>& leaves, uint32_t fanout = 64);

// A key of n bytes from text (zero-padded or cut).
Bytes MakeKey(const std::string& text, uint32_t n);

class IndexTest : public bftest::BlockFileTest {
protected:
    IndexTest();
    ~IndexTest() override;
};

}  // namespace idxtest
