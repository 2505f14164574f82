// The base class of the imports: five virtual operations through which an
// import driver hands over fields and records, in this order of slots, and the
// release of what an import holds.
//
//   slot 0  ImportStart()              start of an import; does nothing
//   slot 1  ImportFeld(text, field)    one field of a record: its text (at most
//                                      65,535 characters) and its number, counted
//                                      from 1; returns 1
//   slot 2  ImportSatz()               end of a record: 1 taken, 0 nothing taken,
//                                      -1 stop the import; returns 1
//   slot 3  ImportWeiter()             returns 1
//   slot 4  ImportHinweis(value)       does nothing
//
// What ImportWeiter and ImportHinweis mean is each import's own.
//
// The sources of an import are files it holds open or, at most two, global memory
// blocks handed to it (text from the clipboard, a block another program filled):
// the import keeps such a block locked while it reads it and frees it at its end.
//
// The destructor closes every import file the import still holds and frees its
// memory blocks (QuellenSchliessen), and gives its two work buffers back
// (SocketRec_Free). A derived import that touches none of this holds nothing, and
// its end releases nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/devices/twain.h"
#include "platform/files/file.h"

class CImport {
public:
    CImport() = default;
    virtual ~CImport();
    CImport(const CImport&) = delete;
    CImport& operator=(const CImport&) = delete;

    virtual void ImportStart() {}
    virtual int ImportFeld(std::string_view /*text*/, uint8_t /*field*/) { return 1; }
    virtual int ImportSatz() { return 1; }
    virtual int ImportWeiter() { return 1; }
    virtual void ImportHinweis(int32_t /*value*/) {}

    // Closes every import file the import still holds (each handle once), unlocks
    // and frees every memory block it holds (each once); the end of the import does
    // it too.
    void QuellenSchliessen();

    // Takes a global memory block as the next source: from here on the import owns
    // it, holds it locked and frees it when its sources are closed. Answers the
    // block's bytes, or nothing when the import holds two memory blocks already or
    // the handle is null (the block then stays the caller's).
    std::optional<std::string_view> SpeicherQuelle(platform::GlobalHandle block);
    // The bytes of memory source i (from 0), or nothing when there is none.
    std::optional<std::string_view> SpeicherQuelleDaten(int i) const;

protected:
    // Import files open for this import (closed at the end).
    std::vector<platform::FileHandle> importFiles_;
    // Memory sources: the blocks held locked, null for a free place.
    platform::GlobalHandle memoryBlocks_[2] = {nullptr, nullptr};
    // Two work buffers from SocketRec_Alloc, or null.
    void* workBuffers_[2] = {nullptr, nullptr};
};
