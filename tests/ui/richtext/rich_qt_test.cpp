// The toolkit side of rich text: the mapping to and from the toolkit's text
// document, and the layout of rich text into a rectangle with its continuation.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <random>
#include <string>

#include "ui/paint/dib_draw.h"
#include "ui/richtext/dump.h"
#include "ui/richtext/layout.h"
#include "ui/richtext/qt_document.h"
#include "ui/richtext/rtf_reader.h"
#include "ui/richtext/rtf_writer.h"

namespace {

using namespace ui::richtext;
using richtext_test::Dump;

TEST(RichQtDocument, GeneratedDocumentsMapBothWays)
{
    // A fixed seed gives the same sixty documents on every run, so a failure can be repeated.
    std::mt19937 random(4711);
    for (int i = 0; i < 60; ++i) {
        const Document doc = richtext_test::RandomDocument(random);
        QTextDocument q;
        ToTextDocument(doc, q);
        // The same character positions on both sides.
        ASSERT_EQ(size_t(q.characterCount()), doc.Length()) << Dump(doc);
        // Comparing dumps first gives a readable message on a mismatch; the equality after it also
        // covers anything the dump leaves out.
        ASSERT_EQ(Dump(FromTextDocument(q)), Dump(doc));
        ASSERT_EQ(FromTextDocument(q), doc);
    }
}

TEST(RichQtDocument, ReadRtfShowsItsFormattingInTheToolkitDocument)
{
    const ReadResult r = ReadRtf(
        "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}\\pard\\qc\\li1440\\sb240 "
        "\\f0\\fs20 normal \\b fett\\b0  \\i kursiv\\i0  \\ul unter\\ulnone  \\strike durch\\strike0  \\cf1 rot\\par"
        "\\pard\\qj Gr\\'f6\\'dfe\\line \\u8364?}");
    QTextDocument q;
    ToTextDocument(r.document, q);
    ASSERT_EQ(q.blockCount(), 2);
    EXPECT_EQ(q.toRawText(), QString::fromUtf16(u"normal fett kursiv unter durch rot\u2029Gr\u00F6\u00DFe\u2028\u20AC"))
        << q.toRawText().toStdString();
    const QTextBlock first = q.begin();
    EXPECT_EQ(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // \li1440 is one inch, which the toolkit document holds as 96 of its pixels; \sb240 is a sixth
    // of an inch, 16 of them.
    EXPECT_DOUBLE_EQ(first.blockFormat().leftMargin(), 96.0);  // one inch
    EXPECT_DOUBLE_EQ(first.blockFormat().topMargin(), 16.0);
    EXPECT_EQ(first.next().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
    // A cursor's character format is that of the character before its position, so one past the
    // word's start reads the word's first letter.
    auto at = [&q](const char16_t* word) {
        QTextCursor c(&q);
        c.setPosition(int(q.toPlainText().indexOf(QString::fromUtf16(word))) + 1);
        return c.charFormat();
    };
    EXPECT_EQ(at(u"normal").fontWeight(), QFont::Normal);
    EXPECT_EQ(at(u"normal").fontFamilies().toStringList(), QStringList{"Arial"});
    EXPECT_DOUBLE_EQ(at(u"normal").fontPointSize(), 10.0);
    EXPECT_EQ(at(u"fett").fontWeight(), QFont::Bold);
    EXPECT_TRUE(at(u"kursiv").fontItalic());
    EXPECT_TRUE(at(u"unter").fontUnderline());
    EXPECT_TRUE(at(u"durch").fontStrikeOut());
    EXPECT_EQ(at(u"rot").foreground().color(), QColor(255, 0, 0));
    // Text without \cf gets no foreground property at all, so the toolkit's default colour
    // applies.
    EXPECT_FALSE(at(u"normal").hasProperty(QTextFormat::ForegroundBrush));
}

// Text formatted in the toolkit (here through its HTML reader, as an editor
// would) is written as RTF and read back to the same formatting.
TEST(RichQtDocument, ToolkitFormattingSurvivesRtf)
{
    QTextDocument edited;
    edited.setHtml(
        "<p align=center><b>Titel</b></p><p>Text mit <i>Kursiv</i>, <u>Unterstrich</u> und "
        "<span style='color:#0000ff'>Blau</span></p>");
    const Document doc = FromTextDocument(edited);
    const std::string rtf = WriteRtf(doc);
    const ReadResult back = ReadRtf(rtf);
    EXPECT_EQ(back.document, doc);
    QTextDocument shown;
    ToTextDocument(back.document, shown);
    EXPECT_EQ(shown.toPlainText(), edited.toPlainText());
    EXPECT_EQ(shown.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QTextCursor c(&shown);
    // Position 2 lies inside "Titel", the bold heading.
    c.setPosition(2);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
    c.setPosition(int(shown.toPlainText().indexOf("Blau")) + 1);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(0, 0, 255));
    c.setPosition(int(shown.toPlainText().indexOf("Kursiv")) + 1);
    EXPECT_TRUE(c.charFormat().fontItalic());
}

// A device that keeps the text drawn on it, item by item, with where it went.
class TextRecorder : public QPaintDevice {
public:
    struct Item {
        QString text;
        QPointF at;
    };
    class Engine : public QPaintEngine {
    public:
        // Claiming every feature keeps the painter from emulating anything, so all text arrives
        // here as text items.
        explicit Engine(std::vector<Item>& items) : QPaintEngine(AllFeatures), items_(items) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            // The point is mapped through the painter's transform, so recorded positions are
            // device pixels whatever transform the layout set.
            items_.push_back({item.text(), painter()->transform().map(p)});
        }
        Type type() const override { return User; }

    private:
        std::vector<Item>& items_;
    };

    TextRecorder() : engine_(items) {}
    ~TextRecorder() override = default;
    // The engine is a member, so the const accessor must cast away const to hand it out.
    QPaintEngine* paintEngine() const override { return const_cast<Engine*>(&engine_); }
    std::vector<Item> items;

protected:
    // A page of 3000 by 4000 pixels at 300 dpi, ten inches wide.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
            case PdmWidth:
                return 3000;
            case PdmHeight:
                return 4000;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 300;
            case PdmDepth:
                return 32;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(devicePixelRatioFScale());
            default:
                return QPaintDevice::metric(m);
        }
    }

private:
    Engine engine_;
};

// Twenty paragraphs of numbered words, some bold, some larger, one justified.
Document LongDocument()
{
    std::string rtf = "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 ";
    int word = 0;
    for (int p = 0; p < 20; ++p) {
        rtf += p % 3 == 0 ? "\\pard\\qj " : "\\pard ";
        for (int w = 0; w < 12 + p % 7; ++w) {
            const std::string text = "Wort" + std::to_string(word++);
            // Every fifth word is bold and word 10 of a paragraph (w % 11 == 10) is 16 point; a
            // word that is both is only bold, since the bold test comes first.
            rtf += w % 5 == 4 ? "{\\b " + text + "}" : w % 11 == 10 ? "{\\fs32 " + text + "}" : text;
            rtf += ' ';
        }
        // The line ends after \par are ignored by the RTF reader, as RTF treats carriage return
        // and line feed.
        rtf += p + 1 < 20 ? "\\par\r\n" : "}";
    }
    return ReadRtf(rtf).document;
}

// Drops blanks, tabs and line breaks, so texts split into different text items on different pages
// still compare equal.
std::u16string Visible(const std::u16string& text)
{
    std::u16string out;
    for (char16_t c : text)
        if (c != u' ' && c != u'\t' && c != kLineBreak && c != u'\n')
            out.push_back(c);
    return out;
}

TEST(RichLayout, LongTextStopsAndGoesOnWhereItStopped)
{
    const Document doc = LongDocument();
    const size_t total = doc.Length();
    const FormatArea area{0, 0, 2880, 1440};  // two inches by one
    size_t first = 0;
    int pieces = 0;
    while (first < total) {
        const LaidOut out = FitRichText(doc, area, first, 300);
        ASSERT_GT(out.next, first) << "no progress at " << first;
        ASSERT_LE(out.next, total);
        EXPECT_LE(out.heightTwips, area.heightTwips);
        if (out.next < total) {
            // Full: the line it stopped before does not fit below what it drew
            // (an area one twip high still takes one line, so that gives its height).
            const LaidOut nextLine = FitRichText(doc, FormatArea{0, 0, area.widthTwips, 1}, out.next, 300);
            EXPECT_GT(out.heightTwips + nextLine.heightTwips, area.heightTwips)
                << "a piece with room for its next line at " << first;
            // Pieces end between words: at a paragraph's start or after a blank.
            const Document rest = doc.From(out.next - 1);
            const std::u16string before = rest.paragraphs[0].Text();
            EXPECT_TRUE(before.empty() || before[0] == u' ') << "cut inside a word at " << out.next;
        }
        first = out.next;
        ++pieces;
    }
    EXPECT_GE(pieces, 4);
    // The same area at another resolution takes about the same number of pieces.
    int pieces96 = 0;
    for (size_t at = 0; at < total; ++pieces96)
        at = FitRichText(doc, area, at, 96).next;
    // At 96 dpi lines round to other heights, so the count may differ by up to two pieces.
    EXPECT_NEAR(pieces96, pieces, 2);
}

TEST(RichLayout, PrintingOnFromWhereItStoppedPrintsTheRestOnce)
{
    const Document doc = LongDocument();
    std::u16string all;
    for (const Paragraph& p : doc.paragraphs)
        all += p.Text();
    const FormatArea area{100, 200, 2880, 1440};
    std::u16string printed;
    size_t first = 0;
    int calls = 0;
    do {
        TextRecorder device;
        QPainter painter(&device);
        ui::DeviceContext dc(painter);
        // Answers where to go on, or 0 once the rest of the document has been printed; the loop
        // runs until 0.
        const size_t next = PrintRichTextRange(dc, doc, area, first);
        painter.end();
        ASSERT_FALSE(device.items.empty());
        for (const TextRecorder::Item& item : device.items) {
            // Inside the rectangle (300 dpi: 600 by 300 pixels), with room for the
            // glyphs' ascent above the baseline.
            EXPECT_GE(item.at.x(), 100 - 1);
            EXPECT_LE(item.at.x(), 100 + 600);
            EXPECT_GE(item.at.y(), 200);
            EXPECT_LE(item.at.y(), 200 + 300);
            printed +=
                Visible(std::u16string(reinterpret_cast<const char16_t*>(item.text.utf16()), size_t(item.text.size())));
        }
        ASSERT_TRUE(next == 0 || next > first);
        first = next;
        ASSERT_LT(++calls, 100);
    } while (first != 0);
    EXPECT_GE(calls, 4);
    EXPECT_EQ(printed, Visible(all));
}

TEST(RichLayout, DrawsInsideItsRectangleOnly)
{
    const Document doc = LongDocument();
    QImage page(400, 300, QImage::Format_RGB32);
    // 3780 dots a metre is 96 dpi, rounded.
    page.setDotsPerMeterX(3780);  // 96 dpi
    page.setDotsPerMeterY(3780);
    page.fill(Qt::white);
    const FormatArea area{40, 50, 3000, 2000};  // 200 by 133 pixels
    size_t next = 0;
    {
        QPainter painter(&page);
        ui::DeviceContext dc(painter);
        next = PrintRichTextRange(dc, doc, area, 0);
    }
    EXPECT_GT(next, 0u);
    int inside = 0, outside = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            if (page.pixel(x, y) == qRgb(255, 255, 255))
                continue;
            (x >= 40 && x < 240 && y >= 50 && y < 184 ? inside : outside)++;
        }
    EXPECT_GT(inside, 500);
    EXPECT_EQ(outside, 0);
}

TEST(RichLayout, ShortTextAnswersZeroAndPageBreaksEndAPiece)
{
    const Document shortText = ReadRtf("{\\rtf1 kurz}").document;
    TextRecorder device;
    QPainter painter(&device);
    ui::DeviceContext dc(painter);
    EXPECT_EQ(PrintRichTextRange(dc, shortText, FormatArea{0, 0, 2880, 1440}, 0), 0u);
    // Starting at or past the end prints nothing and answers 0.
    const size_t itemsBefore = device.items.size();
    // A start of 100 lies beyond the five characters of the document.
    EXPECT_EQ(PrintRichTextRange(dc, shortText, FormatArea{0, 0, 2880, 1440}, 100), 0u);
    EXPECT_EQ(device.items.size(), itemsBefore);
    painter.end();

    const Document paged = ReadRtf("{\\rtf1 eins\\page zwei\\par drei}").document;
    const FormatArea big{0, 0, 2880, 14400};
    // "eins" is four characters; the page break ends the piece after it, so the next starts at 5.
    EXPECT_EQ(FitRichText(paged, big, 0, 300).next, 5u);  // "eins" and its mark
    EXPECT_EQ(FitRichText(paged, big, 5, 300).next, paged.Length());
}

TEST(RichLayout, ALineHigherThanTheAreaIsStillDrawnOnce)
{
    const Document doc = ReadRtf("{\\rtf1\\fs72 Gross und breit\\par klein}").document;
    // 20 twips is one point high, lower than any line of this document.
    const FormatArea tiny{0, 0, 14400, 20};
    size_t first = 0;
    int calls = 0;
    while (first < doc.Length()) {
        const LaidOut out = FitRichText(doc, tiny, first, 300);
        ASSERT_GT(out.next, first);
        first = out.next;
        ++calls;
    }
    // Each paragraph is one line and is taken alone, once, however far it exceeds the area.
    EXPECT_EQ(calls, 2);
}

}  // namespace

namespace {

}  // namespace
