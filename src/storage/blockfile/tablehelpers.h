// Small questions and messages about a table's file that many sources of the
// storage layer share.
#pragma once

#include <cstdint>
#include <string>

#include "base/callcode/callcode.h"
#include "base/services/serverservices.h"
#include "platform/files/file.h"
#include "storage/blockfile/bdatei.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/filepart.h"

namespace storage {

// The file's writes stay in its image: deferred, or a table without a file.
inline bool Passive(const FilePart& fp) { return fp.deferredWrite || fp.memoryOnly; }

// The sharing of a table's data and index files with other processes.
inline uint32_t ShareOf(const BDatei& t)
{
    return (t.multiUser || t.shared) ? (platform::kShareRead | platform::kShareWrite) : platform::kShareNone;
}

// The table is held with write access.
inline bool HoldsWriteAccess(const BDatei& t) { return t.accessKind == kAccessHeld && t.accessLevel == kLevelWrite; }

// The name of a table's data file, for boxes and log lines.
inline std::string FileNameOf(const BDatei& t) { return PoolText(t.file.fileName); }

// The call context of a server request: the caller's chain with a code formed
// from its low 32 bits plus the offset, cut to 16 bits.
inline CallCodeRec ServerContext(const CallCodeRec& ctx, uint32_t plus)
{
    CallCodeRec r = ctx;
    r.code = (ctx.code << 16) | uint16_t(uint32_t(ctx.code) + plus);
    return r;
}

// A test message naming a primitive when the file's trace bits 2 or 3 are set.
inline void Trace(const FilePart& fp, const char* name, const CallCodeRec& ctx, uint32_t code)
{
    if (fp.traceFlags & (FilePart::kTraceBit2 | FilePart::kTraceBit3))
        Testmeldung_Rec(name, ctx, DB_GiveCode(code));
}
inline void Trace(const BDatei& t, const char* name, const CallCodeRec& ctx, uint32_t code)
{
    Trace(t.file, name, ctx, code);
}

// A line of the server log.
inline void ServerLog(const std::string& text, const CallCodeRec& ctx) { Server_Protokolleintrag(text.c_str(), ctx); }

}  // namespace storage
