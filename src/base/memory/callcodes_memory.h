// Call codes of the memory manager, its page file and guards, the growable
// arrays, the string pool and saved variables.
#pragma once

#include <array>
#include <cstdint>

namespace memcc {
inline constexpr uint16_t kAlloc = 54000;           // MemAlloc
inline constexpr uint16_t kAllocResize = 54001;     // the resize path of MemAlloc
inline constexpr uint16_t kFree = 54002;            // MemFree
inline constexpr uint16_t kInitArena = 54003;       // arena set-up
inline constexpr uint16_t kGrowCommit = 54004;      // growing the commit
inline constexpr uint16_t kInsertBlock = 54005;     // placement
inline constexpr uint16_t kMemSet = 54006;          // MemSetChecked
inline constexpr uint16_t kMemCopy = 54007;         // MemCopyChecked
inline constexpr uint16_t kMemCompare = 54008;      // MemCompareChecked
inline constexpr uint16_t kFlush = 54009;           // FlushMemory
inline constexpr uint16_t kFreeFlushed = 54010;     // FreeFlushedPtr
inline constexpr uint16_t kUseIt = 54011;           // CPtrRecUseObj::UseIt
inline constexpr uint16_t kUseRelease = 54012;      // CPtrRecUseObj::Release
inline constexpr uint16_t kFix = 54013;             // CPtrRecFixObj
inline constexpr uint16_t kBesorgeplatz = 54014;    // Besorgeplatz
inline constexpr uint16_t kTesteReAlloc = 54015;    // TesteReAlloc
inline constexpr uint16_t kCopyPtr = 54016;         // CopyPtr
inline constexpr uint16_t kCompactMarked = 54017;   // CompactMarked
inline constexpr uint16_t kCMemInit = 54018;        // CMem::Init
inline constexpr uint16_t kCMemEnsureRoom = 54019;  // CMem::EnsureRoom
inline constexpr uint16_t kCMemFree = 54020;        // CMem::~CMem
inline constexpr uint16_t kStringPoolAdd = 54021;   // DBI_StringBufferAdd
inline constexpr uint16_t kStringPoolGrow = 54022;  // DBI_StringBufferAdd growing the pool
inline constexpr uint16_t kVarSave = 54023;         // CVarSaveObj
inline constexpr uint16_t kPtrRecDestroy = 54024;   // PtrRec::~PtrRec
inline constexpr uint16_t kStressMove = 54025;      // moves of the move-stress mode
inline constexpr uint16_t kSetFlags = 54026;        // SetFlags
inline constexpr uint16_t kExitFree = 54027;        // freeing the global blocks at process end
inline constexpr uint16_t kStringPoolInit = 54028;  // DBI_StringBufferInit
inline constexpr uint16_t kFindByKey = 54029;       // FindByKey / FindPtrRecAndClearOwner
}  // namespace memcc

inline constexpr std::array<uint16_t, 30> kCallCodesMemory{
    memcc::kAlloc,          memcc::kAllocResize,   memcc::kFree,           memcc::kInitArena,
    memcc::kGrowCommit,     memcc::kInsertBlock,   memcc::kMemSet,         memcc::kMemCopy,
    memcc::kMemCompare,     memcc::kFlush,         memcc::kFreeFlushed,    memcc::kUseIt,
    memcc::kUseRelease,     memcc::kFix,           memcc::kBesorgeplatz,   memcc::kTesteReAlloc,
    memcc::kCopyPtr,        memcc::kCompactMarked, memcc::kCMemInit,       memcc::kCMemEnsureRoom,
    memcc::kCMemFree,       memcc::kStringPoolAdd, memcc::kStringPoolGrow, memcc::kVarSave,
    memcc::kPtrRecDestroy,  memcc::kStressMove,    memcc::kSetFlags,       memcc::kExitFree,
    memcc::kStringPoolInit, memcc::kFindByKey,
};
