/*
 * Builds region locks on a file out of byte-range locks. A guard byte serialises every change of
 * lock state; a shared holder owns one of several slot bytes, and an exclusive holder locks a
 * fixed range. FileSub_Bereichssperre takes the guard, performs one of four transitions (take
 * shared, take exclusive, shared to exclusive, exclusive to shared) and releases the guard again
 * on every path after it was taken. While a caller waits, Wait shows the wait cursor from the
 * first failure and opens a cancellable dialog on demand; its destructor undoes both. Record locks
 * are single bytes at kRecordLockBase | number, tried once without waiting.
 */
#include "storage/locks/regionlock.h"

#include <string>

#include "base/messages/message.h"
#include "platform/clock.h"
#include "storage/records/callcodes_records.h"
#include "storage/services/storagedialogs.h"

namespace {

// A non-empty text2 wins. If both texts are null, the name is empty.
std::string DialogName(const char* text, const char* text2)
{
    if (text2 && *text2)
        return text2;
    return text ? text : "";
}

// The wait cursor from the first failure to the return, and a wait dialog that
// opens on demand and is closed on the return.
class Wait {
public:
    Wait(int dialog, const char* text, const char* text2) : dialog_(dialog), name_(DialogName(text, text2)) {}
    // Only what was actually opened is closed, so every return of the lock functions restores the
    // cursor and the dialog.
    ~Wait()
    {
        if (open_)
            storage::StorageDialogs().CloseWaitDialog();
        if (cursor_)
            storage::StorageDialogs().WaitCursor(false);
    }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    void Failed()
    {
        if (!cursor_) {
            cursor_ = true;
            storage::StorageDialogs().WaitCursor(true);
        }
    }
    // Opens the dialog when needed, processes its messages: true when cancelled.
    bool DialogCancelled()
    {
        // The dialog opens once, on first need. Later calls only poll it for cancellation.
        if (!open_) {
            open_ = true;
            storage::StorageDialogs().OpenWaitDialog(dialog_, name_);
        }
        return storage::StorageDialogs().WaitDialogCancelled();
    }

private:
    int dialog_;
    std::string name_;
    bool cursor_ = false;
    bool open_ = false;
};

// One try at the exclusive range, with the failure counting of the give-up mode.
// Returns 0 taken, 2 given up, -1 try again (the caller pauses).
int ExclusiveTry(platform::FileHandle file, int giveUp, int& failures, Wait& wait)
{
    // In the first-failure mode the function returns at once, without touching the cursor. In the
    // after-tries mode it gives up at kExclusiveTries failures. In any other mode, from that count
    // on, every further failure asks the dialog.
    if (platform::LockFile(file, storage::kRegionExclusiveStart, storage::kRegionExclusiveLength))
        return storage::kRegionTaken;
    if (giveUp == storage::kGiveUpAtFirstFail)
        return storage::kRegionGivenUp;
    wait.Failed();
    ++failures;
    if (failures >= storage::kExclusiveTries) {
        if (giveUp == storage::kGiveUpAfterTries)
            return storage::kRegionGivenUp;
        if (wait.DialogCancelled())
            return storage::kRegionGivenUp;
    }
    return -1;
}

}  // namespace

int FileSub_SperreSemaphore(platform::FileHandle file, const char* text, const char* text2)
{
    Wait wait(storage::kWaitDialogGuard, text, text2);
    int failures = 0;
    // The only ways out are the lock or a cancelled dialog. After kGuardDialogAfter failures, each
    // failure polls the dialog. A random 0 to 49 ms is added to the pause so that competing
    // processes do not retry in step.
    while (!platform::LockFile(file, storage::kRegionGuardByte, 1)) {
        wait.Failed();
        ++failures;
        if (failures > storage::kGuardDialogAfter && wait.DialogCancelled())
            return storage::kRegionGivenUp;
        platform::Sleep(storage::kGuardPauseMs + uint32_t(platform::Rand() % 50));
    }
    return storage::kRegionTaken;
}

void FileSub_FreigabeSemaphore(platform::FileHandle file)
{
    // A failed release is only reported in a box. The caller learns nothing of it.
    if (!platform::UnlockFile(file, storage::kRegionGuardByte, 1))
        ShowErrorBoxPlain("ReleaseSemaphore fehlgeschlagen!",
                          CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(storage::kCC_Bereichssperre)));
}

int FileSub_SperreGeteilt(platform::FileHandle file, uint8_t& slot, const char* text, const char* text2)
{
    Wait wait(storage::kWaitDialogShared, text, text2);
    // A random starting slot spreads holders over the slots. Each failure moves on to the next
    // slot, wrapping around.
    uint32_t k = uint32_t(platform::Rand() & 0xFF) % storage::kRegionSharedSlots;
    int failures = 0;
    while (!platform::LockFile(file, storage::kRegionSharedSlot0 + k, 1)) {
        k = (k + 1) % storage::kRegionSharedSlots;
        wait.Failed();
        ++failures;
        // Odd failures pause briefly. Even failures pause longer, and once the pair count passes
        // kSharedDialogAfterPairs they also poll the dialog.
        if (failures % 2 == 1) {
            platform::Sleep(storage::kSharedPauseShortMs);
            continue;
        }
        if (failures / 2 > storage::kSharedDialogAfterPairs && wait.DialogCancelled())
            return storage::kRegionGivenUp;
        platform::Sleep(storage::kSharedPauseLongMs);
    }
    // The slot actually taken goes back to the caller, which must pass it on release.
    slot = uint8_t(k);
    return storage::kRegionTaken;
}

void FileSub_FreigabeGeteilt(platform::FileHandle file, uint8_t slot)
{
    // A slot value at or beyond the slot count releases nothing.
    if (slot < storage::kRegionSharedSlots)
        platform::UnlockFile(file, storage::kRegionSharedSlot0 + slot, 1);
}

int FileSub_SperreExklusiv(platform::FileHandle file, const char* text, const char* text2, int giveUp)
{
    Wait wait(storage::kWaitDialogExclusive, text, text2);
    int failures = 0;
    for (;;) {
        const int r = ExclusiveTry(file, giveUp, failures, wait);
        // 0 (taken) or 2 (given up) ends the wait. -1 pauses and tries again.
        if (r >= 0)
            return r;
        platform::Sleep(storage::kExclusivePauseMs);
    }
}

void FileSub_FreigabeExklusiv(platform::FileHandle file)
{
    platform::UnlockFile(file, storage::kRegionExclusiveStart, storage::kRegionExclusiveLength);
}

int FileSub_Bereichssperre(int mode, platform::FileHandle file, uint8_t& slot, const char* text, const char* text2,
                           int giveUp)
{
    // If the guard cannot be had, its code is returned and no slot or range is touched.
    const int guard = FileSub_SperreSemaphore(file, text, text2);
    if (guard != storage::kRegionTaken)
        return guard;
    int result = storage::kRegionTaken;
    switch (mode) {
        case storage::kRegionTakeShared:
            result = FileSub_SperreGeteilt(file, slot, text, text2);
            break;
        case storage::kRegionTakeExclusive:
            result = FileSub_SperreExklusiv(file, text, text2, giveUp);
            break;
        case storage::kRegionSharedToExclusive: {
            // The caller's shared slot is released first, so during the tries it holds no lock of
            // its own.
            FileSub_FreigabeGeteilt(file, slot);
            Wait wait(storage::kWaitDialogExclusive, text, text2);
            int failures = 0;
            for (;;) {
                result = ExclusiveTry(file, giveUp, failures, wait);
                if (result >= 0)
                    break;
                // The guard byte goes to others for the pause between tries.
                FileSub_FreigabeSemaphore(file);
                platform::Sleep(storage::kExclusivePauseMs);
                if (FileSub_SperreSemaphore(file, text, text2) != storage::kRegionTaken) {
                    // Without the guard no slot can be taken safely: the holder
                    // has neither lock now, which the caller learns from 2.
                    return storage::kRegionGivenUp;
                }
            }
            // If the exclusive range is given up, a shared slot is taken again under the guard and
            // kRegionFellBack is returned. The retake's own result is not checked.
            if (result != storage::kRegionTaken) {
                FileSub_SperreGeteilt(file, slot, text, text2);
                result = storage::kRegionFellBack;
            }
            break;
        }
        case storage::kRegionExclusiveToShared:
            // Both steps run under the guard, so no other FileSub_Bereichssperre call gets between
            // the release and the new slot.
            FileSub_FreigabeExklusiv(file);
            result = FileSub_SperreGeteilt(file, slot, text, text2);
            break;
        default:
            break;
    }
    FileSub_FreigabeSemaphore(file);
    return result;
}

bool FileSub_SperreExklusivTest(platform::FileHandle file, const char* text, const char* text2, int giveUp)
{
    // The slot is a dummy, since exclusive mode needs none. On true the exclusive range stays
    // locked until FileSub_FreigabeExklusiv releases it.
    uint8_t slot = 0;
    return FileSub_Bereichssperre(storage::kRegionTakeExclusive, file, slot, text, text2, giveUp) ==
           storage::kRegionTaken;
}

int FileSub_SperreSatzLokal(platform::FileHandle file, uint32_t number)
{
    // There is a single try with no waiting: 1 when the byte was locked, 2 when it was not.
    return platform::LockFile(file, storage::kRecordLockBase | number, 1) ? 1 : 2;
}

void FileSub_FreigabeSatzLokal(platform::FileHandle file, uint32_t number)
{
    platform::UnlockFile(file, storage::kRecordLockBase | number, 1);
}
