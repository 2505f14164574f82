// Keeping a table's images present while they are used.
//
// An open table's data image, index images and record-number table are
// flushable: when the memory manager runs short of room it may write them to its
// page file, and their owner variables (FilePart::imageData, BDatei::bat) become
// null. Every access to one holds a use guard for its duration: ImageUse for one
// block, TableImagesUse for a whole operation on a table (the data image, the
// record-number table and the current index's image). A flushed block is read
// back first; the block then stays out of the page file until the guard ends
// (it may still move: no pointer into it is kept across a call that allocates).
//
// The guards nest: a block already held by an outer guard (or one that is not
// flushable at all) costs one flag test, so the primitives guard their own
// access and the entry points of an operation take one guard for all of it.
//
// A block that cannot be read back ends the process (the page file's error was
// shown), as the index context does: the engine cannot go on without the image.
#pragma once

#include <cstdint>
#include <new>

#include "base/callcode/callcode.h"
#include "base/memory/memmanager.h"
#include "base/memory/pagefile.h"
#include "storage/blockfile/bdatei.h"

namespace storage {

class ImageUse {
public:
    ImageUse() {}
    ImageUse(PtrRec& rec, const CallCodeRec& ctx) { Take(rec, ctx); }
    ~ImageUse() { Release(); }
    ImageUse(const ImageUse&) = delete;
    ImageUse& operator=(const ImageUse&) = delete;

    // Takes the block for use when it is flushable or flushed (once per guard).
    void Take(PtrRec& rec, const CallCodeRec& ctx)
    {
        if (!rec_ && (rec.flags & (base::kPtrFlushable | base::kPtrFlushed))) {
            rec_ = &rec;
            new (&guard_) CPtrRecUseObj();
            if (!guard_.Use(&rec, false, false, ctx))
                ReadBackFailed();
        }
    }
    // Gives the block back early (the destructor does it otherwise).
    void Release()
    {
        if (!rec_)
            return;
        guard_.~CPtrRecUseObj();  // gives the block back
        // A block freed while the guard held it leaves no flag behind: the record's
        // next allocation would be refused.
        if (!rec_->HasBlock() && !rec_->IsFlushed())
            rec_->flags &= static_cast<uint16_t>(~base::kPtrFlushable);
        rec_ = nullptr;
    }

private:
    [[noreturn]] static void ReadBackFailed();

    // Set while the guard holds the block. The memory manager's guard is built
    // only then: a block already held by an outer guard (or not flushable at
    // all) costs one flag test.
    PtrRec* rec_ = nullptr;
    union {
        CPtrRecUseObj guard_;
    };
};

// Makes each of the table's blocks flushable that is not yet (and not held by
// a guard or pinned), when the table's images are flushable.
void KeepImagesFlushable(BDatei& table);

// The blocks of one table that an operation touches: the data image, the
// record-number table and the image of the table's current index. At its end a
// block that was allocated anew while it ran (a first record-number table, an
// image read again) is made flushable like the others, when the table's images
// are flushable.
class TableImagesUse {
public:
    TableImagesUse() = default;
    TableImagesUse(BDatei& table, const CallCodeRec& ctx) { Take(table, ctx); }
    ~TableImagesUse()
    {
        data_.Release();
        bat_.Release();
        index_.Release();
        if (table_ && --open_ == 0 && table_->imagesFlushable)
            KeepImagesFlushable(*table_);
    }
    TableImagesUse(const TableImagesUse&) = delete;
    TableImagesUse& operator=(const TableImagesUse&) = delete;

    void Take(BDatei& table, const CallCodeRec& ctx)
    {
        table_ = &table;
        ++open_;
        data_.Take(table.file.image, ctx);
        bat_.Take(table.batHolder, ctx);
        if (table.currentIndex < table.indexCount)
            index_.Take(table.indexes[table.currentIndex].file.image, ctx);
    }

private:
    // Table guards open now: only the outermost makes new blocks flushable, so
    // that a block allocated inside an operation stays out of the page file
    // until the operation ends.
    static inline int open_ = 0;

    BDatei* table_ = nullptr;
    ImageUse data_;
    ImageUse bat_;
    ImageUse index_;
};

// Every image of one table: the data image, the record-number table and each
// index image. The server exchanges read and write all of them in one access.
class AllImagesUse {
public:
    AllImagesUse(BDatei& table, const CallCodeRec& ctx) : images_(table, ctx)
    {
        for (uint8_t i = 0; i < table.indexCount && i < kMaxIndexes; ++i)
            indexes_[i].Take(table.indexes[i].file.image, ctx);
    }
    AllImagesUse(const AllImagesUse&) = delete;
    AllImagesUse& operator=(const AllImagesUse&) = delete;

private:
    TableImagesUse images_;
    ImageUse indexes_[kMaxIndexes];
};

// The open of a table succeeded: its data image, each index image and its
// record-number table become flushable (block mode 2) and each one with a block
// is added to the manager's flushable count and bytes; the table remembers it,
// so that blocks allocated later follow (TableImagesUse). Their close frees them
// and takes them off the count.
void MakeImagesFlushable(BDatei& table);

}  // namespace storage
