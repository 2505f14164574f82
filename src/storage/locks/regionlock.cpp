#include "storage/locks/regionlock.h"

#include <string>

#include "base/messages/message.h"
#include "platform/clock.h"
#include "storage/records/callcodes_records.h"
#include "storage/services/storagedialogs.h"

namespace {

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
    ~Wait()
    {
        if (open_)
            StorageDialogs().CloseWaitDialog();
        if (cursor_)
            StorageDialogs().WaitCursor(false);
    }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    void Failed()
    {
        if (!cursor_) {
            cursor_ = true;
            StorageDialogs().WaitCursor(true);
        }
    }
    // Opens the dialog when needed, processes its messages: true when cancelled.
    bool DialogCancelled()
    {
        if (!open_) {
            open_ = true;
            StorageDialogs().OpenWaitDialog(dialog_, name_);
        }
        return StorageDialogs().WaitDialogCancelled();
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
    if (platform::LockFile(file, kRegionExclusiveStart, kRegionExclusiveLength))
        return kRegionTaken;
    if (giveUp == kGiveUpAtFirstFail)
        return kRegionGivenUp;
    wait.Failed();
    ++failures;
    if (failures >= kExclusiveTries) {
        if (giveUp == kGiveUpAfterTries)
            return kRegionGivenUp;
        if (wait.DialogCancelled())
            return kRegionGivenUp;
    }
    return -1;
}

}  // namespace

int FileSub_SperreSemaphore(platform::FileHandle file, const char* text, const char* text2)
{
    Wait wait(kWaitDialogGuard, text, text2);
    int failures = 0;
    while (!platform::LockFile(file, kRegionGuardByte, 1)) {
        wait.Failed();
        ++failures;
        if (failures > kGuardDialogAfter && wait.DialogCancelled())
            return kRegionGivenUp;
        platform::Sleep(kGuardPauseMs + uint32_t(platform::Rand() % 50));
    }
    return kRegionTaken;
}

void FileSub_FreigabeSemaphore(platform::FileHandle file)
{
    if (!platform::UnlockFile(file, kRegionGuardByte, 1))
        ShowErrorBoxPlain("ReleaseSemaphore fehlgeschlagen!",
                          CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(kCC_Bereichssperre)));
}

int FileSub_SperreGeteilt(platform::FileHandle file, uint8_t& slot, const char* text, const char* text2)
{
    Wait wait(kWaitDialogShared, text, text2);
    uint32_t k = uint32_t(platform::Rand() & 0xFF) % kRegionSharedSlots;
    int failures = 0;
    while (!platform::LockFile(file, kRegionSharedSlot0 + k, 1)) {
        k = (k + 1) % kRegionSharedSlots;
        wait.Failed();
        ++failures;
        if (failures % 2 == 1) {
            platform::Sleep(kSharedPauseShortMs);
            continue;
        }
        if (failures / 2 > kSharedDialogAfterPairs && wait.DialogCancelled())
            return kRegionGivenUp;
        platform::Sleep(kSharedPauseLongMs);
    }
    slot = uint8_t(k);
    return kRegionTaken;
}

void FileSub_FreigabeGeteilt(platform::FileHandle file, uint8_t slot)
{
    if (slot < kRegionSharedSlots)
        platform::UnlockFile(file, kRegionSharedSlot0 + slot, 1);
}

int FileSub_SperreExklusiv(platform::FileHandle file, const char* text, const char* text2, int giveUp)
{
    Wait wait(kWaitDialogExclusive, text, text2);
    int failures = 0;
    for (;;) {
        const int r = ExclusiveTry(file, giveUp, failures, wait);
        if (r >= 0)
            return r;
        platform::Sleep(kExclusivePauseMs);
    }
}

void FileSub_FreigabeExklusiv(platform::FileHandle file)
{
    platform::UnlockFile(file, kRegionExclusiveStart, kRegionExclusiveLength);
}

int FileSub_Bereichssperre(int mode, platform::FileHandle file, uint8_t& slot, const char* text, const char* text2,
                           int giveUp)
{
    const int guard = FileSub_SperreSemaphore(file, text, text2);
    if (guard != kRegionTaken)
        return guard;
    int result = kRegionTaken;
    switch (mode) {
        case kRegionTakeShared:
            result = FileSub_SperreGeteilt(file, slot, text, text2);
            break;
        case kRegionTakeExclusive:
            result = FileSub_SperreExklusiv(file, text, text2, giveUp);
            break;
        case kRegionSharedToExclusive: {
            FileSub_FreigabeGeteilt(file, slot);
            Wait wait(kWaitDialogExclusive, text, text2);
            int failures = 0;
            for (;;) {
                result = ExclusiveTry(file, giveUp, failures, wait);
                if (result >= 0)
                    break;
                // The guard byte goes to others for the pause between tries.
                FileSub_FreigabeSemaphore(file);
                platform::Sleep(kExclusivePauseMs);
                if (FileSub_SperreSemaphore(file, text, text2) != kRegionTaken) {
                    // Without the guard no slot can be taken safely: the holder
                    // has neither lock now, which the caller learns from 2.
                    return kRegionGivenUp;
                }
            }
            if (result != kRegionTaken) {
                FileSub_SperreGeteilt(file, slot, text, text2);
                result = kRegionFellBack;
            }
            break;
        }
        case kRegionExclusiveToShared:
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
    uint8_t slot = 0;
    return FileSub_Bereichssperre(kRegionTakeExclusive, file, slot, text, text2, giveUp) == kRegionTaken;
}

int FileSub_SperreSatzLokal(platform::FileHandle file, uint32_t number)
{
    return platform::LockFile(file, kRecordLockBase | number, 1) ? 1 : 2;
}

void FileSub_FreigabeSatzLokal(platform::FileHandle file, uint32_t number)
{
    platform::UnlockFile(file, kRecordLockBase | number, 1);
}
