#include "ui/richtext/rtf_writer.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "platform/text/cp1252.h"

namespace ui::richtext {

namespace {

class Writer {
public:
    explicit Writer(const Document& doc) : doc_(doc) {}
    std::string Write();

private:
    void Word(std::string_view word)
    {
        out_ += '\\';
        out_ += word;
        space_ = true;
    }
    void Word(std::string_view word, int32_t value)
    {
        out_ += '\\';
        out_ += word;
        char buf[16];
        const auto r = std::to_chars(buf, buf + sizeof buf, value);
        out_.append(buf, r.ptr);
        space_ = true;
    }
    void Tables();
    void Para(const ParaFormat& p);
    // The switches from the format in force to `c`; with `restate` also those
    // of what `c` sets that the format in force already has, for a reader that
    // may have reset the format.
    void Chars(const CharFormat& c, bool restate = false);
    void Text(std::u16string_view text);
    // Text in a format: the format first where it differs from the one in
    // force; after each cell end the format is stated again before the next
    // text, since a reader may reset it there (inside a row by switches alone:
    // some readers take \plain there for the end of the table).
    void Formatted(std::u16string_view text, const CharFormat& format);
    // Resets the character format with \plain unless it is the default.
    void Plain();
    void Note(const Footnote& note);
    // The length of the note's own number at the end of `chunk` (which ends at
    // the note), 0 when its mark is another text. After a digit the number is
    // the mark only when it is `raised` apart from that digit: it fills a
    // superscript chunk that starts a run after one that is not raised, or
    // that starts where the previous note's number ends.
    size_t NumberMark(const std::u16string& text, size_t at, std::u16string_view chunk, bool raised) const;

    const Document& doc_;
    std::string out_;
    bool space_ = false;  // a control word was written last: text needs a blank
    std::map<std::string, int32_t> fonts_;
    std::map<int32_t, int32_t> colors_;
    ParaFormat para_;
    CharFormat chars_;
    bool cellStart_ = false;   // a cell ended last: its format is stated again
    bool inRow_ = false;       // between a row's definition and its \row: no \plain
    int32_t notes_ = 0;        // footnotes written
    bool numberMark_ = false;  // the next footnote's mark was written as its number
};

std::string Writer::Write()
{
    size_t size = 64;
    for (const Paragraph& p : doc_.paragraphs)
        size += p.Length() + 8;
    out_.reserve(size + size / 8);
    out_ += "{\\rtf1\\ansi\\ansicpg1252";
    space_ = true;
    Tables();
    for (size_t i = 0; i < doc_.paragraphs.size(); ++i) {
        const Paragraph& p = doc_.paragraphs[i];
        if (i && !doc_.paragraphs[i - 1].format.tableRow)
            Word("par");
        // The character format runs on over \par, \pard and \row, but many
        // readers drop it there: after a paragraph start it is stated again. A
        // row states it before its definition (after it, a reader may take the
        // row for a table of its own inside the previous one).
        if (p.format.tableRow) {
            Plain();
            // Every row carries its own definition.
            Para(p.format);
            inRow_ = true;
        } else {
            if (!(p.format == para_))
                Para(p.format);
            Plain();
        }
        cellStart_ = false;
        // Each footnote goes where its text belongs, between the runs or inside one.
        size_t at = 0;
        size_t next = 0;
        const std::u16string paraText = p.notes.empty() ? std::u16string() : p.Text();
        bool raisedBefore = false;  // the text before the run is superscript
        size_t markEnd = 0;         // where the last mark written as a number ends
        for (const Run& r : p.runs) {
            const std::u16string_view text = r.text;
            size_t done = 0;
            while (done < text.size()) {
                for (; next < p.notes.size() && p.notes[next].at <= at + done; ++next)
                    Note(p.notes[next]);
                size_t end = text.size();
                if (next < p.notes.size() && p.notes[next].at < at + end)
                    end = p.notes[next].at - at;
                const std::u16string_view chunk = text.substr(done, end - done);
                // A mark that is the note's running number is written as the
                // automatic number, so that other programs keep it numbered. It
                // is raised apart from the text before it when it starts a
                // superscript run after one that is not, or starts where the
                // previous note's number ends.
                const bool raised =
                    r.format.script == Script::kSuper && ((done == 0 && !raisedBefore) || at + done == markEnd);
                const size_t number = next < p.notes.size() && p.notes[next].at == at + end
                                          ? NumberMark(paraText, at + end, chunk, raised)
                                          : 0;
                Formatted(chunk.substr(0, chunk.size() - number), r.format);
                if (number > 0) {
                    Word("chftn");
                    numberMark_ = true;
                    markEnd = at + end;
                }
                done = end;
            }
            at += text.size();
            if (!text.empty())
                raisedBefore = r.format.script == Script::kSuper;
        }
        for (; next < p.notes.size(); ++next)
            Note(p.notes[next]);
        if (p.format.tableRow) {
            Word("row");
            inRow_ = false;
        }
    }
    out_ += '}';
    return std::move(out_);
}

void Writer::Plain()
{
    if (chars_ == CharFormat())
        return;
    Word("plain");
    chars_ = CharFormat();
}

void Writer::Formatted(std::u16string_view text, const CharFormat& format)
{
    size_t start = 0;
    do {
        size_t end = text.find(kCellEnd, start);
        end = end == std::u16string_view::npos ? text.size() : end + 1;
        const std::u16string_view piece = text.substr(start, end - start);
        if (cellStart_ && !(piece.size() == 1 && piece[0] == kCellEnd) && !piece.empty()) {
            cellStart_ = false;
            if (inRow_)
                Chars(format, true);
            else
                Plain();
        }
        if (!(format == chars_))
            Chars(format);
        Text(piece);
        if (!piece.empty() && piece.back() == kCellEnd)
            cellStart_ = true;
        start = end;
    } while (start < text.size());
}

void Writer::Note(const Footnote& note)
{
    // A group of its own: what it sets ends with it.
    out_ += "{\\footnote";
    space_ = true;
    const CharFormat outside = chars_;
    if (inRow_) {
        Chars(CharFormat());
    } else {
        Word("plain");
        chars_ = CharFormat();
    }
    ++notes_;
    if (numberMark_) {
        // The number again at the start of the note's text, as programs show it
        // there (read back, it adds nothing).
        out_ += "{\\super\\chftn}";
        space_ = false;
        numberMark_ = false;
    }
    for (const Run& r : note.runs) {
        if (!(r.format == chars_))
            Chars(r.format);
        Text(r.text);
    }
    out_ += '}';
    space_ = false;
    chars_ = outside;
}

size_t Writer::NumberMark(const std::u16string& text, size_t at, std::u16string_view chunk, bool raised) const
{
    std::u16string number;
    for (const char c : std::to_string(notes_ + 1))
        number.push_back(char16_t(c));
    if (chunk.size() < number.size() || chunk.substr(chunk.size() - number.size()) != number)
        return 0;
    // Plain digits that end a longer number stay text.
    const size_t start = at - number.size();
    if (start > 0 && text[start - 1] >= u'0' && text[start - 1] <= u'9' && !(raised && chunk.size() == number.size()))
        return 0;
    return number.size();
}

void Writer::Tables()
{
    auto add = [this](const CharFormat& f) {
        if (!f.face.empty())
            fonts_.emplace(f.face, 0);
        if (f.color != kAutoColor)
            colors_.emplace(f.color, 0);
    };
    for (const Paragraph& p : doc_.paragraphs) {
        for (const Run& r : p.runs)
            add(r.format);
        for (const Footnote& n : p.notes)
            for (const Run& r : n.runs)
                add(r.format);
    }
    if (!fonts_.empty()) {
        out_ += "{\\fonttbl";
        int32_t n = 0;
        for (auto& [face, number] : fonts_) {
            number = n++;
            out_ += '{';
            Word("f", number);
            Word("fnil");
            Text(platform::Cp1252ToUtf16(face));
            out_ += ";}";
            space_ = false;
        }
        out_ += '}';
    }
    if (!colors_.empty()) {
        out_ += "{\\colortbl;";
        int32_t n = 1;
        for (auto& [color, number] : colors_) {
            number = n++;
            Word("red", color & 0xFF);
            Word("green", (color >> 8) & 0xFF);
            Word("blue", (color >> 16) & 0xFF);
            out_ += ';';
            space_ = false;
        }
        out_ += '}';
    }
}

void Writer::Para(const ParaFormat& p)
{
    if (p.tableRow) {
        Word("trowd");
        for (const int32_t edge : p.cells)
            Word("cellx", edge);
    }
    Word("pard");
    if (p.tableRow)
        Word("intbl");
    switch (p.align) {
        case Align::kLeft:
            break;
        case Align::kCenter:
            Word("qc");
            break;
        case Align::kRight:
            Word("qr");
            break;
        case Align::kJustify:
            Word("qj");
            break;
    }
    if (p.leftIndent)
        Word("li", p.leftIndent);
    if (p.rightIndent)
        Word("ri", p.rightIndent);
    if (p.firstIndent)
        Word("fi", p.firstIndent);
    if (p.spaceBefore)
        Word("sb", p.spaceBefore);
    if (p.spaceAfter)
        Word("sa", p.spaceAfter);
    if (p.lineSpacing || p.lineMultiple) {
        Word("sl", p.lineSpacing);
        Word("slmult", p.lineMultiple ? 1 : 0);
    }
    if (p.pageBreakBefore)
        Word("pagebb");
    for (const TabStop& t : p.tabs) {
        switch (t.kind) {
            case TabKind::kLeft:
                break;
            case TabKind::kCenter:
                Word("tqc");
                break;
            case TabKind::kRight:
                Word("tqr");
                break;
            case TabKind::kDecimal:
                Word("tqdec");
                break;
        }
        Word("tx", t.position);
    }
    para_ = p;
}

void Writer::Chars(const CharFormat& c, bool restate)
{
    CharFormat& cur = chars_;
    const CharFormat none;
    const auto changes = [&](auto member) {
        return c.*member != cur.*member || (restate && c.*member != none.*member);
    };
    if (c.face.empty() && !cur.face.empty()) {
        if (inRow_) {
            // Inside a row a font number the font table does not hold goes back
            // to the default face, as \plain is not written there.
            Word("f", static_cast<int32_t>(fonts_.size()));
            cur.face.clear();
        } else {
            // Only \plain goes back to the default face.
            Word("plain");
            cur = CharFormat();
        }
    }
    if (changes(&CharFormat::face))
        Word("f", fonts_.at(c.face));
    if (changes(&CharFormat::halfPoints))
        Word("fs", c.halfPoints);
    if (changes(&CharFormat::bold))
        c.bold ? Word("b") : Word("b", 0);
    if (changes(&CharFormat::italic))
        c.italic ? Word("i") : Word("i", 0);
    if (changes(&CharFormat::underline))
        c.underline ? Word("ul") : Word("ulnone");
    if (changes(&CharFormat::strike))
        c.strike ? Word("strike") : Word("strike", 0);
    if (changes(&CharFormat::color))
        Word("cf", c.color == kAutoColor ? 0 : colors_.at(c.color));
    if (changes(&CharFormat::script))
        Word(c.script == Script::kSuper ? "super" : c.script == Script::kSub ? "sub" : "nosupersub");
    if (changes(&CharFormat::offset))
        c.offset < 0 ? Word("dn", -c.offset) : Word("up", c.offset);
    cur = c;
}

void Writer::Text(std::u16string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    for (const char16_t c : text) {
        if (c == u'\t') {
            Word("tab");
            continue;
        }
        if (c == kLineBreak) {
            Word("line");
            continue;
        }
        if (c == kCellEnd) {
            Word("cell");
            continue;
        }
        if (c < 0x20 || c == u'\x2029' || c == u'\xFFFC')
            continue;
        if (space_) {
            out_ += ' ';
            space_ = false;
        }
        if (c < 0x80) {
            if (c == u'\\' || c == u'{' || c == u'}')
                out_ += '\\';
            out_ += static_cast<char>(c);
            continue;
        }
        const int b = platform::UnicodeToCp1252(c);
        if (b >= 0) {
            out_ += "\\'";
            out_ += kHex[b >> 4];
            out_ += kHex[b & 15];
            continue;
        }
        Word("u", static_cast<int16_t>(c));
        out_ += '?';
        space_ = false;
    }
}

}  // namespace

std::string WriteRtf(const Document& doc) { return Writer(doc).Write(); }

}  // namespace ui::richtext
