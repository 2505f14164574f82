/*
 * Releases an import's sources and work buffers, and hands over global memory blocks as sources.
 * SpeicherQuelle takes a block into one of two places, and SpeicherQuelleDaten answers that
 * block's bytes. QuellenSchliessen, which the destructor also runs, closes the files and frees the
 * blocks.
 */
#include "tables/import/cimport.h"

#include "storage/dictionary/socketrec.h"

void CImport::QuellenSchliessen()
{
    for (platform::FileHandle& h : importFiles_) {
        if (h != platform::kInvalidFileHandle)
            platform::CloseFile(h);
        // Each handle is reset and the vector emptied, so a second call closes nothing twice.
        h = platform::kInvalidFileHandle;
    }
    importFiles_.clear();
    // Each block is unlocked before it is freed, and its place becomes free again for
    // SpeicherQuelle.
    for (platform::GlobalHandle& b : memoryBlocks_) {
        if (b) {
            platform::GlobalUnlock(b);
            platform::GlobalFree(b);
        }
        b = nullptr;
    }
}

std::optional<std::string_view> CImport::SpeicherQuelle(platform::GlobalHandle block)
{
    if (!block)
        return std::nullopt;
    // A block already held is refused before any place is taken.
    for (const platform::GlobalHandle b : memoryBlocks_)
        if (b == block)
            return std::nullopt;  // held already: it would be freed twice
    for (int i = 0; i < 2; ++i) {
        if (!memoryBlocks_[i]) {
            platform::GlobalLock(block);
            memoryBlocks_[i] = block;
            return SpeicherQuelleDaten(i);
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> CImport::SpeicherQuelleDaten(int i) const
{
    if (i < 0 || i >= 2 || !memoryBlocks_[i])
        return std::nullopt;
    // The block is locked while held: its bytes stay where they are.
    const auto* data = static_cast<const char*>(platform::GlobalLock(memoryBlocks_[i]));
    platform::GlobalUnlock(memoryBlocks_[i]);
    return std::string_view(data, platform::GlobalSize(memoryBlocks_[i]));
}

CImport::~CImport()
{
    QuellenSchliessen();
    // The work buffers are given back only here, not by QuellenSchliessen.
    for (void*& b : workBuffers_) {
        if (b)
            SocketRec_Free(b);
        b = nullptr;
    }
}
