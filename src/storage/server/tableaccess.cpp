/*
 * Carries a table and its friend tables through an exchange with the database server.
 * Idx_Server_Oeffne fills a request for the group and asks for access. It then checks the answer
 * and lets Idx_Server_LadeDaten apply each place's data and index blocks. It repeats under a
 * stronger mode or after a repair the server asked for, and ends with Idx_Server_Nachbereitung for
 * each table. Server_Freigabe goes the other way: Server_FreigabeSatz fills each place from the
 * images' changed ranges, and Server_SendeBereiche streams those bytes.
 * Idx_Server_Auswertung_OutOfBand applies a notice and leaves any check it asks for to the next
 * access. A shared busy flag refuses nested exchanges.
 */
#include "storage/server/tableaccess.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/imageuse.h"
#include "storage/chaincheck/chaincheck.h"
#include "storage/index/cursor.h"
#include "storage/index/indexfile.h"
#include "storage/index/search.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/keybuild/keybuild.h"
#include "storage/server/blockfileserver.h"
#include "storage/server/callcodes_server.h"
#include "storage/server/indexserver.h"
#include "storage/services/storagedialogs.h"

namespace {

using storage::ServerAccessRecord;
using storage::ServerDataBlock;
using storage::ServerIndexBlock;

// The data image's first record follows this header. A lowest changed position at or below it
// means the whole record-number table is counted again.
constexpr uint32_t kTableHeaderSize = DTAKopf::kErsterSatz;  // 84
// Byte volumes above this open a progress dialog. Volumes above the lower wait-cursor threshold
// only show the wait cursor.
constexpr uint64_t kProgressFrom = 20'000'000;
constexpr uint64_t kTableWaitCursorFrom = 400'000;

// The group: the table first, then its friends.
struct Group {
    // Place p of the request describes tables[p], so place 0 is always the table itself.
    BDatei* tables[ServerAccessRecord::kMaxTables] = {};
    uint32_t count = 0;
    Group(BDatei& t, uint16_t friendCount, BDatei* const* friends)
    {
        tables[count++] = &t;
        // Null friends are skipped, and friends beyond the request's table capacity are dropped,
        // so count never exceeds kMaxTables.
        for (uint16_t f = 0; f < friendCount && friends && count < ServerAccessRecord::kMaxTables; ++f)
            if (friends[f])
                tables[count++] = friends[f];
    }
    // This returns the first table with that number, and nullptr for a number from the server that
    // the group does not hold.
    BDatei* Find(uint16_t number) const
    {
        for (uint32_t i = 0; i < count; ++i)
            if (tables[i]->tableNumber == number)
                return tables[i];
        return nullptr;
    }
};

void FillRequest(ServerAccessRecord& a, const Group& g)
{
    // The record is cleared first, so no block of an earlier round of the loop in
    // Idx_Server_Oeffne stays in the new request.
    a.Clear();
    a.SetTableCount(uint8_t(g.count));
    for (uint32_t p = 0; p < g.count; ++p) {
        const BDatei& t = *g.tables[p];
        a.tableNumbers[p] = t.tableNumber;
        // An index count above the request's capacity is cut to it, for example 40 to kMaxIndexes.
        a.indexCounts[p] = std::min<uint8_t>(t.indexCount, ServerAccessRecord::kMaxIndexes);
        a.names[p] = t.file.fileName;
        a.titles[p] = t.title;
    }
}

// A name from the peer within its field, control characters masked.
void CopyMasked(char* dest, std::string_view source, size_t capacity)
{
    // The source is cut to capacity - 1 characters before masking, and the rest of the field is
    // zero-filled, so the field always ends in zero bytes.
    const std::string shown = storage::ShownName(source.substr(0, capacity - 1));
    std::memcpy(dest, shown.data(), shown.size());
    std::memset(dest + shown.size(), 0, capacity - shown.size());
}

// Checks every index block of place `place` and the data block.
void CheckPlace(const BDatei& t, const ServerAccessRecord& a, uint32_t place, const CallCodeRec& ctx)
{
    // A data block that cannot fit an image, or whose fields contradict each other, takes the
    // invalid-data path before any byte is read.
    if (storage::ServerDataBlockBytes(a, place) < 0)
        storage::ServerInvalidData(storage::kInvalidBlock, t.tableNumber, a.data[place].Kind(), ctx);
    if (storage::ServerDataBlockContradicts(a.data[place]))
        storage::ServerInvalidData(storage::kInvalidBlock, t.tableNumber, a.data[place].Size(), ctx);
    if (a.indexCounts[place] > storage::kMaxIndexes)
        storage::ServerInvalidData(storage::kInvalidBlock, t.tableNumber, a.indexCounts[place], ctx);
    // Only the announced index count is walked, and only after that count has been bounded.
    for (uint32_t i = 0; i < a.indexCounts[place]; ++i)
        if (storage::ServerIndexBlockBytes(a, place, i) < 0)
            storage::ServerInvalidData(storage::kInvalidBlock, t.tableNumber, a.indexes[place][i].Kind(), ctx);
}

// Grows an image to `size` (the internal error `fatal` when it cannot).
void GrowFor(storage::FilePart& fp, uint32_t size, int32_t fatal, const CallCodeRec& ctx)
{
    // Nothing happens when the image already exists and is large enough. Otherwise it grows with
    // the growth reserve, so small increases do not reallocate each time.
    if (fp.imageSize >= size && fp.imageData)
        return;
    if (!storage::GrowImage(fp, size + fp.growthReserve, ctx))
        storage::BlockFileFatal(fatal, int32_t(size), int32_t(fp.growthReserve), storage::PoolText(fp.fileName), ctx);
}

// Reads the ranges of a block from the stream; an index block's list ends at
// its first empty range, as its announced bytes do (ServerIndexBlockBytes).
template <class B>
void ReadRanges(storage::FilePart& fp, const B& b, storage::ServerProgress* progress, const CallCodeRec& ctx)
{
    for (uint32_t r = 0; r < b.RangeCount(); ++r) {
        // Only index blocks end at an empty range. A data block reads every listed range, and an
        // empty or reversed range reads nothing.
        if (std::is_same_v<B, ServerIndexBlock> && b.From(r) == 0 && b.To(r) == 0)
            break;
        if (b.To(r) > b.From(r))
            storage::StorageServer().Server_GetDB(fp.image, b.From(r), b.To(r) - b.From(r), true, b.To(r) - b.From(r),
                                                  progress, ctx.code);
    }
}

// The data block of a checked place: sizes, figures, lowest position; the
// bytes by kind (ranges, whole, packed).
void ApplyDataBlock(BDatei& t, const ServerDataBlock& b, storage::ServerProgress* progress, const CallCodeRec& ctx)
{
    const uint32_t kind = b.Kind();
    const bool packed = kind == storage::kServerKindPacked || kind == storage::kServerKindPackedCheck;
    // For packed kinds, the file size set in the table header is the unpacked size, not the packed
    // length in the stream.
    const uint32_t size = packed ? b.UnpackedSize() : b.Size();
    t.kopf.SetFileSize(size);
    const uint32_t empty = b.EmptyEntries();
    const uint32_t freed = b.FreedEntries();
    // The expected record-number count is the live records plus empty and freed entries plus the
    // reserved numbers. Example: 40 records, 5 empty and 3 freed make 48 plus
    // kReservedRecordNumbers.
    t.serverExpected = b.Records() + empty + freed + storage::kReservedRecordNumbers;
    t.serverEmpty = empty;
    t.serverFreed = freed;
    const uint32_t lowest = b.LowestChanged();
    if (lowest)
        t.rebuildMark = t.rebuildMark ? std::min(t.rebuildMark, lowest) : lowest;
    GrowFor(t.file, size, 40, ctx);
    const uint32_t oldKnown = storage::KnownSizeOf(t.file, ctx);
    if (size > oldKnown)
        std::memset(t.file.imageData + oldKnown, 0, size - oldKnown);
    // Every entry of knownSize is set, unlike the single entry written through KnownSize in
    // Idx_Server_LadeIndex.
    for (int32_t& k : t.file.knownSize)
        k = int32_t(size);
    if (kind == storage::kServerKindRanges) {
        ReadRanges(t.file, b, progress, ctx);
    } else if (packed) {
        storage::ServerLoadPacked(t.file, b.Size(), size, false, storage::PoolText(t.bareName), 43, progress, ctx);
    } else if (kind >= storage::kServerKindWhole && size) {
        storage::StorageServer().Server_GetDB(t.file.image, 0, size, true, size, progress, ctx.code);
    }
    // A whole image no larger than the header holds no records, so the record-number table's
    // counts are reset.
    if (kind >= storage::kServerKindWhole && size <= kTableHeaderSize)
        storage::ResetBATCounts(t);
    // Idx_Server_Nachbereitung reads this flag to count one change of the table and to record the
    // known size handed over.
    t.loadedFromServer = 1;
}

// Index block i of a checked place; true when it asks for a rebuild.
bool ApplyIndexBlock(BDatei& t, uint32_t i, const ServerIndexBlock& b, storage::ServerProgress* progress,
                     const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = t.indexes[i];
    const uint32_t kind = b.Kind();
    // Root and free-list head come from the block as they are. Unlike Idx_Server_LadeIndex, the
    // root is never forced to -1 here.
    idx.kopf.SetRoot(int32_t(b.Root()));
    idx.kopf.SetFreeHead(b.FreeHead());
    // Kinds 5 and 6 (to be rebuilt) carry their bytes like kinds 3 and 4.
    const bool packed = kind == storage::kServerKindPacked || kind == storage::kServerKindPackedCheck;
    const uint32_t size = packed ? b.UnpackedSize() : b.Size();
    GrowFor(idx.file, size, 42, ctx);
    const uint32_t oldKnown = storage::KnownSizeOf(idx.file, ctx);
    if (size > oldKnown)
        std::memset(idx.file.imageData + oldKnown, 0, size - oldKnown);
    for (int32_t& k : idx.file.knownSize)
        k = int32_t(size);
    if (kind == storage::kServerKindRanges) {
        ReadRanges(idx.file, b, progress, ctx);
    } else if (packed && b.Size()) {
        storage::ServerLoadPacked(idx.file, b.Size(), size, true, storage::PoolText(idx.file.fileName), 43, progress,
                                  ctx);
    } else if (kind >= storage::kServerKindWhole && size) {
        storage::StorageServer().Server_GetDB(idx.file.image, 0, size, true, size, progress, ctx.code);
    }
    idx.serverChanged = 1;
    idx.headerChanged = 1;
    t.indexRebuild = 1;
    // A rebuild is asked for by the check kinds, and also by a whole index of size 0, which
    // carries no usable index.
    return kind >= storage::kServerKindWholeCheck || (kind == storage::kServerKindWhole && size == 0);
}

// The repair the server asked for, for one table: the chain check of the data
// and the rebuild of every index. False when one failed.
bool Repair(BDatei& t, bool data, bool index, bool isFriend, const CallCodeRec& ctx)
{
    // A failed data check stops the repair before any index is rebuilt, and the call code marks
    // whether it was the table or a friend.
    if (data &&
        !FileSub_PruefeKette(t, false, Push(ctx, isFriend ? storage::kCC_RepairFriendData : storage::kCC_RepairData)))
        return false;
    if (index) {
        // Zeroing each index's known size empties the index, so the rebuild after open has to
        // rebuild every one of them.
        for (uint8_t i = 0; i < t.indexCount; ++i)
            storage::KnownSize(t.indexes[i].file, ctx) = 0;
        t.indexRebuild = 1;
        if (!Index_RebuildAfterOpen(t, Push(ctx, isFriend ? storage::kCC_RepairFriendIndex : storage::kCC_RepairIndex)))
            return false;
    }
    return true;
}

// The key text of the record that the cursor of index x was searched for: the
// caller's record names it when it is that record (its key is the cursor's);
// a record of another key (one being created) does not, and the text is then
// empty.
std::string SearchedKeyText(const BDatei& t, const IndexDeskriptor& x, const uint8_t* keyData)
{
    // A table without a key text or key builder for this index shows an empty text.
    if (!x.keyText || !x.keyBuilder)
        return {};
    // The key is built under the table's number and current index for as long as the scoped
    // context lives.
    storage::ScopedKeyBuildContext keys(t.tableNumber, t.currentIndex);
    uint8_t key[storage::kMaxKeyLength] = {};
    x.keyBuilder(keyData, key);
    // Only the first compareLength bytes are compared, so a record whose key matches the cursor's
    // over that length counts as the searched one.
    if (storage::IdxCompare(key, x.currentKey, x.compareLength) != 0)
        return {};
    CStr200 text;
    x.keyText(text, keyData, 0);
    return text.GetText();
}

}  // namespace

void storage::CopyServerLocks(BDatei& t, const ServerAccessRecord& a, uint32_t place)
{
    // Every entry is cleared first, so locks of an earlier answer cannot remain past the end of
    // the new list.
    for (storage::ServerLockEntry& e : t.serverLocks)
        e = storage::ServerLockEntry{};
    for (uint32_t e = 0; e < ServerAccessRecord::kMaxLocks; ++e) {
        using F = storage::ServerLockFields;
        const uint8_t* entry = a.locks[place][e];
        const uint32_t n = a.LockRecordNumber(place, e);
        // The list ends at the first entry with record number 0, and the entries behind it are not
        // read.
        if (n == 0)
            break;
        storage::ServerLockEntry& to = t.serverLocks[e];
        to.recordNumber = n;
        to.computerNumber = uint16_t(F::kComputerNr.Load(entry));
        to.sessionNumber = uint8_t(F::kSessionNr.Load(entry));
        CopyMasked(to.holderName, F::kComputerName.Text(entry), sizeof to.holderName);
        CopyMasked(to.userName, F::kUserName.Text(entry), sizeof to.userName);
    }
}

void Idx_Server_LadeDaten(BDatei& t, const storage::ServerAccessRecord& a, uint32_t place, bool& dataRepair,
                          bool& indexRepair, storage::ServerProgress* progress, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_IdxLadeDaten);
    // The whole place is checked before any image is touched, so invalid data cannot leave a
    // partly applied table.
    CheckPlace(t, a, place, rc);
    storage::AllImagesUse images(t, rc);
    storage::CopyServerLocks(t, a, place);
    const ServerDataBlock& b = a.data[place];
    if (b.Kind() > storage::kServerKindNone) {
        ApplyDataBlock(t, b, progress, rc);
        // Only the check kinds ask for a data repair. The caller's flags are only set to true here
        // and never cleared, so they can be combined across places.
        if (b.Kind() >= storage::kServerKindWholeCheck)
            dataRepair = true;
    }
    // Blocks beyond the table's own index count are not applied.
    const uint32_t indexes = std::min<uint32_t>(a.indexCounts[place], t.indexCount);
    for (uint32_t i = 0; i < indexes; ++i)
        if (a.indexes[place][i].Kind() > storage::kServerKindNone &&
            ApplyIndexBlock(t, i, a.indexes[place][i], progress, rc))
            indexRepair = true;
}

void Idx_Server_Nachbereitung(BDatei& t, const uint8_t* keyData, bool keyDataFlag, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_IdxNachbereitung);
    storage::TableImagesUse images(t, rc);
    if (t.loadedFromServer) {
        // The server's load counts as one change of the table. The known size and change count
        // handed over then serve as the baseline that Server_FreigabeSatz compares against.
        ++t.serverChangeCount;
        t.kopf.SetChangeCount(int32_t(uint32_t(t.kopf.ChangeCount()) + 1u));
        t.loadedFromServer = 0;
        t.serverKnownSizeHandedOver = storage::KnownSizeOf(t.file, rc);
        t.serverChangeCountHandedOver = t.serverChangeCount;
    }
    if (t.rebuildMark) {
        const uint32_t known = storage::KnownSizeOf(t.file, rc);
        // A mark inside the header resets the counts and checks from the first record. A mark of
        // 300, for example, checks only from position 300 up to the known size.
        if (t.rebuildMark <= kTableHeaderSize) {
            storage::ResetBATCounts(t);
            CheckBATElemente(t, kTableHeaderSize, known, false, false, rc);
        } else {
            CheckBATElemente(t, t.rebuildMark, known, true, false, rc);
        }
        t.rebuildMark = 0;
    }
    if (keyData && keyDataFlag && t.currentIndex < t.indexCount) {
        IndexDeskriptor& x = t.indexes[t.currentIndex];
        // A cursor whose entry went was told of it when it went.
        if (x.cursorRecord >= int32_t(storage::kFirstUserRecordNumber) && x.serverChanged &&
            storage::StateOf(x) != storage::CursorState::kGone) {
            bool back = false;
            {
                // The guard sets the index context only for the cursor test and restores it before
                // the message is shown.
                IdxKontextObj guard(x, rc);
                back = IdxSub_CursorBackOnRecord(rc);
            }
            if (!back) {
                storage::CursorToGone(x);
                ShowErrorNumber(storage::kMsgCursorRecordGone, base::kErrorKindError, rc,
                                SearchedKeyText(t, x, keyData).c_str(), storage::PoolText(x.displayName).c_str());
            }
        }
    }
    for (uint8_t i = 0; i < t.indexCount; ++i) {
        if (t.indexes[i].serverChanged) {
            // Each index loaded from the server counts exactly one change, and the mark is cleared
            // so that a later call does not count it again.
            ++t.indexes[i].changeCount;
            t.indexes[i].serverChanged = 0;
        }
    }
}

uint16_t Idx_Server_Oeffne(BDatei& t, uint8_t mode, uint8_t reload, uint16_t friendCount, BDatei* const* friends,
                           SperrInhaber* holder, const CallCodeRec& ctx, const uint8_t* keyData, bool keyDataFlag)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_IdxOeffne);
    // A nested call is refused with code 4 before anything is marked busy or requested.
    if (storage::ServerBusy().busy) {
        ShowErrorBoxPlain(storage::ServerNestedText("Idx_Server_Oeffne", t, ctx).c_str(),
                          Push(ctx, storage::kCC_ServerNested));
        return 4;
    }
    if (friendCount > storage::kMaxServerFriends)
        return storage::kServerTooManyFriends;
    // The busy flag is set from here to every return, and Server_Freigabe needs it cleared.
    storage::ScopedServerBusy busy(t, ctx);
    const Group group(t, friendCount, friends);
    storage::StorageServerServices& server = storage::StorageServer();
    storage::ServerAccessRecordPtr access = storage::NewServerAccessRecord();
    uint8_t askMode = mode;
    uint8_t level = reload;
    int answers = 0;
    int repairs = 0;
    for (;;) {
        // Each round of the loop reads one answer. More than kMaxServerParts answers take the
        // invalid-data path.
        if (++answers > storage::kMaxServerParts)
            storage::ServerInvalidData(storage::kInvalidRepeat, t.tableNumber, answers - 1, rc);
        // a. The request.
        FillRequest(*access, group);
        // Tables that must be reloaded, or hold data of the server's notices
        // that were not complete, and data of the server not applied yet keep
        // the request from the local shortcut.
        for (uint32_t p = 0; p < group.count; ++p) {
            const BDatei& g = *group.tables[p];
            // Level 1 keeps the request from the local shortcut.
            if (g.serverReload || (g.loadedFromServer && !g.serverComplete))
                level = std::max<uint8_t>(level, 1);
        }
        if (storage::OutOfBandMarkerSet())
            level = std::max<uint8_t>(level, 1);
        // b.
        const storage::ServerAccessResult result =
            server.Server_TabellenZugriff(askMode, level, true, 1, *access, rc.code);
        if (result.AskServer())
            t.askServer = 1;
        // c. Refused.
        if (!result.Granted()) {
            if (holder) {
                *holder = SperrInhaber{};
                const storage::InUseInfo& inUse = access->holder;
                // A holder reported without a table number falls back to this table's number.
                holder->tableNumber = inUse.Table() ? inUse.Table() : t.tableNumber;
                holder->computerNumber = inUse.ComputerNr();
                CopyMasked(holder->name1, inUse.ComputerName(), sizeof holder->name1);
                holder->secondNumber = inUse.UserNr();
                CopyMasked(holder->name2, inUse.UserName(), sizeof holder->name2);
                holder->recordNumber = inUse.Reason();
            }
            // On refusal, the server's own result code goes back to the caller, and no image is
            // touched.
            return result.Result();
        }
        // d. Every place checked, and the sizes add up to the stream.
        storage::CheckServerAnswer(t, *access, rc);
        // Every place the server answers must name a table of the group, so the dereference of
        // Find below cannot meet nullptr.
        for (uint32_t p = 0; p < access->tableCount; ++p) {
            const BDatei* target = group.Find(access->tableNumbers[p]);
            if (!target)
                storage::ServerInvalidData(storage::kInvalidBlock, t.tableNumber, access->tableNumbers[p], rc);
            if (storage::ServerDataBlockContradicts(access->data[p]))
                storage::ServerInvalidData(storage::kInvalidBlock, target->tableNumber, access->data[p].Size(), rc);
        }
        uint64_t volume = access->streamLength;
        class DialogProgress : public storage::ServerProgress {
        public:
            void Advance(uint32_t bytes) override { storage::StorageDialogs().AdvanceProgress(bytes); }
        } dialogProgress;
        const bool dialog = volume > kProgressFrom;
        if (dialog)
            storage::StorageDialogs().OpenProgressDialog(storage::kProgressDialogLoading, uint32_t(volume));
        if (volume > kTableWaitCursorFrom)
            storage::StorageDialogs().WaitCursor(true);

        // e. Each table's part.
        bool repeat = (access->answerBefehl & 0x80) != 0;
        const uint8_t granted = access->answerBefehl & 0x7F;
        t.serverAccessMode = granted;
        bool dataRepair = false, indexRepair = false;
        bool friendData = false, friendIndex = false;
        for (uint32_t p = 0; p < access->tableCount; ++p) {
            BDatei& target = *group.Find(access->tableNumbers[p]);
            bool d = false, x = false;
            Idx_Server_LadeDaten(target, *access, p, d, x, dialog ? &dialogProgress : nullptr, rc);
            (&target == &t ? dataRepair : friendData) |= d;
            (&target == &t ? indexRepair : friendIndex) |= x;
        }
        // The whole stream must have been read before the answer is finished with, which is why
        // every block reads its announced bytes.
        server.Server_PruefeDatenEnde();
        if (dialog)
            storage::StorageDialogs().CloseProgressDialog();
        const bool repair = dataRepair || indexRepair || friendData || friendIndex;
        // A requested mode above 1, or a repair, under a granted mode below 2 repeats the request.
        if ((mode > 1 || repair) && granted < 2)
            repeat = true;
        // A repair needs granted mode 7 or more. Below that, the next round asks for mode 7 at
        // level 2.
        if (repair && granted < 7) {
            askMode = 7;
            level = 2;
            repeat = true;
        } else if (repair && repairs < storage::kMaxServerChecks) {
            // 3. The repair under a granted long write, released at once.
            ++repairs;
            storage::OpenServerCheckDialog(storage::PoolText(t.file.fileName), *access);
            Server_Protokolleintrag(
                ("Eine Verbindung zum KorvandiServer wurde unterbrochen: DD=" +
                 std::to_string(int(dataRepair || friendData)) +
                 ", Reo=" + std::to_string(int(indexRepair || friendIndex)) + ", Befehl=" + std::to_string(granted))
                    .c_str(),
                rc);
            // The friends are repaired only when the table's repair succeeded, and each friend
            // only while all earlier ones did.
            bool ok = Repair(t, dataRepair, indexRepair, false, rc);
            for (uint32_t p = 1; ok && p < group.count; ++p)
                ok = Repair(*group.tables[p], friendData, friendIndex, true, rc);
            // The busy flag is cleared for the release, because Server_Freigabe ends the process
            // when it finds the flag set, and is set again before the loop goes on.
            storage::ServerBusy().busy = 0;
            Server_Freigabe(t, uint16_t(group.count - 1), group.tables + 1, rc);
            storage::ServerBusy().busy = 1;
            storage::StorageDialogs().CloseWaitDialog();
            storage::StorageDialogs().WaitCursor(false);
            if (!ok)
                return 3;
            // After a repair, the next round asks with the caller's mode again, at level 1 or
            // more.
            askMode = mode;
            level = std::max<uint8_t>(level, 1);
            repeat = true;
        }
        if (!repeat) {
            // f.
            for (uint32_t p = 0; p < group.count; ++p)
                Idx_Server_Nachbereitung(*group.tables[p], p == 0 ? keyData : nullptr, keyDataFlag, rc);
            // Code 1 means the access was granted and every place was applied.
            return 1;
        }
    }
}

namespace {

// Copies the first `count` ranges of an image's list into a block of the
// request, each cut to the image's known size (empty ones left out); adds their
// bytes to `changed` and returns how many were kept.
template <class Block>
uint8_t CopyRangesWithin(const storage::ChangedRanges& list, uint8_t count, uint32_t known, Block& block,
                         uint32_t& changed)
{
    uint8_t kept = 0;
    for (uint8_t i = 0; i < count; ++i) {
        const uint32_t from = list.From(i);
        // Example with known size 100: the range (90,120) is kept as (90,100) and adds 10, while
        // (120,130) is left out because 120 < 100 is false.
        const uint32_t to = std::min(list.To(i), known);
        if (from < to) {
            block.SetRange(kept++, from, to);
            changed += to - from;
        }
    }
    // Dropped ranges close the gaps, so the kept ranges fill the first slots of the block.
    block.SetRangeCount(kept);
    return kept;
}

}  // namespace

uint32_t Server_FreigabeSatz(BDatei& t, storage::ServerAccessRecord& a, uint32_t place)
{
    // This code only carries a call code, without the caller's context.
    const CallCodeRec rc = CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(storage::kCC_IdxFreigabe));
    a.tableNumbers[place] = t.tableNumber;
    a.names[place] = t.file.fileName;
    a.titles[place] = t.title;
    // The record locks of the table.
    for (uint32_t e = 0; e < ServerAccessRecord::kMaxLocks && e < t.lockCount; ++e)
        platform::StoreLE32(a.locks[place][e], t.lockNumbers[e]);
    uint32_t changed = 0;
    // The data block.
    ServerDataBlock& b = a.data[place];
    const uint32_t known = storage::KnownSizeOf(t.file, rc);
    const uint8_t ranges = std::min<uint8_t>(t.file.changedRanges.Count(), ServerDataBlock::kMaxRanges);
    // The size alone is reported when the known size differs from the one last handed over or
    // loaded. Changed ranges turn the block into a ranges block.
    uint32_t kind = known != t.serverKnownSizeHandedOver ? storage::kServerKindSize : storage::kServerKindNone;
    if (ranges) {
        CopyRangesWithin(t.file.changedRanges, ranges, known, b, changed);
        kind = storage::kServerKindRanges;
    }
    b.SetKind(kind);
    b.SetSize(known);
    // Example: a count of 59 gives 50 used numbers. With 5 empty and 3 freed entries, 42 records
    // are reported, and the result never drops below 0.
    const uint32_t used = t.m_BATAnzNew > storage::kReservedRecordNumbers ? t.m_BATAnzNew - 9 : 0;
    const uint32_t notLive = t.m_BATFreiNew + t.m_BATFreedNew;
    b.SetRecords(used > notLive ? used - notLive : 0);
    b.SetEmptyEntries(t.m_BATFreiNew);
    b.SetFreedEntries(t.m_BATFreedNew);
    b.SetLowestChanged(t.schreibkennzeichen);
    // Handing over the write mark, the changed ranges and the known size resets them, so the next
    // release reports only later changes.
    t.schreibkennzeichen = 0;
    t.schreibkennzeichenCC = 0;
    FileSub_LoescheBereiche(t.file.changedRanges);
    t.serverKnownSizeHandedOver = known;
    t.serverChangeCountHandedOver = t.serverChangeCount;
    // The index blocks.
    const uint8_t indexes = std::min<uint8_t>(t.indexCount, ServerAccessRecord::kMaxIndexes);
    a.indexCounts[place] = indexes;
    for (uint8_t i = 0; i < indexes; ++i) {
        IndexDeskriptor& idx = t.indexes[i];
        ServerIndexBlock& x = a.indexes[place][i];
        const uint32_t size = storage::KnownSizeOf(idx.file, rc);
        const uint8_t n = std::min<uint8_t>(idx.file.changedRanges.Count(), ServerIndexBlock::kMaxRanges);
        const uint8_t kept = CopyRangesWithin(idx.file.changedRanges, n, size, x, changed);
        // An index found damaged goes back to be rebuilt, as a local one
        // is rebuilt at its next open.
        x.SetKind(idx.kopf.Root() < 0 || idx.damaged ? storage::kServerKindWholeCheck
                  : (kept || idx.headerChanged)      ? storage::kServerKindRanges
                                                     : storage::kServerKindNone);
        x.SetSize(size);
        x.SetFreeHead(idx.kopf.FreeHead());
        x.SetRoot(uint32_t(idx.kopf.Root()));
        FileSub_LoescheBereiche(idx.file.changedRanges);
    }
    return changed;
}

void Server_SendeBereiche(BDatei& t, const storage::ServerAccessRecord& a, uint32_t place,
                          storage::ServerProgress* progress, uint64_t chain)
{
    storage::StorageServerServices& server = storage::StorageServer();
    storage::AllImagesUse images(t, CallCodeRec::CallCodeRec_CodeOnly(chain));
    const ServerDataBlock& b = a.data[place];
    // Only ranges blocks send bytes, in the same order that Server_FreigabeSatz filled them.
    if (b.Kind() == storage::kServerKindRanges)
        for (uint32_t r = 0; r < b.RangeCount(); ++r)
            server.Server_PutBlockFileData(t.file.image, b.From(r), b.To(r) - b.From(r), progress, chain);
    for (uint32_t i = 0; i < a.indexCounts[place] && i < t.indexCount; ++i) {
        const ServerIndexBlock& x = a.indexes[place][i];
        if (x.Kind() != storage::kServerKindRanges)
            continue;
        for (uint32_t r = 0; r < x.RangeCount(); ++r)
            server.Server_PutBlockFileData(t.indexes[i].file.image, x.From(r), x.To(r) - x.From(r), progress, chain);
    }
}

void Server_Freigabe(BDatei& t, uint16_t friendCount, BDatei* const* friends, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_IdxFreigabe);
    // While writes are deferred, the release does nothing and the busy flag is left untouched.
    if (t.file.deferredWrite)
        return;  // a transaction keeps its changes until it ends
    if (storage::ServerBusy().busy) {
        const std::string text =
            storage::ServerNestedText("Server_Freigabe", t, ctx) + "\n\nKorvandi muß beendet werden.";
        ShowErrorBoxPlain(text.c_str(), Push(ctx, storage::kCC_ServerNested));
        platform::ExitProcess(base::kErrorExitCode);
    }
    storage::ScopedServerBusy busy(t, ctx);
    const Group group(t, friendCount, friends);
    storage::ServerAccessRecordPtr access = storage::NewServerAccessRecord();
    access->SetTableCount(uint8_t(group.count));
    uint64_t changed = 0;
    for (uint32_t p = 0; p < group.count; ++p)
        changed += Server_FreigabeSatz(*group.tables[p], *access, p);
    class DialogProgress : public storage::ServerProgress {
    public:
        void Advance(uint32_t bytes) override { storage::StorageDialogs().AdvanceProgress(bytes); }
    } dialogProgress;
    const bool dialog = changed > kProgressFrom;
    if (dialog)
        storage::StorageDialogs().OpenProgressDialog(storage::kProgressDialogSending, uint32_t(changed));
    if (changed > kTableWaitCursorFrom)
        storage::StorageDialogs().WaitCursor(true);
    storage::StorageServerServices& server = storage::StorageServer();
    if (server.Server_DatenSpeichernStart(*access) == 1) {
        bool sent = false;
        // Each attempt sends every place's ranges again. At most kMaxServerHandOvers attempts are
        // made before the message below is shown.
        for (int sending = 0; sending < storage::kMaxServerHandOvers && !sent; ++sending) {
            for (uint32_t p = 0; p < group.count; ++p)
                Server_SendeBereiche(*group.tables[p], *access, p, dialog ? &dialogProgress : nullptr, rc.code);
            sent = server.Server_Zugriffsende(rc.code) == 1;
        }
        if (!sent) {
            const std::string text = "Die Änderungen der Datei '" + storage::PoolText(t.file.fileName) +
                                     "' konnten nicht an den Korvandi-Datenbankserver übertragen werden.";
            ShowErrorBoxPlain(text.c_str(), Push(ctx, storage::kCC_ServerNotSent));
        }
    }
    if (dialog)
        storage::StorageDialogs().CloseProgressDialog();
    // Every table of the group loses its access kind and level, whether the sending succeeded or
    // not.
    for (uint32_t p = 0; p < group.count; ++p) {
        group.tables[p]->accessKind = storage::kAccessNone;
        group.tables[p]->accessLevel = storage::kLevelNone;
    }
}

void Idx_Server_Auswertung_OutOfBand(BDatei& t, const storage::ServerAccessRecord& notice, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_IdxOutOfBand);
    // A notice must name this table at place 0, and any other number takes the invalid-data path.
    if (notice.tableCount < 1 || notice.tableNumbers[0] != t.tableNumber)
        storage::ServerInvalidData(storage::kInvalidBlock, t.tableNumber, notice.tableNumbers[0], rc);
    CheckPlace(t, notice, 0, rc);
    // The notice's stream holds the bytes of its blocks in their order; blocks
    // beyond the table's indexes would leave bytes unread and shift nothing,
    // but a stream of another length cannot be matched to the blocks.
    uint64_t sum = uint64_t(storage::ServerDataBlockBytes(notice, 0));
    for (uint32_t i = 0; i < notice.indexCounts[0]; ++i)
        sum += uint64_t(storage::ServerIndexBlockBytes(notice, 0, i));
    // A notice naming more indexes than the table has, or whose block bytes do not add up to the
    // stream length, is refused as a whole.
    if (notice.indexCounts[0] > t.indexCount || sum != notice.streamLength)
        storage::ServerInvalidData(storage::kInvalidSum, notice.streamLength, int64_t(sum), rc);
    storage::AllImagesUse images(t, rc);
    // Every kind reads its bytes, so that the blocks behind it find theirs. A
    // check or rebuild that the server asks for cannot run inside a notice:
    // the table and the markers keep the next access from the local shortcut.
    bool checkWanted = false;
    const ServerDataBlock& b = notice.data[0];
    if (b.Kind() > storage::kServerKindNone) {
        // No progress is shown for a notice.
        ApplyDataBlock(t, b, nullptr, rc);
        checkWanted = b.Kind() >= storage::kServerKindWholeCheck;
    }
    for (uint32_t i = 0; i < notice.indexCounts[0]; ++i) {
        const ServerIndexBlock& x = notice.indexes[0][i];
        if (x.Kind() > storage::kServerKindNone && ApplyIndexBlock(t, i, x, nullptr, rc))
            checkWanted = true;
    }
    if (checkWanted) {
        // The reload flag and the marker raise the next Idx_Server_Oeffne to level 1 or more, so
        // the check the server asked for runs there.
        t.serverReload = 1;
        storage::SetOutOfBandMarker(storage::OutOfBandMarker::kReload);
    }
}
