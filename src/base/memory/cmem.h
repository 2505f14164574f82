// CMem: a growable array of fixed-size elements in one managed block.
//
// Element i lies at data + i * elementSize; like every managed block the array
// may move on any allocation, so callers take At() afresh after each call that
// may allocate. Growing: call EnsureRoom, check its result, then write element
// `count` and raise the count.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "base/memory/memmanager.h"

class CMem : public PtrRec {
public:
    int32_t count = 0;
    uint32_t capacity = 0;
    int32_t elementSize = 1;
    int32_t growStep = 10'000;
    int32_t slot = 0;
    int32_t passAlong = 0;
    int32_t mode = 0;  // block mode; 6 and 8 (pinned) are unpinned while growing

    CMem();
    // Constructs and runs InitCopyCode.
    CMem(int32_t elemSize, uint32_t cap, int32_t blockMode, uint64_t code, int32_t slot_, int32_t passAlong_,
         const char* name = nullptr, base::OwnerVar owner = {}, int32_t step = 10'000);
    ~CMem();

    // Sets all fields (count 0) and, for a capacity above 0, allocates the
    // zero-filled block. False when the allocation failed (the array then has no
    // block; the manager has shown why).
    bool Init(int32_t elemSize, uint32_t cap, int32_t blockMode, const CallCodeRec& ctx, const char* name = nullptr,
              base::OwnerVar owner = {}, int32_t step = 10'000);
    bool InitCopyCode(int32_t elemSize, uint32_t cap, int32_t blockMode, uint64_t code, int32_t slot_,
                      int32_t passAlong_, const char* name = nullptr, base::OwnerVar owner = {}, int32_t step = 10'000);
    // The starter's list of files to copy: 434-byte elements, 40,000 at first.
    bool InitCopyFileList(uint64_t code, base::OwnerVar owner);

    // Makes room for element number `count`. False when the block could not grow:
    // the array keeps its old block, contents and capacity, and the element must
    // not be written.
    bool EnsureRoom();

    uint8_t* At(uint32_t i) const { return data + static_cast<uint64_t>(i) * static_cast<uint32_t>(elementSize); }
};
