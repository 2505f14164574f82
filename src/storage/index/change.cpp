/*
 * Inserts and removes B+-tree index entries in the index given by ContextIndex(), using the key
 * length, cluster size and entry size from CurrentIndexContext(). IdxSub_Append finds the place
 * for the cursor's record and key and passes it to IdxSub_Einfuegen. IdxSub_Einfuegen makes room
 * in a full node by shifting an entry into a neighbour or by splitting, and inserts into the
 * parent level recursively. IdxSub_Delete finds the cursor's entry and passes it to
 * IdxSub_Entfernen, which frees emptied nodes through IdxSub_FreeBlock and removes their parent
 * entries recursively. Each parent entry holds its child's last key, and RootSalvage carries that
 * key upward whenever a node's last entry changes. Both public operations call IndexBeginChange
 * first and run their writes inside an IndexWriteBatch whose Finish decides success.
 */
#include "storage/index/change.h"

#include <array>
#include <string>

#include "base/language/language.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/index/callcodes_index.h"
#include "storage/index/cursor.h"
#include "storage/index/indexfile.h"
#include "storage/index/search.h"
#include "ui/boxes/message_box.h"

namespace {

using namespace IndexCluster;
using NodeBuffer = std::array<uint8_t, storage::kIdxMaxCluster>;

using storage::ContextIndex;
using storage::CurrentIndexContext;

// Sets the damaged flag and marks the header as changed. Callers carry on with their operation
// afterwards.
void MarkCurrentDamaged()
{
    ContextIndex().damaged = 1;
    ContextIndex().headerChanged = 1;
}

// Shows the text with an OK button and an exclamation icon, then marks the index damaged. It does
// not stop the caller.
void Fatal(const char* text, const CallCodeRec& ctx)
{
    ShowMessage(text, ctx, ui::MB_OK | ui::MB_ICONEXCLAMATION, 0);
    MarkCurrentDamaged();
}

// Gives the children from..to-1 of an inner node their parent and position.
bool SetChildren(const uint8_t* node, uint32_t n, uint32_t from, uint32_t to, const CallCodeRec& ctx)
{
    // Each child named by entries from..to-1 is told that it sits in node n at position i, and the
    // first failed write stops the loop. Callers pass only the range whose positions moved,
    // because a child's position is its entry index.
    const CallCodeRec cc = Push(ctx, storage::kCC_ChildParent);
    for (uint32_t i = from; i < to; ++i)
        if (!storage::PutCluParent(Nr(node, i, CurrentIndexContext().k), n, uint8_t(i), cc))
            return false;
    return true;
}

void PutEntry(uint8_t* node, uint32_t i, uint32_t number, const uint8_t* key)
{
    // An entry is a four-byte record or child number followed by the k key bytes.
    IndexEintrag::SetNr(Entry(node, i, CurrentIndexContext().k), number);
    std::memcpy(Entry(node, i, CurrentIndexContext().k) + 4, key, CurrentIndexContext().k);
}

// The position of the entry naming `child` in a parent, or the count.
uint32_t FindChild(const uint8_t* parent, uint32_t child)
{
    // Searches from the last entry down. A result equal to the count means no entry names the
    // child.
    const uint32_t c = Count(parent);
    for (uint32_t i = c; i-- > 0;)
        if (Nr(parent, i, CurrentIndexContext().k) == child)
            return i;
    return c;
}

}  // namespace

bool RootSalvage(const uint8_t* node, uint32_t number, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_RootSalvage);
    const uint32_t k = CurrentIndexContext().k;
    // A node with no entries has no last key to carry upward.
    if (Count(node) == 0)
        return true;
    uint8_t lastKey[storage::kMaxKeyLength];
    // The node's last key is saved here, because each ancestor entry on the walk up is overwritten
    // with it.
    std::memcpy(lastKey, Key(node, Count(node) - 1u, k), k);
    uint32_t a = number, parent = Parent(node), pos = PosInParent(node);
    int level = Level(node) + 1;
    NodeBuffer buf;
    const uint32_t bound = storage::IdxClusterCount(rc);
    // hops is bounded by the cluster count, and the level must stay below the free-list marker. A
    // parent chain that loops or climbs into freed nodes therefore ends in a check failure instead
    // of running on.
    for (uint32_t hops = 0; parent != 0; ++hops) {
        if (hops > bound || level >= storage::kIdxFreeLevel || !storage::ReadNode(buf.data(), parent, level, rc))
            return storage::IdxCheckFailed(parent, "parent chain", rc);
        const uint32_t c = Count(buf.data());
        // The child's recorded position must lie inside the parent and name the child. Otherwise
        // the fault is shown, the real position is looked up, and that position is written back
        // into the child.
        if (pos >= c || Nr(buf.data(), pos, k) != a) {
            Fatal(pos >= c ? "Fataler Fehler in \"RootSalvage\" (1)" : "Fataler Fehler in \"RootSalvage\" (2)", rc);
            // A wrong position is repaired only when the parent names the node;
            // another child's entry is never overwritten.
            pos = FindChild(buf.data(), a);
            if (pos >= c)
                return storage::IdxCheckFailed(parent, "node missing in its parent", rc);
            if (!storage::PutCluParent(a, parent, uint8_t(pos), rc))
                return false;
        }
        std::memcpy(Entry(buf.data(), pos, k) + 4, lastKey, k);
        if (!PutClu(buf.data(), parent, c, rc))
            return false;
        // The parent's own last key changes only when the updated entry is its last one. For
        // example, at position 2 of 3 entries the walk goes on to the grandparent, while at
        // position 0 it stops here.
        if (pos + 1 != c)
            break;
        // Moves one level up: the parent becomes the child, and its own parent and position come
        // from the buffer just read.
        a = parent;
        pos = PosInParent(buf.data());
        parent = Parent(buf.data());
        ++level;
    }
    return true;
}

// Picks a cluster number for a new node, links it between prev and next on the same level, and
// prepares its header in buffer. The node itself is not written here, so the caller must write
// buffer to number.
bool IdxSub_AppendBlock(uint32_t next, uint32_t prev, uint32_t parent, uint8_t level, uint32_t& number, uint8_t* buffer,
                        const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    storage::IdxTrace(idx, "IdxSub_AppendBlock", ctx, storage::kCC_AppendBlock);
    const CallCodeRec bc = Push(ctx, storage::kCC_AppendBlock);
    const uint32_t clusters = storage::IdxClusterCount(bc);
    number = 0;
    // A nonzero free-list head is reused only when it reads as a freed node, that is, at level
    // kIdxFreeLevel.
    if (const uint32_t head = idx.kopf.FreeHead()) {
        const uint8_t* f = GetCluReadOnly(head, bc);
        if (!f || Level(f) != storage::kIdxFreeLevel) {
            // A head outside the file or naming a node in use: the list is
            // dropped (its clusters are lost until the next rebuild) and the
            // file grows instead of overwriting a node.
            if (f)
                storage::BlockFileError(157, false, bc, {storage::PoolText(idx.indexName)});
            else
                storage::IdxCheckFailed(head, "free list outside the file", bc);
            MarkCurrentDamaged();
            idx.kopf.SetFreeHead(0);
        } else {
            number = head;
            const uint32_t after = Next(f);
            // The next free cluster becomes the head only when it lies within the file's cluster
            // count. Otherwise the rest of the list is dropped.
            idx.kopf.SetFreeHead(after <= clusters ? after : 0);
        }
        idx.headerChanged = 1;
    }
    if (!number) {
        const uint32_t known = storage::KnownSizeOf(idx.file, bc);
        if (known < IndexKopf::kSize) {
            storage::BlockFileError(188, false, bc, {storage::PoolText(idx.indexName)});
            return false;
        }
        // Without a free cluster, the node goes after the file's last cluster. Numbers start at 1,
        // so a file holding the header and 3 clusters gives number 4.
        number = (known - IndexKopf::kSize) / CurrentIndexContext().s + 1;
        // The 64-bit product keeps the size test from wrapping. A node that would end past
        // kMaxDataFileSize is refused.
        if (uint64_t(number) * CurrentIndexContext().s + IndexKopf::kSize > storage::kMaxDataFileSize) {
            storage::BlockFileError(storage::kErrDataFileFull, false, bc,
                                    {storage::PoolText(idx.file.fileName),
                                     storage::Dec(uint64_t(number - 1) * CurrentIndexContext().s + 35),
                                     storage::Dec(CurrentIndexContext().s)});
            return false;
        }
    }
    // Sibling pointers that disagree with prev or next, or a neighbour on another level, are
    // reported and mark the index damaged. The links to the new node are still written.
    if (next) {
        const uint8_t* nn = GetCluReadOnly(next, bc);
        if (!nn)
            return storage::IdxCheckFailed(next, "right neighbour outside the file", bc);
        if (Prev(nn) != prev) {
            storage::BlockFileError(158, false, bc, {storage::PoolText(idx.indexName)});
            MarkCurrentDamaged();
        }
        if (Level(nn) != level) {
            storage::BlockFileError(159, false, bc, {storage::PoolText(idx.indexName)});
            MarkCurrentDamaged();
        }
        if (!PutCluPrev(next, number, bc))
            return false;
    }
    if (prev) {
        const uint8_t* pn = GetCluReadOnly(prev, bc);
        if (!pn)
            return storage::IdxCheckFailed(prev, "left neighbour outside the file", bc);
        if (Next(pn) != next) {
            storage::BlockFileError(160, false, bc, {storage::PoolText(idx.indexName)});
            MarkCurrentDamaged();
        }
        if (Level(pn) != level) {
            storage::BlockFileError(161, false, bc, {storage::PoolText(idx.indexName)});
            MarkCurrentDamaged();
        }
        if (!PutCluNext(prev, number, bc))
            return false;
    }
    // The node starts empty, with no position in its parent. The caller's parent insert gives it
    // one through SetChildren.
    std::memset(buffer, 0, CurrentIndexContext().s);
    SetNext(buffer, next);
    SetPrev(buffer, prev);
    SetParent(buffer, parent);
    SetPosInParent(buffer, storage::kIdxNoPosition);
    SetLevel(buffer, level);
    SetCount(buffer, 0);
    return true;
}

// Inserts the entry (number, key) at position p of node n on the given level and returns
// kIdxInserted or kIdxNoNode. On success, n and p name where the entry landed, which may be a
// neighbour or a new node once room was made. A split inserts into level+1 recursively.
int IdxSub_Einfuegen(uint8_t level, uint32_t& n, uint32_t& p, uint32_t number, const uint8_t* keyIn,
                     const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    const CallCodeRec ec = Push(ctx, storage::kCC_Einfuegen);
    const uint32_t k = CurrentIndexContext().k, e = CurrentIndexContext().entrySize;
    uint8_t key[storage::kMaxKeyLength];
    std::memcpy(key, keyIn, k);
    NodeBuffer curBuf, nbBuf;
    uint8_t* cur = curBuf.data();
    uint8_t* nb = nbBuf.data();
    // A split inserts one level higher, and the free-list marker level must never be reached, so
    // the deepest level that accepts an insert is kIdxFreeLevel-2.
    if (level >= storage::kIdxFreeLevel - 1) {
        storage::IdxCheckFailed(n, "tree too deep", ec);
        return storage::kIdxNoNode;
    }
    // An empty tree, or a new root above a split root, gets a fresh node as its root, with the
    // entry at position 0.
    if (n == 0) {
        if (!IdxSub_AppendBlock(0, 0, 0, level, n, cur, ec))
            return storage::kIdxNoNode;
        idx.kopf.SetRoot(int32_t(n));
        idx.headerChanged = 1;
        p = 0;
    } else {
        if (!storage::ReadNode(cur, n, level, ec))
            return storage::kIdxNoNode;
        // A position beyond the count is reported and clamped to the end.
        if (p > Count(cur)) {
            storage::BlockFileError(245, false, ec, {storage::PoolText(idx.displayName)});
            p = Count(cur);
        }
    }

    if (Count(cur) >= storage::kIdxEntries) {
        const uint32_t next = Next(cur), prev = Prev(cur);
        const uint8_t* rn = next ? storage::CheckedNode(next, level, ec) : nullptr;
        const uint8_t* ln = prev ? storage::CheckedNode(prev, level, ec) : nullptr;
        const bool rightRoom = rn && Count(rn) < storage::kIdxEntries;
        const bool leftRoom = ln && Count(ln) < storage::kIdxEntries;
        // A full node gets room in one of three ways. The right neighbour is used when it has
        // room, unless the left neighbour also has room and p lies below 32. Otherwise the left
        // neighbour is used if it has room, and failing both the node splits.
        if (rightRoom && !(leftRoom && p < 32)) {
            // p equal to the full count means the entry follows the node's last entry.
            if (p >= storage::kIdxEntries) {
                // The entry itself belongs at the front of the right neighbour.
                n = next;
                p = 0;
                if (!storage::ReadNode(cur, n, level, ec))
                    return storage::kIdxNoNode;
            } else {
                // The node's last entry moves to the front of the right neighbour.
                if (!storage::ReadNode(nb, next, level, ec))
                    return storage::kIdxNoNode;
                const uint32_t rc = Count(nb);
                // Moves the neighbour's rc entries up one slot to free position 0.
                std::memmove(Entry(nb, 1, k), Entry(nb, 0, k), rc * e);
                std::memcpy(Entry(nb, 0, k), Entry(cur, storage::kIdxEntries - 1, k), e);
                SetCount(nb, uint8_t(rc + 1));
                SetCount(cur, storage::kIdxEntries - 1);
                // Every child of the right neighbour moves up one position, so positions 0..rc+1
                // are all rewritten. cur is written only by the final insertion below.
                if (!PutClu(nb, next, rc + 1, ec) || (level > 0 && !SetChildren(nb, next, 0, rc + 1, ec)))
                    return storage::kIdxNoNode;
                // cur's last key has changed, so the parent is told now, unless p is the new end,
                // where the final insertion's RootSalvage covers it.
                if (p != Count(cur) && !RootSalvage(cur, n, ec))
                    return storage::kIdxNoNode;
            }
        } else if (leftRoom) {
            if (p == 0) {
                // The entry belongs at the end of the left neighbour.
                n = prev;
                if (!storage::ReadNode(cur, n, level, ec))
                    return storage::kIdxNoNode;
                // p becomes the left neighbour's count, so the final insertion appends there and
                // carries the new last key upward.
                p = Count(cur);
            } else {
                // The node's first entry moves to the end of the left neighbour.
                if (!storage::ReadNode(nb, prev, level, ec))
                    return storage::kIdxNoNode;
                const uint32_t lc = Count(nb);
                std::memcpy(Entry(nb, lc, k), Entry(cur, 0, k), e);
                SetCount(nb, uint8_t(lc + 1));
                // Closes the gap at the front of cur. p then drops by one so it still names the
                // same entry.
                std::memmove(Entry(cur, 0, k), Entry(cur, 1, k), (storage::kIdxEntries - 1) * e);
                SetCount(cur, storage::kIdxEntries - 1);
                --p;
                // Here only the moved child gets its new parent, and cur's children before p get
                // their shifted positions. Children from p on are rewritten by the final
                // insertion. The left neighbour's last key changed, so RootSalvage runs for it.
                if (!PutClu(nb, prev, lc + 1, ec) || (level > 0 && !SetChildren(nb, prev, lc, lc + 1, ec)) ||
                    (level > 0 && !SetChildren(cur, n, 0, p, ec)) || !RootSalvage(nb, prev, ec))
                    return storage::kIdxNoNode;
            }
        } else {
            // Split: the upper 32 entries move to a new node on the right.
            uint32_t added = 0;
            // The new node goes to the right of n and gets n's parent. Its parent entry is added
            // further below.
            if (!IdxSub_AppendBlock(next, n, Parent(cur), level, added, nb, ec))
                return storage::kIdxNoNode;
            SetNext(cur, added);
            // kStay is the rounded-up half: kStay entries stay in cur, and the rest move to the
            // new node.
            constexpr uint32_t kStay = storage::kIdxEntries - storage::kIdxEntries / 2;
            std::memcpy(Entry(nb, 0, k), Entry(cur, kStay, k), (storage::kIdxEntries - kStay) * e);
            SetCount(nb, storage::kIdxEntries - kStay);
            SetCount(cur, kStay);
            if (!PutClu(cur, n, storage::kIdxEntries, ec) || !PutClu(nb, added, storage::kIdxEntries - kStay, ec) ||
                (level > 0 && !SetChildren(nb, added, 0, storage::kIdxEntries - kStay, ec)))
                return storage::kIdxNoNode;
            uint8_t curLast[storage::kMaxKeyLength], addedLast[storage::kMaxKeyLength];
            std::memcpy(curLast, Key(cur, kStay - 1, k), k);
            std::memcpy(addedLast, Key(nb, storage::kIdxEntries - kStay - 1, k), k);
            // A split root first gets a new root above it that holds cur's entry. Rereading cur
            // shows whether that insert gave cur a parent.
            if (Parent(cur) == 0) {
                uint32_t rootN = 0, rootP = 0;
                if (IdxSub_Einfuegen(uint8_t(level + 1), rootN, rootP, n, curLast, ec) != storage::kIdxInserted ||
                    !storage::ReadNode(cur, n, level, ec))
                    return storage::kIdxNoNode;
                if (Parent(cur) == 0) {
                    storage::BlockFileError(250, false, ec, {storage::PoolText(idx.indexName)});
                    return storage::kIdxNoNode;
                }
            } else if (!RootSalvage(cur, n, ec)) {
                return storage::kIdxNoNode;
            }
            // The new node's entry, carrying the new node's last key, goes right after cur's entry
            // in the parent.
            uint32_t parentN = Parent(cur), parentP = PosInParent(cur) + 1u;
            if (IdxSub_Einfuegen(uint8_t(level + 1), parentN, parentP, added, addedLast, ec) != storage::kIdxInserted)
                return storage::kIdxNoNode;
            // For example, if kIdxEntries were 64, kStay would be 32, and p 40 would become
            // position 8 of the new node.
            if (p >= kStay) {
                p -= kStay;
                n = added;
            }
            // The node is read again because the parent inserts rewrote its parent data in the
            // file, which leaves the buffer out of date.
            if (!storage::ReadNode(cur, n, level, ec))
                return storage::kIdxNoNode;
            if (p > Count(cur))
                p = Count(cur);
        }
    }

    const uint32_t c = Count(cur);
    if (c >= storage::kIdxEntries) {
        storage::IdxCheckFailed(n, "no room after making room", ec);
        return storage::kIdxNoNode;
    }
    // Entries p..c-1 move up one slot. On an inner level, the children from p on, including the
    // new child, then get their positions.
    std::memmove(Entry(cur, p + 1, k), Entry(cur, p, k), (c - p) * e);
    PutEntry(cur, p, number, key);
    SetCount(cur, uint8_t(c + 1));
    if (!PutClu(cur, n, c + 1, ec) || (level > 0 && !SetChildren(cur, n, p, c + 1, ec)))
        return storage::kIdxNoNode;
    // An entry appended at the end becomes the node's new last key, so the ancestors must be told.
    if (p == c && !RootSalvage(cur, n, ec))
        return storage::kIdxNoNode;
    return storage::kIdxInserted;
}

// Adds an index entry for the cursor's record and key and leaves the cursor on it. Mode
// kIdxRestoreEntry skips the running number and the duplicate check, and kIdxRefuseDuplicate
// refuses a duplicate key. In other modes a duplicate is reported and still inserted. With a
// collector, the messages are appended to it instead of being shown. Returns kIdxInserted,
// kIdxDuplicate or kIdxNoNode.
int IdxSub_Append(int mode, const uint8_t* record, CStr1000* collector, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    storage::IndexContext& c = CurrentIndexContext();
    storage::IdxTrace(idx, "IdxSub_Append", ctx, storage::kCC_Append);
    const CallCodeRec ac = Push(ctx, storage::kCC_Append);
    if (!c.valid) {
        storage::IdxCheckFailed(0, "key length", ac);
        return storage::kIdxNoNode;
    }
    if (!storage::IndexBeginChange(ac))
        return storage::kIdxNoNode;
    const uint32_t k = c.k;
    // With the counter flag set and four bytes left after the compared part of the key, the
    // header's running number is raised and stored little-endian in those bytes. For example,
    // compareLength 10 and k 14 put it at bytes 10..13.
    if (idx.kopf.CounterFlag() && idx.compareLength + 4u <= k && mode != storage::kIdxRestoreEntry) {
        idx.headerChanged = 1;
        const int32_t running = int32_t(uint32_t(idx.kopf.RunningNumber()) + 1u);
        idx.kopf.SetRunningNumber(running);
        platform::StoreLE32(idx.currentKey + idx.compareLength, uint32_t(running));
    }
    const int32_t number = idx.cursorRecord;
    uint8_t key[storage::kMaxKeyLength] = {};
    std::memcpy(key, idx.currentKey, k);
    // A rise in checkFailures during the search means the tree was found inconsistent, so nothing
    // is inserted.
    const uint32_t failuresBefore = c.checkFailures;
    // The cursor is reset so that the search places it by the key alone.
    storage::CursorToNothing(idx);
    uint8_t pastEnd = 0;
    const int found = IdxSub_SuchIndex(true, pastEnd, ac);
    // Where the entry cannot go in, the cursor stays on the record with its key.
    auto notInserted = [&](int result) {
        storage::CursorToRecord(idx, uint32_t(number), key);
        return result;
    };
    if (c.checkFailures != failuresBefore)
        return notInserted(storage::kIdxNoNode);
    // A key match counts as a duplicate only when the counter flag is off and the mode is not a
    // restore.
    if (found == 1 && !idx.kopf.CounterFlag() && mode != storage::kIdxRestoreEntry) {
        CStr200 keyText;
        if (idx.keyText)
            idx.keyText(keyText, record, ac.slot);
        const std::string display = storage::PoolText(idx.displayName);
        if (collector) {
            CStr1000 line(GetLanguageText(33));
            line.SubstArgs(display.c_str(), keyText.GetText());
            collector->Append(line.GetText());
        } else {
            ShowErrorNumber(801, base::kErrorKindError, ac, display.c_str(), keyText.GetText());
        }
        if (mode == storage::kIdxRefuseDuplicate) {
            idx.changeCount++;
            idx.headerChanged = 1;
            return notInserted(storage::kIdxDuplicate);
        }
        if (collector) {
            collector->Append(GetLanguageText(34));
        } else {
            ShowErrorNumber(804, base::kErrorKindError, ac, display.c_str(), keyText.GetText());
            MarkCurrentDamaged();
        }
    }
    uint32_t n = uint32_t(idx.cursorCluster), p = idx.cursorPosition;
    // When the search ran past the last entry, the new entry goes after the tree's last entry. An
    // empty tree (atEnd with no root) gives n 0, which makes IdxSub_Einfuegen create the root.
    if (pastEnd) {
        uint8_t atEnd = 0;
        IdxSub_Last(atEnd, ac);
        if (atEnd && idx.kopf.Root() != 0) {
            storage::IdxCheckFailed(uint32_t(idx.kopf.Root()), "last leaf not found", ac);
            return notInserted(storage::kIdxNoNode);
        }
        n = atEnd ? 0u : uint32_t(idx.cursorCluster);
        p = atEnd ? 0u : idx.cursorPosition + 1u;
    }
    // Writes made during the insert are gathered in the batch. A failed Finish turns a successful
    // insert into kIdxNoNode.
    storage::IndexWriteBatch batch(idx, ac);
    int r = IdxSub_Einfuegen(0, n, p, uint32_t(number), key, ac);
    if (!batch.Finish() && r == storage::kIdxInserted)
        r = storage::kIdxNoNode;
    if (r != storage::kIdxInserted)
        return notInserted(r);
    // The cursor is placed on the inserted entry, using the n and p where IdxSub_Einfuegen put it.
    storage::CursorToEntry(idx, n, p, uint32_t(number), key, k);
    idx.changeCount++;
    idx.headerChanged = 1;
    return storage::kIdxInserted;
}

// Puts node a on the header's free list, with level kIdxFreeLevel and its next set to the old
// head, and writes it. It then unlinks the node from its siblings so that next and prev point to
// each other. The level is saved first because the neighbours are checked against the node's
// former level.
bool IdxSub_FreeBlock(uint8_t* node, uint32_t a, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    const CallCodeRec fc = Push(ctx, storage::kCC_FreeBlock);
    const uint32_t next = Next(node), prev = Prev(node);
    const uint8_t level = Level(node);
    SetLevel(node, storage::kIdxFreeLevel);
    SetNext(node, idx.kopf.FreeHead());
    idx.kopf.SetFreeHead(a);
    idx.headerChanged = 1;
    if (!PutClu(node, a, 0, fc))
        return false;
    // Neighbour pointers or levels that do not match are reported and mark the index damaged. The
    // unlinking still proceeds.
    if (next) {
        const uint8_t* nn = GetCluReadOnly(next, fc);
        if (!nn)
            return storage::IdxCheckFailed(next, "right neighbour outside the file", fc);
        if (Prev(nn) != a) {
            storage::BlockFileError(165, false, fc, {storage::PoolText(idx.indexName)});
            MarkCurrentDamaged();
        }
        if (Level(nn) != level) {
            storage::BlockFileError(166, false, fc, {storage::PoolText(idx.indexName)});
            MarkCurrentDamaged();
        }
        if (!PutCluPrev(next, prev, fc))
            return false;
    }
    if (prev) {
        const uint8_t* pn = GetCluReadOnly(prev, fc);
        if (!pn)
            return storage::IdxCheckFailed(prev, "left neighbour outside the file", fc);
        if (Next(pn) != a) {
            storage::BlockFileError(167, false, fc, {storage::PoolText(idx.indexName)});
            MarkCurrentDamaged();
        }
        if (Level(pn) != level) {
            storage::BlockFileError(168, false, fc, {storage::PoolText(idx.indexName)});
            MarkCurrentDamaged();
        }
        if (!PutCluNext(prev, next, fc))
            return false;
    }
    return true;
}

// Removes entry p of node n. On success, n and p name the entry that followed: the same place, or
// position 0 of the next node when the last entry or the whole node was removed. Returns false
// before any write when the node is free or malformed, or when p is out of range.
bool IdxSub_Entfernen(uint32_t& n, uint32_t& p, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    const CallCodeRec rc = Push(ctx, storage::kCC_Entfernen);
    const uint32_t k = CurrentIndexContext().k, e = CurrentIndexContext().entrySize;
    const uint8_t* img = GetCluReadOnly(n, rc);
    if (!img)
        return storage::IdxCheckFailed(n, "cluster outside the file", rc);
    if (Level(img) == storage::kIdxFreeLevel) {
        storage::BlockFileError(169, false, rc, {storage::PoolText(idx.displayName)});
        return false;
    }
    if (Count(img) > storage::kIdxEntries || Level(img) > storage::kIdxFreeLevel)
        return storage::IdxCheckFailed(n, "count", rc);
    if (p >= Count(img)) {
        storage::BlockFileError(246, false, rc, {storage::PoolText(idx.displayName)});
        return false;
    }
    NodeBuffer buf;
    uint8_t* cur = buf.data();
    // The cached image is copied into a local buffer before it is changed.
    std::memcpy(cur, img, CurrentIndexContext().s);
    const uint32_t c = Count(cur);
    // For example, with c 5 and p 2, entries 3 and 4 move to 2 and 3 and the count becomes 4. On
    // an inner level, the children now at 2 and 3 get their new positions.
    std::memmove(Entry(cur, p, k), Entry(cur, p + 1, k), (c - p - 1) * e);
    SetCount(cur, uint8_t(c - 1));
    if (Level(cur) > 0 && !SetChildren(cur, n, p, c - 1, rc))
        return false;
    if (!PutClu(cur, n, c, rc))
        return false;
    // An emptied node goes to the free list, and its entry is removed from the parent recursively.
    // The node's values are read first, because the free overwrites its level and next.
    if (c - 1 == 0) {
        const uint32_t parent = Parent(cur), next = Next(cur);
        const int level = Level(cur);
        uint32_t pos = PosInParent(cur);
        if (!IdxSub_FreeBlock(cur, n, rc))
            return false;
        if (parent) {
            const uint8_t* pn = storage::CheckedNode(parent, level + 1, rc);
            if (!pn)
                return false;
            // A wrong recorded position is looked up by child number before the parent entry is
            // removed.
            if (pos >= Count(pn) || Nr(pn, pos, k) != n) {
                pos = FindChild(pn, n);
                if (pos >= Count(pn))
                    return storage::IdxCheckFailed(parent, "node missing in its parent", rc);
            }
            uint32_t pn2 = parent, pp = pos;
            if (!IdxSub_Entfernen(pn2, pp, rc))
                return false;
        } else {
            // Without a parent, the emptied node was the root, so the tree is now empty and the
            // cursor has no place.
            idx.kopf.SetRoot(0);
            idx.headerChanged = 1;
            storage::CursorBeside(idx, 0, 0);
        }
        n = next;
        p = 0;
        return true;
    }
    // Removing the last entry gives the node a new last key, which RootSalvage carries to the
    // ancestors.
    if (p == c - 1 && !RootSalvage(cur, n, rc))
        return false;
    if (p >= c - 1) {
        n = Next(cur);
        p = 0;
    }
    return true;
}

// Removes the index entry for the cursor's record and key. A valid cursor entry is used as it
// stands; otherwise the entry is searched for. On success, the cursor keeps the removed record and
// key and sits beside the entry that followed. On failure, the cursor is loosened, or restored
// when the entry was not found.
bool IdxSub_Delete(const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    storage::IndexContext& c = CurrentIndexContext();
    storage::IdxTrace(idx, "IdxSub_Delete", ctx, storage::kCC_Delete);
    const CallCodeRec dc = Push(ctx, storage::kCC_Delete);
    // Record numbers below kFirstUserRecordNumber are refused.
    if (idx.cursorRecord < int32_t(storage::kFirstUserRecordNumber)) {
        storage::BlockFileError(171, false, dc, {storage::PoolText(idx.indexName)});
        return false;
    }
    if (!c.valid) {
        storage::IdxCheckFailed(0, "key length", dc);
        return false;
    }
    const int32_t wanted = idx.cursorRecord;
    const storage::SavedCursor before(idx);
    uint8_t key[storage::kMaxKeyLength];
    std::memcpy(key, idx.currentKey, c.k);
    // The cursor names its entry when that entry carries the record and the key.
    bool placed = false;
    // The cursor is trusted only when no reseek is pending and its leaf entry carries the wanted
    // record and matches the key over min(compareLength, k) bytes.
    if (!idx.reseek && idx.cursorCluster > 0) {
        const uint8_t* node = GetCluReadOnly(uint32_t(idx.cursorCluster), dc);
        placed = node && Level(node) == 0 && Count(node) <= storage::kIdxEntries && idx.cursorPosition < Count(node) &&
                 Nr(node, idx.cursorPosition, c.k) == uint32_t(wanted) &&
                 storage::IdxCompare(Key(node, idx.cursorPosition, c.k), key,
                                     std::min<uint32_t>(idx.compareLength, c.k)) == 0;
    }
    if (!placed) {
        uint8_t pastEnd = 0;
        int r = IdxSub_SuchIndex(false, pastEnd, dc);
        // A failed first search, or one that ran past the end, is repeated from a reset cursor
        // holding the saved key. A second failure shows the text through ConfirmOrExit, restores
        // the saved cursor and returns false.
        if (r != 1 || pastEnd) {
            storage::CursorToNothing(idx);
            std::memcpy(idx.currentKey, key, c.k);
            r = IdxSub_SuchIndex(false, pastEnd, dc);
            if (r != 1) {
                const std::string text =
                    "DEBUG:RELEASE Index \"" + storage::PoolText(idx.displayName) + "\" Delete ohne Get";
                ConfirmOrExit(text.c_str());
                before.Restore(idx);
                return false;
            }
        }
    }
    // The change begins only after the entry is found, so IndexBeginChange is never reached for a
    // missing entry.
    if (!storage::IndexBeginChange(dc))
        return false;
    uint32_t n = uint32_t(idx.cursorCluster), p = idx.cursorPosition;
    storage::IndexWriteBatch batch(idx, dc);
    const bool removed = IdxSub_Entfernen(n, p, dc);
    if (!batch.Finish() || !removed) {
        storage::CursorLoosen(idx);
        return false;
    }
    idx.changeCount++;
    idx.headerChanged = 1;
    // The cursor keeps the removed entry's record and whole key, and its place
    // names the entry that followed (none: the next step finds its place by
    // the key).
    storage::CursorBeside(idx, idx.kopf.Root() != 0 ? n : 0, idx.kopf.Root() != 0 ? p : 0);
    storage::CursorToGone(idx);
    return true;
}
