// Test support of the block files: a memory manager of the test's own with the
// framework's work buffers and string pool, a temporary folder, scripted boxes,
// error texts that show their inserts, a data file opened the way the engine
// opens it, a writer, reader and deleter of records built on the block-file
// primitives, and a checker of every invariant of a data file and its image.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "storage/blockfile/bdatei.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"

namespace bftest {

inline CallCodeRec Ctx() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(20999)); }

// The text a box shows for error n with its inserts: "#n[i1|i2|...]". Only the
// numbers of the block-file layer get such texts (InstallErrorTexts).
std::string ErrorText(int n, std::initializer_list<std::string> inserts);
// "#n[" for matching a box of error n whatever its inserts.
std::string ErrorPrefix(int n);

// One open data file. The BDatei is the engine's; the helpers around it follow
// the record operations of the engine closely enough to drive every primitive.
class DataFile {
public:
    DataFile() : t(std::make_unique<BDatei>()) {}
    ~DataFile();

    // Creates the file with a fresh header (fixed date and time) and opens it.
    bool Create(const std::string& hostPath, uint32_t growthReserve = 4096);
    // Opens an existing file: image read whole, header copied, BAT rebuilt.
    bool Open(const std::string& hostPath, uint32_t growthReserve = 4096);
    void Close();
    bool Reopen();

    // Writes a record (number 0: a new number, returned in n). 1 on success,
    // else the engine's code for the step that failed (512, 517, 518, 519, 554,
    // 555, 556).
    int Write(uint32_t& n, const std::vector<uint8_t>& data);
    // Reads a record: true and the bytes when it exists.
    bool Read(uint32_t n, std::vector<uint8_t>& out);
    bool Delete(uint32_t n);

    uint32_t Known() const { return uint32_t(t->file.knownSize[0]); }
    std::string HostPath() const { return path_; }
    // For a file opened by other means (the engine's own open).
    void SetHostPath(const std::string& hostPath) { path_ = hostPath; }

    std::unique_ptr<BDatei> t;

private:
    std::string path_;
};

// Every invariant of a data file: the forward walk of the blocks from 84 ends
// exactly at the known size with valid headers, the backward walk by the back
// links from the last block reaches 84 over the same blocks, LetzterSatz names
// the last block, every used block is the entry of its number and every free
// block is listed, the entries point only at such blocks, the record-number
// counts and bounds are exact, the last entry is not empty, free blocks are
// zero after their header (freeZeroed), and the file on disk is as long as the
// known size and holds the image's block headers and stored bytes (checkDisk).
// Empty when all hold, else the first violation.
std::string CheckBlockFile(DataFile& f, bool checkDisk = true, bool freeZeroed = true);

// A kill inside a move can leave the record's old block free but unlisted, or free
// with the packing fields of the record it held, until the file is packed: room the
// file does not reuse yet, never lost data. True for such a problem of
// CheckBlockFile, or none.
bool OnlyUnlistedRoom(const std::string& problem);

// A memory manager, work buffers, string pool, error texts, scripted boxes and a
// temporary folder for each test; the memory manager's invariants are checked
// at the end.
class BlockFileTest : public ::testing::Test {
protected:
    BlockFileTest();
    ~BlockFileTest() override;

    std::string Path(const std::string& name) const { return dir_ / name; }

    kvtest::TempDir dir_;
    base::ScopedMemManager mm_;
    ScriptedBoxes boxes_;
};

// Record contents of the kinds the engine meets.
std::vector<uint8_t> ZeroRich(uint32_t length, uint32_t variant);
std::vector<uint8_t> Text(uint32_t length, uint32_t variant);
std::vector<uint8_t> Random(uint32_t length, uint32_t variant);

}  // namespace bftest
