// The print server's document: the string pool, pages, lines and cells, the
// table layout and the page break with its repeated table head.
#include "printing/server/druckserver.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/language/language.h"
#include "base/messages/message.h"
#include "base/strings/cstr.h"
#include "printing/server/callcodes_server.h"

EtikettDruckDaten* g_EtikettDruckDaten = nullptr;

namespace printing {

// The settings live in a function-local static, built on first use and shared by every server in
// the process; ResetServerEinstellungen assigns a default-constructed value over it, so all fields
// go back to zero or empty together.
PrintServerSettings& ServerEinstellungen()
{
    static PrintServerSettings settings;
    return settings;
}

void ResetServerEinstellungen() { ServerEinstellungen() = PrintServerSettings(); }

}  // namespace printing

MU_CDruckServer::MU_CDruckServer() = default;

// The destructor releases the pages, their lines and page data, the decoded pictures and every
// pool block through ClearDocument.
MU_CDruckServer::~MU_CDruckServer() { ClearDocument(); }

void MU_CDruckServer::BuildDocument(uint16_t) {}

void MU_CDruckServer::DrawForm(uint16_t, MU_FormSpeicher*) { DrawTestPage(); }

// ------------------------------------------------------------------ pool

uint32_t MU_CDruckServer::GetStringNr(std::string_view text)
{
    // An empty text is never stored; number 0 always reads back as an empty view in GetString.
    if (text.empty())
        return 0;
    size_t length = text.size();
    // A text longer than a block holds is cut to what a fresh block takes.
    if (length > printing::kMaxPoolText) {
        length = printing::kMaxPoolText;
        ++poolCut_;
    }
    // A text needs length + 1 bytes for its terminating zero, so it fits only while poolFree_ +
    // length stays below the block size; the first block is also opened here, since poolFree_
    // starts at 1 with no block.
    if (poolBlocks_ == 0 || poolFree_ + length >= printing::kPoolBlockSize) {
        if (poolBlocks_ >= printing::kPoolBlocks) {
            // The document cannot hold more text: the first text that is lost
            // is reported with the page it belongs to, so that a short
            // print-out is never taken for a whole one.
            if (poolLost_++ == 0) {
                CStr1000 message;
                const std::string page = std::to_string(currentPage_ ? currentPage_->pageNumber : 1);
                LoadTextSubst(message, printing::kPoolFullText, page.c_str());
                ShowErrorBoxPlain(message.GetText(), CallCodeRec(0));
            }
            return 0;
        }
        PtrRec& rec = pool_[poolBlocks_];
        // A failed block is reported by the memory manager; the text prints empty.
        if (!MemAlloc(&rec, printing::kPoolBlockSize, 0,
                      CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(printing::kCC_ServerPoolBlock)),
                      "MU_Druck-GetStringNr", nullptr))
            return 0;
        // The first block starts at byte 2, so the very first text gets number 1 and no stored
        // text ever gets number 0.
        poolFree_ = poolBlocks_ == 0 ? 2 : 0;
        ++poolBlocks_;
    }
    uint8_t* block = pool_[poolBlocks_ - 1].data;
    std::memcpy(block + poolFree_, text.data(), length);
    block[poolFree_ + length] = 0;
    // The number holds half the start offset in bits 0..12 and the block in bits 13..21. For
    // example, block 3 at offset 100 gives 50 | (3 << 13) = 24626. 8191 and 511 are the largest
    // values, so every number fits CellRec::kStringMask.
    const uint32_t number = (static_cast<uint32_t>(poolFree_) >> 1) | (static_cast<uint32_t>(poolBlocks_ - 1) << 13);
    poolFree_ = static_cast<uint16_t>(poolFree_ + length + 1);
    return number;
}

namespace {

// Follows the pool's free position through texts not yet stored, as
// GetStringNr would store them.
struct PoolCursor {
    // blocks and free mirror poolBlocks_ and poolFree_; the cursor works on copies, so the pool
    // itself never changes.
    uint32_t blocks, free;

    bool Take(size_t length, size_t count = 1)
    {
        length = std::min<size_t>(length, printing::kMaxPoolText);
        if (length == 0)
            return true;
        while (count > 0) {
            if (blocks == 0 || free + length >= printing::kPoolBlockSize) {
                if (blocks >= printing::kPoolBlocks)
                    return false;
                free = blocks == 0 ? 2 : 0;
                ++blocks;
            }
            // Rather than looping text by text, as many texts of this length as the block still
            // holds are taken at once. For example, free 2 and length 9 give (16384 - 2) / 10 =
            // 1638 texts. The block test above guarantees at least one fits, so the loop always
            // progresses.
            const size_t fit = std::min<size_t>(count, (printing::kPoolBlockSize - free) / (length + 1));
            free += static_cast<uint32_t>(fit * (length + 1));
            count -= fit;
        }
        return true;
    }
};

}  // namespace

bool MU_CDruckServer::PoolTakes(std::initializer_list<size_t> lengths) const
{
    PoolCursor cursor{poolBlocks_, poolFree_};
    for (size_t length : lengths)
        if (!cursor.Take(length))
            return false;
    return true;
}

bool MU_CDruckServer::PoolTakesRun(size_t count, size_t length, size_t last) const
{
    PoolCursor cursor{poolBlocks_, poolFree_};
    return cursor.Take(length, count) && cursor.Take(last);
}

std::string_view MU_CDruckServer::GetString(uint32_t number) const
{
    if (number == 0 || number > CellRec::kStringMask)
        return {};
    const uint32_t block = number >> 13;
    if (block >= poolBlocks_)
        return {};
    const uint8_t* data = pool_[block].data;
    if (!data)
        return {};
    // An odd start offset was halved down, so pos may land on the zero ending the previous text;
    // the check below steps past that zero to the real start.
    uint32_t pos = (number & 0x1FFFu) * 2;
    // Only the last block ends at poolFree_; earlier blocks are bounded by their full size, and
    // strnlen never reads past that end.
    const uint32_t end = block + 1 == poolBlocks_ ? poolFree_ : printing::kPoolBlockSize;
    if (pos >= end)
        return {};
    if (data[pos] == 0)
        ++pos;
    if (pos >= end)
        return {};
    const char* text = reinterpret_cast<const char*>(data + pos);
    return {text, strnlen(text, end - pos)};
}

// ------------------------------------------------------------------ metrics

void MU_CDruckServer::ComputeMetrics(int32_t H, int32_t W, bool landscape)
{
    const auto& s = printing::ServerEinstellungen();
    H_ = H;
    W_ = W;
    // The three entries of pageTop_, bottom_, left_ and right_ are each derived from the portrait
    // or the landscape settings; only index 1 of pageTop_ and bottom_ is used by NewLine and the
    // page break.
    if (!landscape) {
        pageTop_[0] = H - s.TP1;
        pageTop_[1] = H - s.TP2;
        pageTop_[2] = H;
        bottom_[0] = -s.HO;
        bottom_[1] = -s.BP2;
        bottom_[2] = -s.BP3;
        left_[0] = s.SP1 + s.XP1 + 130;
        left_[1] = s.SP2 + s.XP2 + 130;
        left_[2] = s.SP3 + 130;
        right_[0] = W - 1 + s.SP2;
        right_[1] = W - 1 + s.SP1;
        right_[2] = W - 1 + s.SP3;
    } else {
        pageTop_[0] = H;
        pageTop_[1] = H - s.TL;
        pageTop_[2] = H;
        bottom_[0] = bottom_[1] = bottom_[2] = -s.BL;
        left_[0] = s.SL + s.XL + 30;
        left_[1] = left_[2] = s.SL + 30;
        right_[0] = right_[1] = right_[2] = W - 1 + s.SL - 10;
    }
    addressX_ = s.AW ? s.AX + 1190 : s.AX + 180;
    addressY_ = H - s.AY - 400;
}

void MU_CDruckServer::SetPositions()
{
    // Each position is its page top less a top offset; pos_[0] pairs with topOffset_[1] and also
    // subtracts HO, while pos_[1] pairs with topOffset_[0].
    pos_[0] = pageTop_[0] - topOffset_[1] - printing::ServerEinstellungen().HO;
    pos_[1] = pageTop_[1] - topOffset_[0];
    pos_[2] = pageTop_[2] - topOffset_[2];
}

// ------------------------------------------------------------------ document

PageRec* MU_CDruckServer::NewPage(const char* title)
{
    auto* page = new (std::nothrow) PageRec;
    if (!page)
        return nullptr;
    // A new page goes after the current page, or at the end of the list when none is current. Its
    // pageNumber is the running counter, not its place in the list.
    if (firstPage_) {
        PageRec* after = currentPage_;
        if (!after)
            for (after = firstPage_; after->next; after = after->next) {
            }
        page->next = after->next;
        after->next = page;
        ++pageCounter_;
    } else {
        firstPage_ = page;
        pageCounter_ = 1;
        // The first page of a document restarts the counter and the widest line count used by
        // EnsureCells.
        maxCells_ = 0;
    }
    currentPage_ = page;
    ++pagesCreated_;
    page->pageNumber = pageCounter_;
    SetPositions();
    if (title && *title) {
        // A title takes two line heights off the running position; the stored title keeps at most
        // 200 characters.
        pos_[1] -= 2 * lineHeight_;
        page->title.assign(title, strnlen(title, 200));
    }
    return page;
}

bool MU_CDruckServer::EnsureCells(LineRec* line, unsigned n)
{
    n = std::min(n, 255u);
    // Every line gets at least as many cells as the widest line seen so far, capped at 255. Cells
    // beyond the old capacity are default-constructed and only the old ones are copied.
    const unsigned want = std::max<unsigned>(n, maxCells_);
    if (n > maxCells_)
        maxCells_ = static_cast<uint16_t>(n);
    if (want <= line->capacity)
        return true;
    auto* cells = new (std::nothrow) CellRec[want];
    if (!cells)
        return false;
    for (unsigned i = 0; i < line->capacity; ++i)
        cells[i] = line->cells[i];
    delete[] line->cells;
    line->cells = cells;
    line->capacity = static_cast<uint8_t>(want);
    return true;
}

void MU_CDruckServer::WriteTextFile(std::string_view bytes)
{
    uint32_t written = 0;
    platform::WriteFile(textFile_.handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    textFile_.lastWritten = static_cast<int32_t>(written);
}

int32_t MU_CDruckServer::NewLine(bool noCells)
{
    // In text-file mode, an unfinished text line is ended first, so a new document line always
    // starts on a new file line.
    if (textFile_.Open() && !lineStart_) {
        WriteTextFile("\r\n");
        lineStart_ = 1;
    }
    if (!firstPage_)
        NewPage(nullptr);
    if (!firstPage_ || !currentPage_)
        return 0;
    // The template is taken before any page break, so a line opened on a fresh page still inherits
    // the layout of the previous page's last line.
    LineRec* templ = currentPage_->lastLine;
    // A last line that has no text yet is reused instead of adding another; repeated calls without
    // PutText return the same line. A zero height is reported as 1, because 0 means failure to
    // callers.
    if (templ && templ->nextCell == 0)
        return templ->height ? templ->height : 1;
    // holdPage_ keeps a closing rule on the page being ended, which stops the page break from
    // breaking again here.
    if (!holdPage_ && pos_[1] - lineHeight_ < bottom_[1]) {
        if (!NewPage(nullptr))
            return 0;
    }
    auto* line = new (std::nothrow) LineRec;
    if (!line)
        return 0;
    PageRec* page = currentPage_;
    if (page->lastLine)
        page->lastLine->next = line;
    else
        page->firstLine = line;
    page->lastLine = line;
    line->top = pos_[1];
    line->baseline = line->top - 5;
    line->height = lineHeight_;
    line->templ = templ;
    pos_[1] -= line->height;
    const int32_t result = line->height ? line->height : 1;
    if (noCells)
        return result;
    // The first line of a page that has no template takes the last line of the page before it in
    // the list; with neither, it only gets defaultCells_ empty cells.
    if (!templ) {
        PageRec* prev = nullptr;
        for (PageRec* p = firstPage_; p && p != page; p = p->next)
            prev = p;
        templ = prev ? prev->lastLine : nullptr;
        line->templ = templ;
        if (!templ) {
            EnsureCells(line, defaultCells_);
            return result;
        }
    }
    if (!EnsureCells(line, templ->cellCount))
        return result;
    for (unsigned i = 0; i < templ->cellCount; ++i) {
        CellRec& c = line->cells[i];
        c = CellRec();
        c.x = templ->cells[i].x;
        c.width = templ->cells[i].width;
        // Only position, width and the layout bits (font kind, alignment, border, open) are
        // inherited; texts, fixed widths and percents start cleared.
        c.bits = templ->cells[i].bits & CellRec::kLayoutMask;
    }
    line->cellCount = templ->cellCount;
    line->body = templ->body;
    return result;
}

void MU_CDruckServer::BeginRow(uint8_t body)
{
    if (!NewLine(true))
        return;
    LineRec* line = CurrentLine();
    line->cellCount = 0;
    line->nextCell = 0;
    line->body = body;
    // defaultCells_ drops to 1 so the row's cell count comes only from the AddColumn calls that
    // follow.
    defaultCells_ = 1;
}

void MU_CDruckServer::LayoutCells(LineRec* line)
{
    const int left = static_cast<int16_t>(left_[0]);
    // A double border (2) leaves 9 units at the right edge.
    const int right = right_[1] - (line->cellCount && line->cells[0].Border() == 2 ? 9 : 0);
    int fixed = 0, percents = 0;
    for (unsigned i = 0; i < line->cellCount; ++i) {
        fixed += line->cells[i].fixedWidth;
        percents += line->cells[i].percent & 0x7F;
    }
    // The free width is what remains of left..right after the fixed widths, never negative;
    // AddColumn answers it.
    lastFree_ = std::max(0, right - left - fixed);
    const int64_t free = lastFree_;
    int run = left;
    int64_t given = 0;
    for (unsigned i = 0; i < line->cellCount; ++i) {
        CellRec& c = line->cells[i];
        c.x = static_cast<int16_t>(run);
        int64_t share = 0;
        if (percents) {
            share = free * (c.percent & 0x7F) / 100;
            if (i + 1 == line->cellCount)
                share = free * percents / 100 - given;
            given += share;
        }
        int64_t width = share + c.fixedWidth;
        // A cell that would pass the right edge is narrowed to it; later cells then get width 0.
        if (run + width > right)
            width = std::max(0, right - run);
        c.width = static_cast<int16_t>(width);
        run += static_cast<int>(width);
    }
}

int32_t MU_CDruckServer::AddColumn(uint8_t percent, uint8_t align)
{
    LineRec* line = CurrentLine();
    if (!line || line->cellCount >= 255)
        return 0;
    if (!EnsureCells(line, line->cellCount + 1u))
        return 0;
    CellRec& c = line->cells[line->cellCount];
    c = CellRec();
    c.percent = percent & 0x7F;
    c.SetAlign(align);
    ++line->cellCount;
    if (line->capacity > defaultCells_)
        defaultCells_ = line->capacity;
    LayoutCells(line);
    return lastFree_;
}

void MU_CDruckServer::PutText(std::string_view text)
{
    LineRec* line = CurrentLine();
    if (textFile_.Open()) {
        // In text-file mode the texts of a row are only counted: after the last cell a new file
        // line begins. Control characters become blanks and every text ends with a TAB.
        if (line && line->nextCell >= line->cellCount) {
            if (!lineStart_) {
                WriteTextFile("\r\n");
                lineStart_ = 1;
            }
            line->nextCell = 0;
        }
        std::string out(text);
        for (char& ch : out)
            if (static_cast<unsigned char>(ch) < 32)
                ch = ' ';
        out += '\t';
        WriteTextFile(out);
        lineStart_ = 0;
        if (line)
            ++line->nextCell;
        return;
    }
    if (!currentPage_ || !currentPage_->firstLine) {
        if (!NewLine(false))
            return;
        line = CurrentLine();
    }
    if (!line || line->cellCount == 0)
        return;
    if (line->nextCell >= line->cellCount) {
        NewLine(false);
        line = CurrentLine();
    } else if (line->RuleKind() != 0) {
        line->nextCell = 1;
        NewLine(false);
        line = CurrentLine();
    }
    if (!line || line->nextCell >= line->cellCount)
        return;
    CellRec& c = line->cells[line->nextCell];
    // A text the pool cannot take stores number 0 and prints empty; bit 7 of percent, the
    // control-character flag, is cleared for the new text.
    c.SetString(GetStringNr(text));
    c.SetFontKind(0);
    c.percent &= 0x7F;
    // For alignments 4 and up, the text is measured word-wrapped in font 11. A taller result
    // lowers the running position and grows the line. For example, baseline 1000 and a measured
    // bottom of 880 give height 1000 - 880 + 7 = 127, with pos_[1] at 876.
    if (!text.empty() && c.Align() >= 4 && pDC_) {
        const int inset = c.Border() == 1 ? 10 : c.Border() == 2 ? 20 : 0;
        ui::Bounds r{c.x + inset, line->baseline, c.x + c.width - 4, line->baseline - lineHeight_};
        const ui::Font before = pDC_->Font();
        pDC_->SelectFont(fonts_[11]);
        pDC_->DrawText(text, r, ui::kDtWordBreak | ui::kDtExpandTabs | ui::kDtCalcRect);
        pDC_->SelectFont(before);
        if (r.bottom < pos_[1]) {
            pos_[1] = r.bottom - 4;
            line->height = line->baseline - r.bottom + 7;
        }
    }
    ++line->nextCell;
}

void MU_CDruckServer::PutTwoEmptyTexts()
{
    PutText({});
    PutText({});
}

void MU_CDruckServer::AddRuleLine(uint8_t kind, int32_t height)
{
    if (!NewLine(false))
        return;
    LineRec* line = CurrentLine();
    line->kind = kind;
    line->height = height;
    // The rule's own height replaces the line height that NewLine subtracted.
    pos_[1] = line->top - height;
    // With every cell marked used, the next PutText opens a new line instead of writing into the
    // rule.
    line->nextCell = line->cellCount;
}

void MU_CDruckServer::AddRule(int kind, int modifier)
{
    uint8_t k = 1;
    // Kinds 0, 1 and 2 give rules 1, 2 and 7 at 1/2, 3/4 and 7/24 of the line height. With the
    // default 45 these are 22, 33 and 13 units.
    int32_t h = lineHeight_ / 2;
    if (kind == 1) {
        k = 2;
        h = lineHeight_ * 3 / 4;
    } else if (kind == 2) {
        k = 7;
        h = lineHeight_ * 7 / 24;
    }
    if (modifier == 1)
        k |= 0x80;
    else if (modifier == 2)
        k |= 0x40;
    AddRuleLine(k, h);
}

void MU_CDruckServer::AddTopRule(bool twice)
{
    if (!NewLine(false))
        return;
    LineRec* line = CurrentLine();
    line->kind = twice ? 4 : 3;
    line->nextCell = line->cellCount;
}

void MU_CDruckServer::AddBottomRule(bool twice)
{
    if (!NewLine(false))
        return;
    LineRec* line = CurrentLine();
    line->kind = twice ? 6 : 5;
    line->nextCell = line->cellCount;
}

// The rule a table's first line asks for, at the table's top or bottom edge:
// kinds 1, 2 and 7 their own rules, 3 and 5 a single, 4 and 6 a double edge.
// False, and nothing added, for a kind without a rule.
bool MU_CDruckServer::AddTableRule(const LineRec& first, bool top)
{
    // Only modifier bit 7 of the first line is passed on; bit 6 is not.
    const int mod = (first.kind & 0x80) ? 1 : 0;
    switch (first.RuleKind()) {
        case 1:
            AddRule(0, mod);
            return true;
        case 2:
            AddRule(1, mod);
            return true;
        case 7:
            AddRule(2, mod);
            return true;
        case 3:
        case 5:
        case 4:
        case 6: {
            const bool twice = first.RuleKind() == 4 || first.RuleKind() == 6;
            if (top)
                AddTopRule(twice);
            else
                AddBottomRule(twice);
            return true;
        }
        default:
            return false;
    }
}

bool MU_CDruckServer::PageBreakIfNeeded()
{
    if (textFile_.Open() || !currentPage_)
        return false;
    // A break happens only when more than 400 units of the page are used and less than one line
    // height remains above the bottom; a page that holds little never breaks.
    if (!(pos_[1] < pageTop_[1] - topOffset_[0] - 400) || !(pos_[1] < bottom_[1] + lineHeight_))
        return false;
    PageRec* old = currentPage_;
    LineRec* current = old->lastLine;
    // A table whose last row has a bordered first cell is closed on the old page. The rule follows
    // its first line's kind, or else a single or double edge matching the border.
    if (current && current->cellCount && current->cells[0].Border() && old->firstLine) {
        // The closing rule stays on this page: it is what ends the table here.
        holdPage_ = true;
        if (!AddTableRule(*old->firstLine, false))
            AddBottomRule(current->cells[0].Border() == 2);
        holdPage_ = false;
    }
    // The new page gets an empty title, so no title space is taken and the copied head lines keep
    // their old top positions.
    if (!NewPage(""))
        return false;
    // Nothing is repeated when the old page has no lines or ends on a head line. A table that
    // starts with a body line gets only its opening rule, or an empty line.
    if (!old->firstLine || (old->lastLine && old->lastLine->body == 0))
        return true;
    const LineRec* first = old->firstLine;
    if (first->body) {
        if (!AddTableRule(*first, true))
            NewLine(false);
        return true;
    }
    PageRec* page = currentPage_;
    LineRec* prevCopy = nullptr;
    // The head lines are copied up to and including the first body line; each copy's template is
    // the copy before it, and the running position follows the copied lines.
    for (const LineRec* l = old->firstLine; l; l = l->next) {
        auto* copy = new (std::nothrow) LineRec;
        if (!copy)
            break;
        if (!EnsureCells(copy, l->cellCount)) {
            delete copy;
            break;
        }
        for (unsigned i = 0; i < l->cellCount; ++i)
            copy->cells[i] = l->cells[i];
        copy->cellCount = l->cellCount;
        copy->nextCell = l->nextCell;
        copy->body = l->body;
        copy->kind = l->kind;
        copy->height = l->height;
        copy->top = l->top;
        copy->baseline = l->baseline;
        copy->templ = prevCopy;
        if (page->lastLine)
            page->lastLine->next = copy;
        else
            page->firstLine = copy;
        page->lastLine = copy;
        prevCopy = copy;
        pos_[1] = l->top - l->height;
        if (l->body) {
            // The copied body line gets nextCell 0, so NewLine reuses it and the next texts refill
            // it from its first cell, replacing the copied texts.
            copy->nextCell = 0;
            break;
        }
    }
    return true;
}

void MU_CDruckServer::SelectPage(int number)
{
    PageRec* page = firstPage_;
    // Pages count from 1; a number below 1 or past the last page leaves no current page.
    for (int i = 1; i < number && page; ++i)
        page = page->next;
    if (number < 1)
        page = nullptr;
    currentPage_ = page;
    if (page)
        page->pageCount = static_cast<int16_t>(PageCount());
}

int MU_CDruckServer::PageCount() const
{
    int n = 0;
    for (const PageRec* p = firstPage_; p; p = p->next)
        ++n;
    return n;
}

void MU_CDruckServer::FreeLines(PageRec* page)
{
    for (LineRec* l = page->firstLine; l;) {
        LineRec* next = l->next;
        delete[] l->cells;
        delete l;
        l = next;
    }
    page->firstLine = page->lastLine = nullptr;
}

void MU_CDruckServer::ClearDocument()
{
    for (PageRec* p = firstPage_; p;) {
        PageRec* next = p->next;
        // Pages marked sharedLines keep their lines here; the page data is deleted through its
        // virtual destructor.
        if (!p->sharedLines)
            FreeLines(p);
        delete p->data;
        delete p;
        p = next;
    }
    firstPage_ = currentPage_ = nullptr;
    DropPictures();
    pagesCreated_ = 0;
    maxCells_ = 0;
    for (int b = poolBlocks_ - 1; b >= 0; --b)
        MemFree(&pool_[b], CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(printing::kCC_ServerPoolFree)));
    poolBlocks_ = 0;
    // With no blocks, poolFree_ is back at its starting value, and the next GetStringNr opens
    // block 0 at offset 2.
    poolFree_ = 1;
    poolLost_ = 0;
    barcodeCut_ = 0;
}
