/*
 * Turns RTF bytes into a Document in one forward pass. ReadRtf skips leading blanks and hands
 * anything that does not start with "{\rtf" to the plain-text reader; otherwise a Reader walks the
 * bytes. Read sends braces to OpenGroup and CloseGroup, which save and restore a GroupState on a
 * stack. It sends backslashes to ControlWord, which looks the name up in the sorted kWords table
 * and passes it to Apply, and all other bytes to TextBytes. Characters collect in pending_ and
 * become a run of cur_ at the next format change, group boundary or paragraph end; EndParagraph
 * moves cur_ into doc_. Font and color table destinations fill fonts_, fontCodePages_ and colors_,
 * which \f and \cf later look up, and every size bound marks the result damaged instead of
 * failing.
 */
#include "ui/richtext/rtf_reader.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "platform/text/cp1252.h"
#include "ui/richtext/code_pages.h"
#include "ui/richtext/plain_text.h"

namespace ui::richtext {

namespace {

// Where the text of a group goes.
enum class Dest : uint8_t { kText, kSkip, kFontTable, kColorTable };

// What a control word means to this reader. Several names share one meaning: every underline style
// is kUnderline, \qd and \qj both justify, \li and \lin are both the left indent.
enum class Word : uint8_t {
    kSkipDest,  // a destination without text of the document
    kFontTable,
    kColorTable,
    kPlain,
    kBold,
    kItalic,
    kUnderline,
    kUnderlineNone,
    kStrike,
    kStrikeDouble,
    kFont,
    kFontSize,
    kColor,
    kDefaultFont,
    kPard,
    kAlignLeft,
    kAlignCenter,
    kAlignRight,
    kAlignJustify,
    kLeftIndent,
    kRightIndent,
    kFirstIndent,
    kSpaceBefore,
    kSpaceAfter,
    kLineSpacing,
    kLineMultiple,
    kTabPosition,
    kTabCenter,
    kTabRight,
    kTabDecimal,
    kTabBar,
    kPageBreakBefore,
    kPar,
    kLine,
    kTab,
    kPage,
    kCell,
    kChar,  // a named character
    kUnicode,
    kUnicodeSkip,
    kRed,
    kGreen,
    kBlue,
    kBin,
    kSuper,
    kSub,
    kNoSuperSub,
    kUp,
    kDown,
    kRowDefaults,
    kCellEdge,
    kInTable,
    kRow,
    kNestedCell,
    kNestedRow,
    kAnsi,
    kAnsiCodePage,
    kMac,
    kPc,
    kPca,
    kCharset,
    kFontCodePage,
    kFootnote,
    kFootnoteNumber,
};

// One control word name, its meaning, and for kChar the character that the word stands for.
struct Entry {
    std::string_view name;
    Word word;
    char16_t ch = 0;
};

// Sorted by name (checked once on first use).
constexpr Entry kWords[] = {
    {"aftncn", Word::kSkipDest},
    {"aftnsep", Word::kSkipDest},
    {"aftnsepc", Word::kSkipDest},
    {"annotation", Word::kSkipDest},
    {"ansi", Word::kAnsi},
    {"ansicpg", Word::kAnsiCodePage},
    {"atnauthor", Word::kSkipDest},
    {"atnid", Word::kSkipDest},
    {"atntime", Word::kSkipDest},
    {"author", Word::kSkipDest},
    {"b", Word::kBold},
    {"bin", Word::kBin},
    {"bkmkend", Word::kSkipDest},
    {"bkmkstart", Word::kSkipDest},
    {"blue", Word::kBlue},
    {"bullet", Word::kChar, u'\x2022'},
    {"buptim", Word::kSkipDest},
    {"cell", Word::kCell},
    {"cellx", Word::kCellEdge},
    {"cf", Word::kColor},
    {"chftn", Word::kFootnoteNumber},
    {"colorschememapping", Word::kSkipDest},
    {"colortbl", Word::kColorTable},
    {"comment", Word::kSkipDest},
    {"company", Word::kSkipDest},
    {"cpg", Word::kFontCodePage},
    {"creatim", Word::kSkipDest},
    {"datafield", Word::kSkipDest},
    {"datastore", Word::kSkipDest},
    {"deff", Word::kDefaultFont},
    {"dn", Word::kDown},
    {"doccomm", Word::kSkipDest},
    {"docvar", Word::kSkipDest},
    {"emdash", Word::kChar, u'\x2014'},
    {"emspace", Word::kChar, u'\x2003'},
    {"endash", Word::kChar, u'\x2013'},
    {"enspace", Word::kChar, u'\x2002'},
    {"f", Word::kFont},
    {"fcharset", Word::kCharset},
    {"fi", Word::kFirstIndent},
    {"filetbl", Word::kSkipDest},
    {"fldinst", Word::kSkipDest},
    {"fonttbl", Word::kFontTable},
    {"footer", Word::kSkipDest},
    {"footerf", Word::kSkipDest},
    {"footerl", Word::kSkipDest},
    {"footerr", Word::kSkipDest},
    {"footnote", Word::kFootnote},
    {"fs", Word::kFontSize},
    {"ftncn", Word::kSkipDest},
    {"ftnsep", Word::kSkipDest},
    {"ftnsepc", Word::kSkipDest},
    {"generator", Word::kSkipDest},
    {"green", Word::kGreen},
    {"header", Word::kSkipDest},
    {"headerf", Word::kSkipDest},
    {"headerl", Word::kSkipDest},
    {"headerr", Word::kSkipDest},
    {"i", Word::kItalic},
    {"info", Word::kSkipDest},
    {"intbl", Word::kInTable},
    {"keywords", Word::kSkipDest},
    {"latentstyles", Word::kSkipDest},
    {"ldblquote", Word::kChar, u'\x201C'},
    {"li", Word::kLeftIndent},
    {"lin", Word::kLeftIndent},
    {"line", Word::kLine},
    {"listoverridetable", Word::kSkipDest},
    {"listtable", Word::kSkipDest},
    {"lquote", Word::kChar, u'\x2018'},
    {"mac", Word::kMac},
    {"manager", Word::kSkipDest},
    {"mmathPr", Word::kSkipDest},
    {"nestcell", Word::kNestedCell},
    {"nestrow", Word::kNestedRow},
    {"nonshppict", Word::kSkipDest},
    {"nosupersub", Word::kNoSuperSub},
    {"objdata", Word::kSkipDest},
    {"operator", Word::kSkipDest},
    {"page", Word::kPage},
    {"pagebb", Word::kPageBreakBefore},
    {"par", Word::kPar},
    {"pard", Word::kPard},
    {"pc", Word::kPc},
    {"pca", Word::kPca},
    {"pgdsctbl", Word::kSkipDest},
    {"pict", Word::kSkipDest},
    {"plain", Word::kPlain},
    {"pn", Word::kSkipDest},
    {"printim", Word::kSkipDest},
    {"private", Word::kSkipDest},
    {"qc", Word::kAlignCenter},
    {"qd", Word::kAlignJustify},
    {"qj", Word::kAlignJustify},
    {"ql", Word::kAlignLeft},
    {"qmspace", Word::kChar, u'\x2005'},
    {"qr", Word::kAlignRight},
    {"rdblquote", Word::kChar, u'\x201D'},
    {"red", Word::kRed},
    {"revtbl", Word::kSkipDest},
    {"revtim", Word::kSkipDest},
    {"ri", Word::kRightIndent},
    {"rin", Word::kRightIndent},
    {"row", Word::kRow},
    {"rquote", Word::kChar, u'\x2019'},
    {"rsidtbl", Word::kSkipDest},
    {"rxe", Word::kSkipDest},
    {"sa", Word::kSpaceAfter},
    {"sb", Word::kSpaceBefore},
    {"sect", Word::kPar},
    {"shp", Word::kSkipDest},
    {"sl", Word::kLineSpacing},
    {"slmult", Word::kLineMultiple},
    {"strike", Word::kStrike},
    {"striked", Word::kStrikeDouble},
    {"stylesheet", Word::kSkipDest},
    {"sub", Word::kSub},
    {"subject", Word::kSkipDest},
    {"super", Word::kSuper},
    {"tab", Word::kTab},
    {"tb", Word::kTabBar},
    {"tc", Word::kSkipDest},
    {"template", Word::kSkipDest},
    {"themedata", Word::kSkipDest},
    {"title", Word::kSkipDest},
    {"tqc", Word::kTabCenter},
    {"tqdec", Word::kTabDecimal},
    {"tqr", Word::kTabRight},
    {"trowd", Word::kRowDefaults},
    {"tx", Word::kTabPosition},
    {"txe", Word::kSkipDest},
    {"u", Word::kUnicode},
    {"uc", Word::kUnicodeSkip},
    {"ud", Word::kSkipDest},
    {"ul", Word::kUnderline},
    {"uld", Word::kUnderline},
    {"uldash", Word::kUnderline},
    {"uldashd", Word::kUnderline},
    {"uldashdd", Word::kUnderline},
    {"uldb", Word::kUnderline},
    {"ulhwave", Word::kUnderline},
    {"ulldash", Word::kUnderline},
    {"ulnone", Word::kUnderlineNone},
    {"ulth", Word::kUnderline},
    {"ulthd", Word::kUnderline},
    {"ulthdash", Word::kUnderline},
    {"ulthdashd", Word::kUnderline},
    {"ulthdashdd", Word::kUnderline},
    {"ulthldash", Word::kUnderline},
    {"ululdbwave", Word::kUnderline},
    {"ulw", Word::kUnderline},
    {"ulwave", Word::kUnderline},
    {"up", Word::kUp},
    {"userprops", Word::kSkipDest},
    {"wgrffmtfilter", Word::kSkipDest},
    {"xe", Word::kSkipDest},
    {"xmlnstbl", Word::kSkipDest},
};

const Entry* FindWord(std::string_view name)
{
    // The order check runs once, since this is a static local. If kWords were ever unsorted, every
    // lookup would answer null, and all control words would be ignored instead of being matched
    // wrongly.
    static const bool sorted = std::is_sorted(std::begin(kWords), std::end(kWords),
                                              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    if (!sorted)
        return nullptr;
    const Entry* it = std::lower_bound(std::begin(kWords), std::end(kWords), name,
                                       [](const Entry& e, std::string_view n) { return e.name < n; });
    return it != std::end(kWords) && it->name == name ? it : nullptr;
}

// ASCII letters only, which are what control word names are made of; digits end a name and start
// its parameter.
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Answers -1 for a byte that is not a hex digit, which ControlSymbol uses to reject a broken \'hh.
int HexValue(unsigned char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Clamp(40000, -31680, 31680) gives 31680, and Clamp(-5, 0, 16) gives 0.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

// Raised or lowered text stays within the largest font size.
constexpr int32_t kMaxOffset = 3276;

// Lengths in twips stay within +-22 inches.
int32_t Twips(int32_t v) { return Clamp(v, -31680, 31680); }

// The destinations whose text or entries this reader takes; any other one is
// skipped, marked with "\*" or not.
bool ReadDestination(Word w) { return w == Word::kFootnote || w == Word::kFontTable || w == Word::kColorTable; }

struct GroupState {
    CharFormat chr;
    ParaFormat para;
    int32_t uc = 1;
    Dest dest = Dest::kText;
    TabKind tabKind = TabKind::kLeft;
    bool fontSet = false;           // \f or \plain seen: else text has the default font
    bool inTable = false;           // \intbl: a paragraph end is a line break in a cell
    int32_t fontCodePage = 0;       // of the current font; 0: the document's
    std::vector<int32_t> rowCells;  // the cell edges of the rows from here on
};

class Reader {
public:
    // Holds a view of the caller's bytes, which must outlive Read.
    explicit Reader(std::string_view in) : in_(in) {}
    ReadResult Read();

private:
    void OpenGroup();
    void CloseGroup();
    void ControlWord();
    void ControlSymbol(unsigned char c);
    void Apply(const Entry& e, bool hasParam, int32_t param);
    void TextBytes();
    void Byte(unsigned char b);
    // A lead byte read last has no trail byte: it gives the character of a byte
    // the code page lacks.
    void LoneLead();
    void Char(char16_t c);
    void Flush();
    void EndParagraph(bool row = false);
    void EndNote();
    // A paragraph end where none can be: inside a table cell or a footnote.
    bool BreakOnly() const { return st_.inTable || inNote_; }
    void EndFontEntry();
    void EndColorEntry();
    bool Counted()
    {
        // A fallback character after \uN is skipped, whatever it is.
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        return false;
    }

    // The input and the read position. Every scan checks pos_ against in_.size() before reading.
    std::string_view in_;
    size_t pos_ = 0;
    // The saved states of the enclosing groups; its size is the current group depth, and it is 1
    // inside the outermost group.
    std::vector<GroupState> stack_;
    GroupState st_;
    // Once the depth bound is reached, each further '{' only counts here and each '}' only
    // uncounts. Until the count is back at 0, Char, ControlWord and ControlSymbol drop everything.
    size_t overflow_ = 0;  // open groups beyond the depth bound
    // All groups ever opened; passing kMaxGroups stops reading.
    size_t groups_ = 0;
    int32_t skip_ = 0;
    // "\*" was read last: the group is skipped unless the next control word is
    // a destination this reader reads; `starFrom_` is the destination before it.
    bool starred_ = false;
    Dest starFrom_ = Dest::kText;
    // Set by the closing brace of the outermost group or by the group limit; Read stops at once.
    bool ended_ = false;
    bool damaged_ = false;

    int32_t codePage_ = kDefaultCodePage;  // the document's
    bool lead_ = false;                    // a lead byte of a double-byte code page was read
    unsigned char leadByte_ = 0;           // that byte
    int32_t leadPage_ = 0;                 // and its code page
    // Font number to face name, from the font table.
    std::map<int32_t, std::string> fonts_;
    // Font number to code page, from \fcharset or \cpg; 0 means the document's code page.
    std::map<int32_t, int32_t> fontCodePages_;
    // The name of the font table entry being read; Char caps it at 256 bytes.
    std::string fontName_;
    int32_t fontNumber_ = 0;
    // From \deff. It stays -1 when absent, and then no lookup finds a font.
    int32_t defaultFont_ = -1;
    // The color table, indexed by \cf; it gets one entry per ';'.
    std::vector<int32_t> colors_;
    int32_t red_ = 0, green_ = 0, blue_ = 0;
    // At least one of \red, \green, \blue was seen in the entry being read.
    bool colorSet_ = false;

    Document doc_;
    Paragraph cur_;
    // A footnote is read into cur_ while the paragraph it belongs to waits.
    bool inNote_ = false;
    // The stack depth when \footnote was applied; a '}' at this depth closes the note group.
    size_t noteDepth_ = 0;
    // The character position in the outer paragraph where the note is anchored.
    size_t noteAt_ = 0;
    Paragraph outer_;
    // The number of notes ended, counting dropped ones; \chftn shows this plus one.
    int32_t notes_ = 0;
    // Text read but not yet appended to cur_; Flush turns it into one run with the group's current
    // format.
    std::u16string pending_;
    // Set by \page: the paragraph ended after it gets pageBreakBefore.
    bool pageNext_ = false;
};

// Reads until the outermost group closes or the bytes run out. Anything after the outermost
// closing brace is never looked at.
ReadResult Reader::Read()
{
    const size_t n = in_.size();
    while (pos_ < n && !ended_) {
        const unsigned char c = static_cast<unsigned char>(in_[pos_]);
        if (c == '{') {
            ++pos_;
            OpenGroup();
        } else if (c == '}') {
            ++pos_;
            CloseGroup();
        } else if (c == '\\') {
            ++pos_;
            ControlWord();
        } else {
            TextBytes();
        }
    }
    // A missing final brace still yields the text read so far. LoneLead and Flush come before
    // EndParagraph so that a dangling lead byte and pending text land in the last paragraph.
    if (!ended_) {
        // The input ended inside the document: keep what was read.
        damaged_ = true;
        LoneLead();
        Flush();
        EndParagraph();
    }
    ReadResult out;
    out.rtf = true;
    out.damaged = damaged_;
    out.document = std::move(doc_);
    Normalize(out.document);
    return out;
}

// Pending text is flushed first, so it keeps the format of the enclosing group before the new
// group changes anything.
void Reader::OpenGroup()
{
    LoneLead();
    Flush();
    // "\*" only marks a group when a control word follows it directly, and fallback skipping does
    // not cross into a group.
    starred_ = false;
    skip_ = 0;
    // Past the depth bound, no state is pushed. The matching '}' is consumed by the overflow
    // count, so the stack stays balanced.
    if (overflow_ > 0 || stack_.size() >= kMaxGroupDepth) {
        ++overflow_;
        damaged_ = true;
        return;
    }
    // Too many groups end the read: the current paragraph is kept, and Read's loop stops on
    // ended_.
    if (++groups_ > kMaxGroups) {
        damaged_ = true;
        ended_ = true;
        EndParagraph();
        return;
    }
    stack_.push_back(st_);
}

// The closing brace of a group. Pending text is flushed first, so it keeps the format of the group
// that is ending.
void Reader::CloseGroup()
{
    LoneLead();
    Flush();
    starred_ = false;
    skip_ = 0;
    if (overflow_ > 0) {
        --overflow_;
        return;
    }
    if (stack_.empty()) {
        damaged_ = true;
        return;
    }
    // A font entry whose group closes without a ';' is still recorded.
    if (st_.dest == Dest::kFontTable && !fontName_.empty())
        EndFontEntry();
    // The footnote ends before st_ is restored. For "{\rtf1 a{\footnote b}}", \footnote is applied
    // at depth 2, and the '}' at depth 2 closes it.
    if (inNote_ && stack_.size() == noteDepth_)
        EndNote();
    // The outermost group's state is never popped: its '}' ends the last paragraph and the read.
    if (stack_.size() == 1) {
        // The end of the document; anything after it is not read.
        EndParagraph();
        ended_ = true;
        return;
    }
    st_ = std::move(stack_.back());
    stack_.pop_back();
}

// Reads bytes up to the next brace or backslash. Only the text destination, outside an overflow,
// builds runs; the font and color tables read bytes as Windows-1252 characters through Char.
void Reader::TextBytes()
{
    const size_t n = in_.size();
    starred_ = false;
    const bool text = st_.dest == Dest::kText && overflow_ == 0;
    while (pos_ < n) {
        const unsigned char c = static_cast<unsigned char>(in_[pos_]);
        if (c == '{' || c == '}' || c == '\\')
            return;
        ++pos_;
        // Raw line ends are layout in the RTF source, not text; paragraph ends come from \par or
        // an escaped line end.
        if (c == '\r' || c == '\n')
            continue;
        if (Counted())
            continue;
        // With no lead byte waiting, printable ASCII goes straight into pending_ as itself. Bytes
        // from 0x80 up go through the code page, tab is kept, and other control bytes are dropped.
        if (text && !lead_) {
            if (c >= 0x20 && c < 0x80)
                pending_.push_back(char16_t(c));
            else if (c >= 0x80)
                Byte(c);
            else if (c == '\t')
                pending_.push_back(u'\t');
        } else if (text) {
            // After a lead byte, every byte goes through Byte, so that it can pair as a trail byte
            // even when it is ASCII.
            Byte(c);
        } else {
            Char(platform::Cp1252ToUnicode(c));
        }
    }
}

// A byte of text in the code page of the current font or of the document. A
// lead byte and its trail byte give one character, the replacement character
// when the pair stands for none.
void Reader::Byte(unsigned char b)
{
    // The font and color tables read single bytes as Windows-1252, whatever the code page.
    if (st_.dest != Dest::kText) {
        Char(platform::Cp1252ToUnicode(b));
        return;
    }
    // A valid trail byte completes the pair into one character. Any other byte turns the waiting
    // lead into kUnknownChar and is then read on its own.
    if (lead_) {
        if (IsTrailByte(leadPage_, b)) {
            lead_ = false;
            Char(DoubleByteCodePageChar(leadPage_, leadByte_, b));
            return;
        }
        // No trail byte: the byte is read on its own.
        LoneLead();
    }
    // The code page comes from the group's font when \f or \plain was seen in it, otherwise from
    // the \deff font. A 0 from either means \ansicpg or the \ansi, \mac, \pc, \pca default.
    int32_t cp = st_.fontCodePage;
    if (!st_.fontSet) {
        const auto f = fontCodePages_.find(defaultFont_);
        cp = f != fontCodePages_.end() ? f->second : 0;
    }
    if (cp == 0)
        cp = codePage_;
    // A lead byte yields nothing yet; its character comes with the next byte.
    if (IsLeadByte(cp, b)) {
        lead_ = true;
        leadByte_ = b;
        leadPage_ = cp;
        return;
    }
    if (b < 0x20 && b != '\t')
        return;
    // In a code page these helpers do not know, ASCII passes through unchanged and every higher
    // byte becomes kUnknownChar.
    Char(KnownCodePage(cp) ? CodePageChar(cp, b) : (b < 0x80 ? char16_t(b) : kUnknownChar));
}

// Called before anything that must not pair a lead byte with a later byte: a group boundary, a
// control word or symbol, a bad \'hh, or the end of input. The waiting lead becomes one
// kUnknownChar.
void Reader::LoneLead()
{
    if (!lead_)
        return;
    lead_ = false;
    Char(kUnknownChar);
}

// Routes one character to the current destination. Characters are dropped while groups are over
// the depth bound.
void Reader::Char(char16_t c)
{
    if (overflow_ > 0)
        return;
    switch (st_.dest) {
        case Dest::kText:
            // Paragraph separators and object marks have no place inside a run.
            if ((c >= 0x20 || c == u'\t' || c == kCellEnd) && c != u'\x2029' && c != u'\xFFFC')
                pending_.push_back(c);
            break;
        // In the font table, ';' ends an entry. Other printable characters are stored as
        // Windows-1252 bytes, and those outside it become '?'.
        case Dest::kFontTable:
            if (c == u';') {
                EndFontEntry();
            } else if (c >= 0x20 && fontName_.size() < 256) {
                const int b = platform::UnicodeToCp1252(c);
                fontName_.push_back(b < 0 ? '?' : static_cast<char>(b));
            }
            break;
        // Color entries are built from control words; of the text, only ';' matters.
        case Dest::kColorTable:
            if (c == u';')
                EndColorEntry();
            break;
        case Dest::kSkip:
            break;
    }
}

// Appends pending text to cur_ as one run. A group that never set a font gets the \deff face on
// this run only, and st_.chr is left unchanged.
void Reader::Flush()
{
    if (pending_.empty())
        return;
    const auto f = st_.fontSet ? fonts_.end() : fonts_.find(defaultFont_);
    if (f != fonts_.end()) {
        CharFormat c = st_.chr;
        c.face = f->second;
        cur_.Append(pending_, c);
    } else {
        cur_.Append(pending_, st_.chr);
    }
    pending_.clear();
}

// The runs read since \footnote become a Footnote anchored at noteAt_. The waiting outer paragraph
// becomes cur_ again, and the note's own paragraph format is not kept.
void Reader::EndNote()
{
    Flush();
    Footnote note{noteAt_, std::move(cur_.runs)};
    cur_ = std::move(outer_);
    outer_ = Paragraph();
    inNote_ = false;
    // Counted before the kMaxFootnotes check, so \chftn numbers keep rising past dropped notes.
    ++notes_;
    if (cur_.notes.size() < kMaxFootnotes)
        cur_.notes.push_back(std::move(note));
    else
        damaged_ = true;
}

// An open note is closed first, so it is attached to the outer paragraph that is ending here.
void Reader::EndParagraph(bool row)
{
    if (inNote_)
        EndNote();
    Flush();
    // The format is taken from the group state when the paragraph ends, so \qc read after the text
    // but before \par still applies to that paragraph.
    cur_.format = st_.para;
    // For \row, the paragraph becomes a table row with the cell edges of the last \trowd and
    // \cellx words.
    if (row) {
        cur_.format.tableRow = true;
        cur_.format.cells = st_.rowCells;
    }
    if (pageNext_) {
        cur_.format.pageBreakBefore = true;
        pageNext_ = false;
    }
    doc_.paragraphs.push_back(std::move(cur_));
    cur_ = Paragraph();
}

// Stores the name read under the current \f number and clears it for the next entry.
void Reader::EndFontEntry()
{
    // Blanks around the name are not part of it.
    size_t b = 0, e = fontName_.size();
    while (b < e && fontName_[b] == ' ')
        ++b;
    while (e > b && fontName_[e - 1] == ' ')
        --e;
    // The kMaxFonts bound applies to new numbers only; a repeated number replaces its name.
    if (fonts_.size() < kMaxFonts || fonts_.count(fontNumber_))
        fonts_[fontNumber_] = fontName_.substr(b, e - b);
    else
        damaged_ = true;
    fontName_.clear();
}

// Adds one color table entry from the components read since the last ';'.
void Reader::EndColorEntry()
{
    if (colors_.size() >= kMaxColors) {
        damaged_ = true;
    } else {
        // The red byte is lowest: \red255\green128\blue0; gives 255 | 128 << 8 = 33023. An entry
        // with no component, like a lone ';', gives kAutoColor.
        colors_.push_back(colorSet_ ? (red_ | (green_ << 8) | (blue_ << 16)) : kAutoColor);
    }
    red_ = green_ = blue_ = 0;
    colorSet_ = false;
}

// Reads what follows a backslash: either a control symbol, or a letter name with an optional
// signed number and one delimiting space.
void Reader::ControlWord()
{
    const size_t n = in_.size();
    // The "\*" mark applies only to this word and is cleared before anything else is read.
    const bool starred = starred_;
    starred_ = false;
    if (pos_ >= n) {
        damaged_ = true;
        return;
    }
    const unsigned char first = static_cast<unsigned char>(in_[pos_]);
    if (!IsLetter(first)) {
        ++pos_;
        ControlSymbol(first);
        return;
    }
    const size_t start = pos_;
    while (pos_ < n && IsLetter(static_cast<unsigned char>(in_[pos_])))
        ++pos_;
    const std::string_view name = in_.substr(start, pos_ - start);
    bool hasParam = false;
    bool negative = false;
    int64_t value = 0;
    // A '-' counts as a sign only when a digit follows; otherwise it is left as text.
    if (pos_ < n && in_[pos_] == '-' && pos_ + 1 < n && IsDigit(static_cast<unsigned char>(in_[pos_ + 1]))) {
        negative = true;
        ++pos_;
    }
    size_t digits = 0;
    // Digits past kMaxNumberDigits are consumed but not added to value, and the input is marked
    // damaged.
    while (pos_ < n && IsDigit(static_cast<unsigned char>(in_[pos_]))) {
        hasParam = true;
        if (++digits <= kMaxNumberDigits)
            value = value * 10 + (in_[pos_] - '0');
        ++pos_;
    }
    if (digits > kMaxNumberDigits)
        damaged_ = true;
    // One space after the word is its delimiter and not text.
    if (pos_ < n && in_[pos_] == ' ')
        ++pos_;
    // The value is clamped before the sign is applied, so a very large negative parameter gives
    // -INT32_MAX.
    value = std::min<int64_t>(value, INT32_MAX);
    const int32_t param = static_cast<int32_t>(negative ? -value : value);

    // Names longer than kMaxWordLength are not looked up; the word is ignored and the input is
    // marked damaged.
    const Entry* e = name.size() <= kMaxWordLength ? FindWord(name) : nullptr;
    if (name.size() > kMaxWordLength)
        damaged_ = true;
    // Binary data are skipped whatever the state, so that its bytes are never read
    // as braces or text.
    LoneLead();
    if (e && e->word == Word::kBin) {
        // A missing, zero or negative count skips nothing. A count past the end of input skips to
        // the end and marks the input damaged.
        const size_t count = hasParam && param > 0 ? static_cast<size_t>(param) : 0;
        if (count > n - pos_)
            damaged_ = true;
        pos_ += std::min(count, n - pos_);
        return;
    }
    // A marked destination that is read here is read as the unmarked one.
    if (starred && e && ReadDestination(e->word))
        st_.dest = starFrom_;
    if (Counted() || overflow_ > 0 || st_.dest == Dest::kSkip || !e)
        return;
    Apply(*e, hasParam, param);
}

// Handles a backslash followed by a non-letter.
void Reader::ControlSymbol(unsigned char c)
{
    starred_ = false;
    // \'hh is a byte in hex that goes through Byte like raw text. Bad hex consumes nothing after
    // the quote and marks the input damaged.
    if (c == '\'') {
        const size_t n = in_.size();
        int hi = pos_ < n ? HexValue(static_cast<unsigned char>(in_[pos_])) : -1;
        int lo = pos_ + 1 < n ? HexValue(static_cast<unsigned char>(in_[pos_ + 1])) : -1;
        if (hi < 0 || lo < 0) {
            LoneLead();
            damaged_ = true;
            return;
        }
        pos_ += 2;
        if (Counted())
            return;
        Byte(static_cast<unsigned char>(hi * 16 + lo));
        return;
    }
    // Any other symbol breaks a pending byte pair and counts as one fallback character.
    LoneLead();
    if (Counted() || overflow_ > 0)
        return;
    switch (c) {
        case '\\':
        case '{':
        case '}':
            Char(char16_t(c));
            break;
        case '~':
            Char(u'\x00A0');
            break;
        case '-':
            Char(u'\x00AD');
            break;
        case '_':
            Char(u'\x2011');
            break;
        // The group is skipped from here on unless the next control word restores the saved
        // destination.
        case '*':
            starred_ = true;
            starFrom_ = st_.dest;
            st_.dest = Dest::kSkip;
            break;
        // An escaped line end works like \par.
        case '\r':
        case '\n':
            if (st_.dest == Dest::kText)
                BreakOnly() ? Char(kLineBreak) : EndParagraph();
            break;
        default:
            break;
    }
}

// Acts on one known control word in the current state.
void Reader::Apply(const Entry& e, bool hasParam, int32_t param)
{
    // A word without a parameter, or with a nonzero one, turns on: \b turns bold on and \b0 turns
    // it off.
    const bool on = !hasParam || param != 0;
    switch (e.word) {
        // The group's text is skipped. Pending text is flushed first, so text before the word
        // still appears.
        case Word::kSkipDest:
            Flush();
            st_.dest = Dest::kSkip;
            return;
        case Word::kFontTable:
            st_.dest = Dest::kFontTable;
            fontName_.clear();
            return;
        // A second color table replaces the first.
        case Word::kColorTable:
            st_.dest = Dest::kColorTable;
            colors_.clear();
            colorSet_ = false;
            return;
        case Word::kUnicode: {
            int32_t u = param;
            if (u < 0)
                u += 65536;
            if (hasParam && u > 0 && u <= 0xFFFF) {
                if (u >= 0x20 || u == '\t')
                    Char(static_cast<char16_t>(u));
            } else
                damaged_ = true;
            skip_ = st_.uc;
            return;
        }
        case Word::kUnicodeSkip:
            st_.uc = Clamp(param, 0, 16);
            return;
        default:
            break;
    }
    // In the font table, only \f, \fcharset and \cpg matter. A \f ends an entry that had no ';'
    // yet and sets the number that later names and code pages belong to.
    if (st_.dest == Dest::kFontTable) {
        if (e.word == Word::kFont) {
            if (!fontName_.empty())
                EndFontEntry();
            fontNumber_ = param;
        } else if ((e.word == Word::kCharset || e.word == Word::kFontCodePage) &&
                   (fontCodePages_.size() < kMaxFonts || fontCodePages_.count(fontNumber_))) {
            const int32_t cp = e.word == Word::kCharset ? CharsetCodePage(param) : param;
            // A \cpg without a positive value is ignored. A \fcharset is always recorded, even
            // when CharsetCodePage answers 0.
            if (cp > 0 || e.word == Word::kCharset)
                fontCodePages_[fontNumber_] = cp;
        }
        return;
    }
    // Color components are clamped to 0..255; any other word in the color table is ignored.
    if (st_.dest == Dest::kColorTable) {
        const int32_t v = Clamp(param, 0, 255);
        if (e.word == Word::kRed)
            red_ = v;
        else if (e.word == Word::kGreen)
            green_ = v;
        else if (e.word == Word::kBlue)
            blue_ = v;
        else
            return;
        colorSet_ = true;
        return;
    }
    if (st_.dest != Dest::kText)
        return;
    // Flushed before any format change, so text read before the word keeps the old format.
    Flush();
    CharFormat& c = st_.chr;
    ParaFormat& p = st_.para;
    switch (e.word) {
        // Resets character format to the defaults with the \deff face and code page. It marks the
        // font as set, so Flush adds no face of its own.
        case Word::kPlain: {
            c = CharFormat();
            const auto f = fonts_.find(defaultFont_);
            if (f != fonts_.end())
                c.face = f->second;
            const auto cp = fontCodePages_.find(defaultFont_);
            st_.fontCodePage = cp != fontCodePages_.end() ? cp->second : 0;
            st_.fontSet = true;
            break;
        }
        case Word::kBold:
            c.bold = on;
            break;
        case Word::kItalic:
            c.italic = on;
            break;
        case Word::kUnderline:
            c.underline = on;
            break;
        case Word::kUnderlineNone:
            c.underline = false;
            break;
        case Word::kStrike:
        case Word::kStrikeDouble:
            c.strike = on;
            break;
        // An unknown font number gives an empty face and the document's code page.
        case Word::kFont: {
            const auto f = fonts_.find(param);
            c.face = f != fonts_.end() ? f->second : std::string();
            const auto cp = fontCodePages_.find(param);
            st_.fontCodePage = cp != fontCodePages_.end() ? cp->second : 0;
            st_.fontSet = true;
            break;
        }
        case Word::kAnsi:
            codePage_ = kDefaultCodePage;
            break;
        // Any \ansicpg value is taken as given; Byte treats a code page it does not know through
        // KnownCodePage.
        case Word::kAnsiCodePage:
            codePage_ = param;
            break;
        case Word::kMac:
            codePage_ = 10000;
            break;
        case Word::kPc:
            codePage_ = 437;
            break;
        case Word::kPca:
            codePage_ = 850;
            break;
        case Word::kSuper:
            c.script = Script::kSuper;
            break;
        case Word::kSub:
            c.script = Script::kSub;
            break;
        case Word::kNoSuperSub:
            c.script = Script::kNone;
            break;
        case Word::kUp:
            c.offset = hasParam ? Clamp(param, -kMaxOffset, kMaxOffset) : 6;
            break;
        case Word::kDown:
            c.offset = hasParam ? -Clamp(param, -kMaxOffset, kMaxOffset) : -6;
            break;
        // Cell edges live in GroupState, so a row definition made inside a group is dropped when
        // the group closes.
        case Word::kRowDefaults:
            st_.rowCells.clear();
            break;
        case Word::kCellEdge:
            if (st_.rowCells.size() < kMaxCells)
                st_.rowCells.push_back(Twips(param));
            else
                damaged_ = true;
            break;
        // Only \pard clears this. Until then \par is a line break, and \row ends the paragraph, so
        // one table row becomes one paragraph with kCellEnd between the cells.
        case Word::kInTable:
            st_.inTable = true;
            break;
        case Word::kRow:
            // Inside a footnote a row end is only a line break.
            inNote_ ? Char(kLineBreak) : EndParagraph(true);
            break;
        case Word::kCell:
            Char(kCellEnd);
            break;
        // Nested table cells and rows are flattened into tabs and line breaks of the enclosing
        // cell.
        case Word::kNestedCell:
            Char(u'\t');
            break;
        case Word::kNestedRow:
            Char(kLineBreak);
            break;
        case Word::kFontSize:
            // Half-points, so a missing or non-positive \fs gives 24, which is 12 points; others
            // are clamped to 2..3276.
            c.halfPoints = hasParam && param > 0 ? Clamp(param, 2, 3276) : 24;
            break;
        case Word::kColor:
            // \cf0 and any index past the table give kAutoColor. With three entries, \cf2 gives
            // colors_[2].
            c.color = param > 0 && size_t(param) < colors_.size() ? colors_[size_t(param)] : kAutoColor;
            break;
        case Word::kDefaultFont:
            // May come before the font table; the face and code page are looked up only when text
            // is flushed or read.
            defaultFont_ = param;
            break;
        // Resets the paragraph format, the pending tab kind and the table flag; the character
        // format is unchanged.
        case Word::kPard:
            p = ParaFormat();
            st_.tabKind = TabKind::kLeft;
            st_.inTable = false;
            break;
        case Word::kAlignLeft:
            p.align = Align::kLeft;
            break;
        case Word::kAlignCenter:
            p.align = Align::kCenter;
            break;
        case Word::kAlignRight:
            p.align = Align::kRight;
            break;
        case Word::kAlignJustify:
            p.align = Align::kJustify;
            break;
        // Indents and line spacing are clamped to plus or minus 31680 twips, so they may be
        // negative.
        case Word::kLeftIndent:
            p.leftIndent = Twips(param);
            break;
        case Word::kRightIndent:
            p.rightIndent = Twips(param);
            break;
        case Word::kFirstIndent:
            p.firstIndent = Twips(param);
            break;
        // Spacing before and after is never negative.
        case Word::kSpaceBefore:
            p.spaceBefore = Clamp(param, 0, 31680);
            break;
        case Word::kSpaceAfter:
            p.spaceAfter = Clamp(param, 0, 31680);
            break;
        case Word::kLineSpacing:
            p.lineSpacing = Twips(param);
            break;
        case Word::kLineMultiple:
            p.lineMultiple = on;
            break;
        case Word::kTabCenter:
            st_.tabKind = TabKind::kCenter;
            break;
        case Word::kTabRight:
            st_.tabKind = TabKind::kRight;
            break;
        case Word::kTabDecimal:
            st_.tabKind = TabKind::kDecimal;
            break;
        // A bar tab is kept as a left tab stop.
        case Word::kTabBar:
            st_.tabKind = TabKind::kLeft;
            break;
        // Tab stops stay sorted by position, and the kind resets to left after each stop.
        // \tqr\tx720\tx1440 gives a right stop at 720 and a left one at 1440. A repeated position
        // replaces the kind of the existing stop.
        case Word::kTabPosition: {
            const TabStop t{Clamp(param, 0, 31680), st_.tabKind};
            st_.tabKind = TabKind::kLeft;
            auto at = std::lower_bound(p.tabs.begin(), p.tabs.end(), t.position,
                                       [](const TabStop& s, int32_t pos) { return s.position < pos; });
            if (at != p.tabs.end() && at->position == t.position)
                *at = t;
            else if (p.tabs.size() < kMaxTabStops)
                p.tabs.insert(at, t);
            else
                damaged_ = true;
            break;
        }
        case Word::kPageBreakBefore:
            p.pageBreakBefore = on;
            break;
        // Ends the paragraph, or, inside a table cell or a footnote, adds a line break.
        case Word::kPar:
            BreakOnly() ? Char(kLineBreak) : EndParagraph();
            break;
        // The paragraph ends here, and the next one to end starts a new page. Inside a footnote it
        // is only a line break.
        case Word::kPage:
            if (inNote_) {
                Char(kLineBreak);
            } else {
                EndParagraph();
                pageNext_ = true;
            }
            break;
        // A footnote inside a footnote is skipped. Otherwise the outer paragraph waits in outer_
        // and the note is read into a fresh cur_.
        case Word::kFootnote:
            if (inNote_ || overflow_ > 0) {
                st_.dest = Dest::kSkip;
            } else {
                inNote_ = true;
                noteDepth_ = stack_.size();
                // Pending text was flushed above, so the anchor is the position right after all
                // text read so far.
                noteAt_ = cur_.Length();
                outer_ = std::move(cur_);
                cur_ = Paragraph();
            }
            break;
        case Word::kFootnoteNumber:
            // The automatic number shows at the mark; in the footnote it is not
            // repeated.
            if (!inNote_) {
                // After two notes have ended, the mark shows "3".
                const std::string number = std::to_string(notes_ + 1);
                for (const char c : number)
                    Char(char16_t(c));
            }
            break;
        case Word::kLine:
            Char(kLineBreak);
            break;
        case Word::kTab:
            Char(u'\t');
            break;
        case Word::kChar:
            Char(e.ch);
            break;
        default:
            break;
    }
}

}  // namespace

// Reads RTF when the bytes start with "{\rtf" after optional blanks, tabs and line ends; anything
// else is read as plain text.
ReadResult ReadRtf(std::string_view bytes)
{
    size_t at = 0;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\r' || bytes[at] == '\n' || bytes[at] == '\t'))
        ++at;
    if (bytes.substr(at, 5) != "{\\rtf") {
        ReadResult out;
        out.document = FromPlainText(bytes);
        return out;
    }
    // The Reader sees the input from the opening brace on, so its first '{' opens the outermost
    // group.
    return Reader(bytes.substr(at)).Read();
}

}  // namespace ui::richtext
