// The selection list's page over its rows: windowing, cache, columns, keys.
#include "dialogs/lists/vllogic.h"

#include <algorithm>
#include <cstring>

namespace dialogs {

namespace {

// One settings object for the whole process, created on first use; ResetVLSettings overwrites it
// with a default one.
VL_Settings& SettingsSlot()
{
    static VL_Settings settings;
    return settings;
}

}  // namespace

VL_Settings& VLSettings() { return SettingsSlot(); }
void ResetVLSettings() { SettingsSlot() = VL_Settings(); }

// The page keeps references to the owner's first, last and current row, so those variables must
// outlive it. Keys 13 and 27 fill the two slots that keyCount_ starts with.
VLLogic::VLLogic(uint32_t& firstRow, uint32_t& lastRow, uint32_t& currentRow)
    : first_(firstRow),
      last_(lastRow),
      cur_(currentRow),
      cache_(std::make_unique<char[]>(kVLMaxRowsPerPage * kVLCacheBytes))
{
    keys_[0].code = 13;
    keys_[0].caption.Assign("Auswahl");
    keys_[1].code = 27;
    keys_[1].caption.Assign("Abbruch");
}

// --- The page ------------------------------------------------------------------

void VLLogic::SetRowsPerPage(int rows) { rowsPerPage_ = std::clamp(rows, 1, kVLMaxRowsPerPage); }

bool VLLogic::OnPage(uint32_t row) const
{
    // The sum is taken in 64 bits so that a page top near the top of the uint32 range does not
    // wrap.
    return row >= pageTop_ && uint64_t(row) < uint64_t(pageTop_) + uint64_t(rowsPerPage_);
}

uint32_t VLLogic::PageBottom() const
{
    return static_cast<uint32_t>(std::min<uint64_t>(last_, uint64_t(pageTop_) + rowsPerPage_ - 1));
}

void VLLogic::LimitPageTop()
{
    // With more rows than fit, the top may not pass last - rows + 1, so the page stays full: rows
    // 1..100 at 20 per page put the top at 81 at most.
    if (RowCount() > static_cast<uint32_t>(rowsPerPage_) && pageTop_ > last_ - rowsPerPage_ + 1)
        pageTop_ = last_ - rowsPerPage_ + 1;
    if (pageTop_ < first_ || pageTop_ > last_)
        pageTop_ = first_;
}

bool VLLogic::Recompute(bool centre)
{
    const uint32_t oldTop = pageTop_, oldCurrent = cur_, oldOffset = selectionOffset_;
    cur_ = std::clamp(cur_, first_, last_);
    selectionOffset_ = std::min<uint32_t>(selectionOffset_, static_cast<uint32_t>(rowsPerPage_ - 1));
    if (centre) {
        if (RowCount() > static_cast<uint32_t>(rowsPerPage_))
            selectionOffset_ = std::min<uint32_t>(static_cast<uint32_t>(rowsPerPage_ / 2), cur_ - first_);
        else
            selectionOffset_ = cur_ - first_;
    }
    if (uint64_t(cur_) < uint64_t(first_) + selectionOffset_)
        pageTop_ = first_;
    else
        pageTop_ = cur_ - selectionOffset_;
    LimitPageTop();
    // Taken again because LimitPageTop may have moved the top.
    selectionOffset_ = cur_ - pageTop_;
    UpdateScrollScale();
    return pageTop_ != oldTop || cur_ != oldCurrent || selectionOffset_ != oldOffset;
}

int64_t VLLogic::Move(int64_t delta)
{
    if (!HasRows())
        return kNoMove;
    // The 64-bit clamp keeps a large delta from wrapping. A move that stays at the same edge row
    // reports kNoMove.
    const int64_t target = std::clamp<int64_t>(int64_t(cur_) + delta, first_, last_);
    const uint32_t row = static_cast<uint32_t>(target);
    if (row == cur_)
        return kNoMove;
    const uint32_t oldTop = pageTop_;
    cur_ = row;
    if (!OnPage(row)) {
        // One row on: the page moves by one; farther: the selection keeps its
        // place on the page.
        if (delta == 1 || delta == -1)
            pageTop_ = static_cast<uint32_t>(int64_t(pageTop_) + delta);
        else
            pageTop_ = row >= selectionOffset_ ? row - selectionOffset_ : first_;
    }
    LimitPageTop();
    selectionOffset_ = cur_ - pageTop_;
    // Positive when the page moved down, 0 when the new row was already on the page.
    return int64_t(pageTop_) - int64_t(oldTop);
}

void VLLogic::FollowCurrent()
{
    if (OnPage(cur_))
        selectionOffset_ = cur_ - pageTop_;
}

// --- The cache ------------------------------------------------------------------

const char* VLLogic::CachedRow(int k) const
{
    // A slot outside the cache reads as an empty string.
    if (k < 0 || k >= kVLMaxRowsPerPage)
        return "";
    return cache_.get() + static_cast<size_t>(k) * kVLCacheBytes;
}

void VLLogic::StoreRow(int k, const char* text, size_t length)
{
    if (k < 0 || k >= kVLMaxRowsPerPage)
        return;
    char* entry = cache_.get() + static_cast<size_t>(k) * kVLCacheBytes;
    // One byte is kept for the NUL, so a 500-byte text keeps 399 bytes.
    const size_t n = std::min<size_t>(length, kVLCacheBytes - 1);
    std::memcpy(entry, text, n);
    entry[n] = 0;
}

void VLLogic::ShiftCache(int64_t shift)
{
    const int n = static_cast<int>(shift < 0 ? -shift : shift);
    // A shift of a whole page or more moves nothing.
    if (n == 0 || n >= rowsPerPage_)
        return;
    char* base = cache_.get();
    const size_t keep = static_cast<size_t>(rowsPerPage_ - n) * kVLCacheBytes;
    // The ranges overlap, hence memmove. With 20 rows and a shift of 3, entries 3..19 move to
    // 0..16, and entries 17..19 keep their old text.
    if (shift > 0)
        std::memmove(base, base + static_cast<size_t>(n) * kVLCacheBytes, keep);
    else
        std::memmove(base + static_cast<size_t>(n) * kVLCacheBytes, base, keep);
}

// --- The scroll bars ----------------------------------------------------------------

uint32_t VLLogic::ThumbRow() const
{
    // thumbPos_ counts scroll steps. A position at or past the last step maps to the last row, so
    // rounding by the scale cannot stop short of it. For rows 1..100000 the scale is 4 and the end
    // is 24999, and position 100 is row 401.
    const uint32_t end = (last_ - first_) / scrollScale_;
    return thumbPos_ >= end ? last_ : first_ + thumbPos_ * scrollScale_;
}

bool VLLogic::SetHorizontalPosition(int pos)
{
    // Seven positions; HorizontalOffset multiplies them by 300 pixels with columns or 70 without.
    pos = std::clamp(pos, 0, 6);
    if (pos == horizontalPos_)
        return false;
    horizontalPos_ = pos;
    return true;
}

// --- Columns ----------------------------------------------------------------------

void VLLogic::AddColumn(const char* caption, uint16_t widthChars, uint16_t* rememberedWidth, bool rightAligned)
{
    // Columns beyond the 47th are ignored.
    if (columnCount_ >= kVLMaxColumns)
        return;
    VL_Column& c = columns_[columnCount_++];
    c.caption.Assign(caption != nullptr ? caption : "");
    c.width = widthChars;
    c.rememberedWidth = rememberedWidth;
    c.rightAligned = rightAligned ? 1 : 0;
    // The new width is still in characters, so the next ComputeColumnWidths must run again.
    widthsComputed_ = false;
}

void VLLogic::ClearColumns()
{
    for (auto& c : columns_)
        c = VL_Column();
    columnCount_ = 0;
    widthsComputed_ = false;
}

void VLLogic::ComputeColumnWidths(int widthX, int widthI)
{
    // Widths are converted from characters to pixels in place, so a second pass would take pixels
    // for characters; the flag prevents it.
    if (widthsComputed_)
        return;
    const int w = widthX;
    const int d = std::max(w - widthI, 0);
    for (int i = 0; i < columnCount_; ++i) {
        VL_Column& c = columns_[i];
        const int n = c.width;
        int charWidth = w;
        // In fonts at least 7 pixels wide, short columns get one pixel more per character and long
        // ones up to 3 fewer. When X and i differ by at most 1, only columns of 2 characters or
        // fewer widen. With X 8, i 3 and 30 characters, the width is 30 * 6 + 8 = 188.
        if (w >= 7) {
            if (d <= 1)
                charWidth = n <= 2 ? w + 1 : w;
            else if (n <= 2)
                charWidth = w + 1;
            else if (n >= 50)
                charWidth = w - 3;
            else if (n >= 30)
                charWidth = w - 2;
            else if (n >= 10)
                charWidth = w - 1;
        }
        int px = n * charWidth + 8;
        // A nonzero remembered width replaces the computed one.
        if (c.rememberedWidth != nullptr && *c.rememberedWidth != 0)
            px = *c.rememberedWidth;
        c.width = static_cast<uint16_t>(std::clamp(px, 0, 65535));
    }
    widthsComputed_ = true;
}

void VLLogic::DragColumn(int column, int width, bool done)
{
    if (column < 0 || column >= columnCount_)
        return;
    columns_[column].width = static_cast<uint16_t>(width);
    if (!done)
        return;
    // On release every column that has a slot gets its current width written, not only the dragged
    // one.
    for (int i = 0; i < columnCount_; ++i)
        if (columns_[i].rememberedWidth != nullptr)
            *columns_[i].rememberedWidth = columns_[i].width;
}

// --- Keys ------------------------------------------------------------------------------

int VLLogic::SetKey(int32_t key, const char* caption, const char* tooltip, uint32_t markerOffset, uint16_t markerTable)
{
    // Answers the new slot for an added key and -1 otherwise (redefined, removed, or table full).
    // A known key with a non-empty caption is redefined, and its tooltip is cleared when none is
    // given. A null or empty caption removes it.
    int slot = -1;
    for (int i = 0; i < keyCount_; ++i)
        if (keys_[i].code == key) {
            slot = i;
            break;
        }
    if (slot < 0) {
        if (keyCount_ >= kVLMaxKeys)
            return -1;
        VL_Key& k = keys_[keyCount_];
        k.code = key;
        k.caption.Assign(caption != nullptr ? caption : "");
        if (tooltip != nullptr)
            k.tooltip.Assign(tooltip);
        k.markerOffset = markerOffset;
        k.markerTable = markerTable;
        k.markerState = 0;
        return keyCount_++;
    }
    if (caption != nullptr && caption[0] != 0) {
        VL_Key& k = keys_[slot];
        k.caption.Assign(caption);
        if (tooltip != nullptr)
            k.tooltip.Assign(tooltip);
        else
            k.tooltip.Clear();
        k.markerOffset = markerOffset;
        k.markerTable = markerTable;
        return -1;
    }
    // Later keys move down one slot, and the freed last slot is reset.
    for (int i = slot; i + 1 < keyCount_; ++i)
        keys_[i] = keys_[i + 1];
    --keyCount_;
    keys_[keyCount_] = VL_Key();
    return -1;
}

}  // namespace dialogs
