// File-region lock semaphores: how several workstations that open the same data
// file without the database server coordinate, through byte-range locks on bytes
// far beyond any real data (so they never block reading or writing).
//
//   0x8FFFFF00           1  guard byte: held while a holder changes its lock
//   0x8FFFFF01 + k     250  shared slot k (k = 0..249); a shared holder holds one
//   0x8FFFFF01         255  exclusive range: every slot and five more bytes
//   0xF0000000 | n       1  the lock of record n (local multi-user tables)
//
// Shared holders never block each other (each holds another slot); the exclusive
// range can only be taken when no slot is held, and while it is held no slot can
// be taken. The locks of a handle end when it is closed; closing another handle
// of the same file keeps them (platform/files/file.h).
//
// Waits sleep through the platform's sleep hook and pick their random start and
// pauses through its random source (platform/clock.h), so tests run them on a
// virtual clock. After a number of tries a wait dialog opens
// (storage/services/storagedialogs.h); its cancel button gives up.
//
// Results: 0 taken; 2 given up (by the user or the caller's give-up mode); 1
// (upgrade only) the exclusive range could not be taken and a shared slot was
// taken again.
#pragma once

#include <cstdint>

#include "platform/files/file.h"

namespace storage {

inline constexpr uint64_t kRegionGuardByte = 0x8FFFFF00u;
inline constexpr uint64_t kRegionSharedSlot0 = 0x8FFFFF01u;
inline constexpr uint32_t kRegionSharedSlots = 250;
inline constexpr uint64_t kRegionExclusiveStart = 0x8FFFFF01u;
inline constexpr uint64_t kRegionExclusiveLength = 255;
inline constexpr uint64_t kRecordLockBase = 0xF0000000u;

inline constexpr int kRegionTaken = 0;
inline constexpr int kRegionFellBack = 1;
inline constexpr int kRegionGivenUp = 2;

// Give-up modes of the exclusive range.
inline constexpr int kGiveUpNever = 0;        // wait until taken or the user gives up
inline constexpr int kGiveUpAfterTries = 1;   // give up after kExclusiveTries failures
inline constexpr int kGiveUpAtFirstFail = 2;  // give up at the first failure

// Modes of FileSub_Bereichssperre.
inline constexpr int kRegionTakeShared = 0;
inline constexpr int kRegionTakeExclusive = 1;
inline constexpr int kRegionSharedToExclusive = 2;
inline constexpr int kRegionExclusiveToShared = 3;

// The waits' counts and pauses.
inline constexpr int kGuardDialogAfter = 50;    // the dialog opens at the 51st failure
inline constexpr uint32_t kGuardPauseMs = 200;  // plus rand() mod 50
inline constexpr int kSharedDialogAfterPairs = 50;
inline constexpr uint32_t kSharedPauseShortMs = 200;
inline constexpr uint32_t kSharedPauseLongMs = 400;
inline constexpr int kExclusiveTries = 40;
inline constexpr uint32_t kExclusivePauseMs = 500;

}  // namespace storage

// The two texts name the file for the wait dialog; the second is used when it is
// not empty (either may be null).

// Takes the guard byte: 0 or 2 (cancelled in dialog 32166).
int FileSub_SperreSemaphore(platform::FileHandle file, const char* text, const char* text2);
// Releases the guard byte; a failure shows "ReleaseSemaphore fehlgeschlagen!".
void FileSub_FreigabeSemaphore(platform::FileHandle file);

// Takes one shared slot (from a random start, moving on to the next): 0 with
// the slot, or 2 (cancelled in dialog 32167).
int FileSub_SperreGeteilt(platform::FileHandle file, uint8_t& slot, const char* text, const char* text2);
// Releases shared slot k; a failure is ignored.
void FileSub_FreigabeGeteilt(platform::FileHandle file, uint8_t slot);

// Takes the exclusive range with a give-up mode: 0 or 2 (dialog 32168 in mode 0).
int FileSub_SperreExklusiv(platform::FileHandle file, const char* text, const char* text2, int giveUp);
// Releases the exclusive range; a failure is ignored.
void FileSub_FreigabeExklusiv(platform::FileHandle file);

// Changes the region lock under the guard byte (modes above): 0, 1 or 2. The
// upgrade (mode 2) releases its slot, then tries the exclusive range; between its
// tries it gives the guard byte back, so that a second holder upgrading at the
// same time can release its own slot (otherwise the two would wait for each
// other for ever). When the exclusive range cannot be had it takes a shared slot
// again (a new random start) and answers 1.
int FileSub_Bereichssperre(int mode, platform::FileHandle file, uint8_t& slot, const char* text, const char* text2,
                           int giveUp);

// FileSub_Bereichssperre with mode 1; true when the exclusive range was taken (it
// stays held).
bool FileSub_SperreExklusivTest(platform::FileHandle file, const char* text, const char* text2, int giveUp);

// The lock of one record: one try, no wait. 1 locked, 2 held by another.
int FileSub_SperreSatzLokal(platform::FileHandle file, uint32_t number);
// Gives the record's lock back (a failure is ignored).
void FileSub_FreigabeSatzLokal(platform::FileHandle file, uint32_t number);
