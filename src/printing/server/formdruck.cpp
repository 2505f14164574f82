// Form pages: the walk over a form's elements and the form classes.
#include "printing/server/formdruck.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "printing/server/callcodes_server.h"
#include "serverclient/download/archiv.h"
#include "tables/open/open.h"

namespace {

// Null means the walk fetches pool pictures through Server_HoleDateipoolDatei (see the picture
// case in Draw); SetDateipoolFetch swaps it in.
printing::DateipoolFetch g_fetch = nullptr;

// The text at `at` of `length` bytes: up to its NUL or the end.
std::string_view TextAt(const uint8_t* e, size_t length, size_t at)
{
    // An offset at or past the end yields an empty view, so a text field lying beyond a short
    // element reads as empty instead of past the buffer.
    if (at >= length)
        return {};
    const char* p = reinterpret_cast<const char*>(e) + at;
    // The NUL search stays inside the remaining bytes; with no NUL the text runs to the end of the
    // buffer.
    const void* nul = std::memchr(p, 0, length - at);
    return {p, nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : length - at};
}

// Font sizes beyond a metre are cut to it.
int FontExtent(int32_t v) { return std::clamp(v, -10'000, 10'000); }

// A font defined by a form font element and looked up by its number when a later text or text
// block names it.
struct FormFont {
    uint8_t number = 0;
    ui::Font font;
    ui::COLORREF color = ui::RGB(0, 0, 0);
};

// The font of an element's LOGFONT.
ui::Font FontOf(const printing::LogFontRec& lf)
{
    ui::Font f;
    f.height = FontExtent(lf.Height());
    f.width = FontExtent(lf.Width());
    // Escapement is in tenths of a degree, so the remainder keeps it within one turn; the sign
    // follows the input, e.g. -4500 becomes -900.
    f.escapement = lf.Escapement() % 3600;
    f.weight = std::clamp(lf.Weight(), 0, 1000);
    f.italic = lf.Italic();
    f.underline = lf.Underline();
    f.strikeOut = lf.StrikeOut();
    f.face = std::string(lf.FaceName());
    return f;
}

// Boxed digits, from the last to the first: each character centred in a box
// of W, a comma or point in 3/4 W and the character after it W/3 nearer; the
// last box ends at x. Positions in twelfths.
void DrawBoxedDigits(ui::PrintDevice& dc, const std::string& text, int x, int y, int boxWidth, unsigned align)
{
    // Each digit is centred on its computed position; only the baseline bit of the caller's
    // alignment is kept.
    dc.SetTextAlign(ui::kAlignCenter | (align & ui::kAlignBaseline));
    const int64_t W = boxWidth;
    // Positions are held in twelfths of a unit so that 3/4 W and W/3 stay exact. Example: x=100,
    // W=12, "1,5": '5' at 1128 gives 94, ',' at 1020 gives 85, and '1' at 1020-144+48=924 gives
    // 77.
    int64_t pos = 12 * int64_t(x) - 6 * W;
    bool afterSeparator = false;
    for (size_t i = text.size(); i-- > 0;) {
        const bool separator = text[i] == ',' || text[i] == '.';
        if (i + 1 < text.size()) {
            pos -= separator ? 9 * W : 12 * W;
            if (afterSeparator)
                pos += 4 * W;
        }
        // Rounds half away from zero, the same for negative positions.
        const int64_t cx = pos >= 0 ? (pos + 6) / 12 : -((-pos + 6) / 12);
        dc.TextOut(static_cast<int>(std::clamp<int64_t>(cx, INT32_MIN / 2, INT32_MAX / 2)), y,
                   std::string_view(&text[i], 1));
        afterSeparator = separator;
    }
}

}  // namespace

// ------------------------------------------------------------------ records

std::string_view printing::LogFontRec::FaceName() const { return TextAt(bytes_ + kOffFaceName, kFaceNameLength, 0); }

std::string_view printing::FormElementRec::TextFrom(size_t off) const { return TextAt(bytes_, Length(), off); }

// ------------------------------------------------------------------ form classes

MU_FormularDatenForm::~MU_FormularDatenForm() = default;

bool MU_FormularDatenForm::Assign(std::span<const uint8_t> bytes)
{
    // State is reset first, so a failed assignment leaves an empty form with no disabled elements.
    dataLength = 0;
    disabled_.clear();
    const CallCodeRec ctx = CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(printing::kCC_FormularDaten));
    // Init takes a 32-bit count, so larger inputs are refused.
    if (bytes.size() > UINT32_MAX)
        return false;
    if (!formData.Init(1, static_cast<uint32_t>(bytes.size()), 0, ctx, "Formulardaten"))
        return false;
    // Empty input copies nothing and does not need a data block.
    if (!bytes.empty()) {
        if (!formData.data)
            return false;
        std::memcpy(formData.data, bytes.data(), bytes.size());
    }
    formData.count = static_cast<int32_t>(bytes.size());
    dataLength = static_cast<uint32_t>(bytes.size());
    return true;
}

// Offsets are element starts within the form data; a disabled offset stays skipped in every later
// Draw until Assign clears the list.
bool MU_FormularDatenForm::Disabled(uint32_t offset) const
{
    return std::find(disabled_.begin(), disabled_.end(), offset) != disabled_.end();
}

void MU_FormularDatenForm::Disable(uint32_t offset)
{
    // Keeps the list free of duplicates.
    if (!Disabled(offset))
        disabled_.push_back(offset);
}

// The bytes an element of each kind needs: up to its variable text, or its whole fixed size.
// Unknown kinds need only the common head.
size_t printing::FormElementMinLength(uint8_t kind)
{
    using E = FormElementRec;
    switch (kind) {
        case kFormFont:
            return E::kFontSize;
        case kFormText:
            return E::kOffTextText;
        case kFormTextBlock:
            return E::kOffBlockText;
        case kFormLine:
            return E::kLineSize;
        case kFormPicture:
            return E::kOffPictureFile;
        case kFormBarcode:
            return E::kOffBarcodeText;
        case kFormRichText:
            return E::kOffRichText;
        case kFormPoolPicture:
            return E::kPoolPictureSize;
        default:
            return E::kHeadSize;
    }
}

printing::DateipoolFetch printing::SetDateipoolFetch(DateipoolFetch fetch)
{
    // The previous fetch is returned so a caller can put it back.
    const DateipoolFetch before = g_fetch;
    g_fetch = fetch;
    return before;
}

// ------------------------------------------------------------------ drawing

void MU_CDruckServer::SelectFormFont(int number)
{
    if (!pDC_)
        return;
    // Number 0 selects fonts_[0]; numbers 1 to 20 select fonts_[2] to fonts_[21], e.g. 3 selects
    // fonts_[4]. Index 1 is skipped here and is reselected at the end of Draw.
    number = std::clamp(number, 0, 20);
    pDC_->SelectFont(fonts_[static_cast<size_t>(number == 0 ? 0 : number + 1)]);
}

bool MU_FormularDatenForm::Draw(MU_CDruckServer& server)
{
    using namespace printing;
    if (!server.pDC_)
        return true;
    // The walk reads a copy: drawing may allocate, and a managed block may
    // move on any allocation.
    const std::span<const uint8_t> stored = Bytes();
    // A form shorter than its fixed head draws nothing but still counts as done.
    if (stored.size() < kFormMinLength)
        return true;
    const std::vector<uint8_t> bytes(stored.begin(), stored.end());
    const uint8_t* d = bytes.data();
    const size_t length = bytes.size();

    ui::PrintDevice& dc = *server.pDC_;
    // Paired with the RestoreDC after the walk, so alignment, colours and background mode set by
    // elements do not outlast the form.
    dc.SaveDC();
    const FormDataRec head(d);
    int pageNumber = head.PageNumber();
    // With formOnePageLower_ set, pages above 1 print one lower; page 1 stays 1.
    if (server.formOnePageLower_ && pageNumber > 1)
        --pageNumber;

    // Form fonts live only for this call, so a font element affects only the elements after it in
    // the walk.
    std::vector<FormFont> fonts;
    // The font of a text or text block: numbers below 100 the built-in fonts
    // in black, others the form font of that number (none: no change).
    auto selectFont = [&](uint8_t number) {
        if (number < 100) {
            server.SelectFormFont(number);
            dc.SetTextColor(ui::RGB(0, 0, 0));
            return;
        }
        for (const FormFont& f : fonts)
            if (f.number == number) {
                dc.SelectFont(f.font);
                dc.SetTextColor(f.color);
                return;
            }
    };

    size_t at = head.FirstElement();
    // The first test keeps the subtraction from wrapping; the walk ends once less than a full
    // element head remains.
    while (at <= length && length - at >= kFormElementHead) {
        using E = FormElementRec;
        const E e(d + at, length - at);
        const uint8_t kind = e.Kind();
        const size_t n = e.Length();
        // A length below the kind's minimum ends the whole walk, so no later element is drawn.
        if (n < FormElementMinLength(kind))
            break;
        const uint32_t offset = static_cast<uint32_t>(at);
        const bool inside = e.Inside();
        // The position advances before any skip, so hidden and disabled elements are still stepped
        // over.
        at += n;
        if (!inside || kind == kFormDisabled || Disabled(offset))
            continue;
        const int x = e.X(), y = e.Y();
        switch (kind) {
            case kFormFont: {
                FormFont f;
                f.number = e.Font();
                f.font = FontOf(e.LogFont());
                // Only the low 24 bits are kept as the colour.
                f.color = e.U32(E::kOffFontColor) & 0xFFFFFFu;
                auto same =
                    std::find_if(fonts.begin(), fonts.end(), [&](const FormFont& k) { return k.number == f.number; });
                // A repeated font number replaces the earlier definition; new numbers beyond
                // kFormMaxFonts are ignored.
                if (same != fonts.end())
                    *same = f;
                else if (fonts.size() < static_cast<size_t>(kFormMaxFonts))
                    fonts.push_back(f);
                break;
            }
            case kFormText: {
                selectFont(e.Font());
                const unsigned align = e.Byte(E::kOffTextAlign) & (ui::kAlignCenter | ui::kAlignBaseline);
                const uint8_t flags = e.Byte(E::kOffTextFlags);
                const int boxWidth = e.S16(E::kOffTextBoxWidth);
                std::string text(e.TextFrom(E::kOffTextText));
                // Flag 1 overrides the colour chosen by selectFont with white; flag 2 makes the
                // background transparent.
                if (flags & 1)
                    dc.SetTextColor(ui::RGB(255, 255, 255));
                dc.SetBkTransparent((flags & 2) != 0);
                dc.SetTextAlign(align);
                // Flag 8: the first '#' becomes the page count, otherwise the page number is
                // appended, e.g. "Seite " on page 2 gives "Seite 2".
                if (flags & 8) {
                    const size_t hash = text.find('#');
                    if (hash != std::string::npos)
                        text.replace(hash, 1, std::to_string(server.PageCount()));
                    else
                        text += std::to_string(pageNumber);
                }
                if (flags & 4) {
                    DrawBoxedDigits(dc, text, x, y, boxWidth, align);
                } else {
                    dc.TextOut(x, y, text);
                }
                break;
            }
            case kFormTextBlock: {
                selectFont(e.Font());
                const unsigned align = e.Byte(E::kOffBlockAlign) & (ui::kAlignCenter | ui::kAlignBaseline);
                dc.SetTextAlign(align);
                // The rectangle's right edge gets 2 extra units and its bottom is 0; kDtNoClip
                // keeps the text from being cut by that rectangle.
                const int right = e.S16(E::kOffBlockRight) + 2;
                ui::Bounds r{x, y, right, 0};
                const unsigned horizontal = (align & ui::kAlignCenter) == ui::kAlignCenter ? ui::kDtCenter
                                            : (align & ui::kAlignRight)                    ? ui::kDtRight
                                                                                           : ui::kDtLeft;
                dc.DrawText(e.TextFrom(E::kOffBlockText), r,
                            ui::kDtWordBreak | ui::kDtExpandTabs | ui::kDtNoClip | horizontal);
                break;
            }
            case kFormLine: {
                const uint8_t pen = e.Byte(E::kOffLinePen);
                // The pen change is bracketed by its own save and restore; pens 1 to 4 select
                // server pens 0 to 3, and any other value keeps the current pen.
                dc.SaveDC();
                if (pen >= 1 && pen <= 4)
                    server.SelectPen(pen - 1);
                dc.MoveTo(x, y);
                dc.LineTo(e.U16(E::kOffLineX2), e.U16(E::kOffLineY2));
                dc.RestoreDC(-1);
                break;
            }
            case kFormPicture:
            case kFormPoolPicture: {
                const int rotation = e.Byte(E::kOffPictureRotation);
                // Size mode 2 and above scales the picture to width and height.
                const bool fit = e.Byte(E::kOffPictureSizeMode) >= 2;
                const int w = e.S32(E::kOffPictureWidth), h = e.S32(E::kOffPictureHeight);
                std::string file;
                if (kind == kFormPicture) {
                    file = std::string(e.TextFrom(E::kOffPictureFile));
                } else if (!tables::OpenVars().DB_Aktiv) {
                    // No fetch while a database call is running: the element
                    // is disabled as one whose fetch failed.
                    CStr200 path;
                    const DateipoolFetch fetch = g_fetch ? g_fetch : &Server_HoleDateipoolDatei;
                    if (fetch(e.U32(E::kOffPoolDocument), path, DB_GiveCode(kCC_DateipoolBild)))
                        file = path.GetText();
                }
                int printed = 0;
                if (!file.empty())
                    printed = fit ? server.PrintPictureFit(file, x, y, rotation, w, h)
                                  : server.PrintPicture(file, x, y, rotation, w, h);
                // A missing file, a failed fetch or a failed print disables the element by its
                // offset, so later Draw calls skip it.
                if (printed == 0)
                    Disable(offset);
                break;
            }
            case kFormBarcode: {
                const int code = e.Byte(E::kOffBarcodeCode);
                // Code 4 is drawn as code 3 with the QR flag set.
                const bool qr = code == 4;
                // Module widths up to 5 cm, bars and bleed up to a metre.
                server.DrawBarcode(x, y, e.Byte(E::kOffBarcodeOrientation), e.TextFrom(E::kOffBarcodeText),
                                   std::clamp(e.S32(E::kOffBarcodeModule), 0, 5'000),
                                   std::clamp(e.S32(E::kOffBarcodeHeight), -10'000, 10'000),
                                   std::clamp(e.S32(E::kOffBarcodeBleed), -10'000, 10'000), qr ? 3 : code, qr, false);
                break;
            }
            case kFormRichText: {
                const std::string_view rtf = e.TextFrom(E::kOffRichText);
                // A negative start is treated as 0.
                const int first = std::max<int>(0, e.S16(E::kOffRichFirst));
                server.PrintRichText(x, y, e.S16(E::kOffRichRight) + 2, e.S16(E::kOffRichBottom), rtf, rtf.size(),
                                     static_cast<size_t>(first));
                break;
            }
            default:
                break;
        }
    }
    dc.RestoreDC(-1);
    // The form leaves the server font at fonts_[1] whatever the form selected.
    dc.SelectFont(server.fonts_[1]);
    return true;
}
