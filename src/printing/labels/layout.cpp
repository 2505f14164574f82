/*
 * Flattens a label format into a table of layout items, lets an editor change the table, and
 * writes it back. LayoutAusFormat appends one item per label field in kReihenfolge order, then the
 * two pictures, then the eight lines. Each item carries a print flag and a position, plus
 * kind-specific extras chosen by ArtVon. LayoutInFormat reads the items back through the table's
 * shared read position, in exactly the same order, so appending and reading must stay paired kind
 * for kind. EtikettLayoutDurchlauf runs the whole round trip, and LayoutEditor shows the layout
 * mask in between.
 */
#include "printing/labels/layout.h"

#include <cstring>
#include <iterator>

#include "base/messages/message.h"
#include "dialogs/masks/maskdialog.h"
#include "printing/druck/druckdialogs.h"
#include "printing/labels/callcodes_labels.h"
#include "printing/labels/labels_internal.h"

// The data procedure for buttons 40144 and 40145 of the layout mask.
int32_t (*g_LayoutDatenZiel)(int32_t) = nullptr;

namespace {

constexpr uint16_t kLayoutMaskFields = 30;

// The item that a reader takes, with the read position moved on.
const LayoutEintrag* Naechster(LayoutTabelle& t)
{
    // The reader stops at the item count or the table's capacity, whichever comes first. Past the
    // end it returns null, and the reading functions then leave their record unchanged.
    if (t.lesePos < 0 || t.lesePos >= t.anzahl || t.lesePos >= kLayoutEintraege)
        return nullptr;
    return &t.eintrag[t.lesePos++];
}

// Null when the table is full; in that case the field's attributes and font are not stored.
LayoutEintrag* FeldAnfuegen(LayoutTabelle& t, const EtikettFeld& f)
{
    LayoutEintrag* e = LayoutEintragAnfuegen(t, f.Druck(), f.X(), f.Y());
    if (e) {
        e->attrA = f.AttrA();
        e->attrB = f.AttrB();
        e->schrift = f.schrift;
    }
    return e;
}

// Writes back what every kind of field takes, and answers the item.
const LayoutEintrag* FeldLesen(LayoutTabelle& t, EtikettFeld& f)
{
    // Every field kind writes back its attributes, font, print flag and position; the callers add
    // only their extras.
    const LayoutEintrag* e = Naechster(t);
    if (!e)
        return nullptr;
    f.SetAttrA(e->attrA);
    f.SetAttrB(e->attrB);
    f.schrift = e->schrift;
    f.SetDruck(e->druck);
    f.SetX(int16_t(e->x));
    f.SetY(int16_t(e->y));
    return e;
}

}  // namespace

// Resets every item, the count, the read position and the selection, and puts the four settings at
// 800, 450, 5 and 5.
void LayoutTabelleLeeren(LayoutTabelle& t)
{
    for (LayoutEintrag& e : t.eintrag)
        e = LayoutEintrag();
    t.anzahl = 0;
    t.lesePos = 0;
    t.auswahl = 0;
    t.einstellung[0] = 800;
    t.einstellung[1] = 450;
    t.einstellung[2] = 5;
    t.einstellung[3] = 5;
}

LayoutEintrag* LayoutEintragAnfuegen(LayoutTabelle& t, uint8_t druck, int32_t x, int32_t y)
{
    // A full (or negative) count shows an error box and appends nothing. Callers test for null, so
    // the item's extras are dropped too.
    if (t.anzahl < 0 || t.anzahl >= kLayoutEintraege) {
        ShowErrorBoxPlain("Layout-Überlauf, QUN interner Fehler Nr. 209", CallCodeRec());
        return nullptr;
    }
    LayoutEintrag& e = t.eintrag[t.anzahl++];
    e.art = 0;
    e.druck = druck;
    e.x = x;
    e.y = y;
    return &e;
}

const LayoutEintrag* LayoutEintragLesen(LayoutTabelle& t, uint8_t& druck, int32_t& x, int32_t& y)
{
    const LayoutEintrag* e = Naechster(t);
    if (e) {
        druck = e->druck;
        x = e->x;
        y = e->y;
    }
    return e;
}

void LayoutFeldAnfuegen(LayoutTabelle& t, const EtikettFeld& f) { FeldAnfuegen(t, f); }

void LayoutFeldLesen(LayoutTabelle& t, EtikettFeld& f) { FeldLesen(t, f); }

// Width and height travel in wert[0] and wert[1].
void LayoutFeldAnfuegen(LayoutTabelle& t, const EtikettFeld& f, const LabelSize& g)
{
    if (LayoutEintrag* e = FeldAnfuegen(t, f)) {
        e->wert[0] = g.Breite();
        e->wert[1] = g.Hoehe();
    }
}

void LayoutFeldLesenGroesse(LayoutTabelle& t, EtikettFeld& f, LabelSize& g)
{
    if (const LayoutEintrag* e = FeldLesen(t, f)) {
        g.SetBreite(int16_t(e->wert[0]));
        g.SetHoehe(int16_t(e->wert[1]));
    }
}

void LayoutFeldAnfuegenZusatz(LayoutTabelle& t, const EtikettFeld& f, uint8_t zusatz)
{
    if (LayoutEintrag* e = FeldAnfuegen(t, f))
        e->zusatz = zusatz;
}

void LayoutFeldLesenZusatz(LayoutTabelle& t, EtikettFeld& f, uint8_t& zusatz)
{
    if (const LayoutEintrag* e = FeldLesen(t, f))
        zusatz = e->zusatz;
}

void LayoutFeldAnfuegenGemeinsam(LayoutTabelle& t, const EtikettFeld& f, uint8_t gemeinsam)
{
    if (LayoutEintrag* e = FeldAnfuegen(t, f))
        e->gemeinsam = gemeinsam;
}

void LayoutFeldLesenGemeinsam(LayoutTabelle& t, EtikettFeld& f, uint8_t& gemeinsam)
{
    if (const LayoutEintrag* e = FeldLesen(t, f))
        gemeinsam = e->gemeinsam;
}

void LayoutFeldAnfuegenText(LayoutTabelle& t, const EtikettFeld& f, const uint8_t* text)
{
    if (LayoutEintrag* e = FeldAnfuegen(t, f)) {
        // Within the field, whatever its count byte says.
        constexpr uint8_t kMax = EtikettFormat::kTextLength - 1;
        // The count byte is capped at 60. For example, a count byte of 200 gives n = 60, so at
        // most 60 characters are read from the 61-byte text.
        const uint8_t n = text[0] > kMax ? kMax : text[0];
        uint8_t copy[EtikettFormat::kTextLength] = {};
        copy[0] = n;
        std::memcpy(copy + 1, text + 1, n);
        e->text.AssignPascal(copy);
    }
}

void LayoutFeldLesenText(LayoutTabelle& t, EtikettFeld& f, uint8_t* text)
{
    if (const LayoutEintrag* e = FeldLesen(t, f))
        e->text.CopyToPascal(text, EtikettFormat::kTextLength);
}

// Fields 0 and 33 keep only attribute A. Their third value goes to wert6, not wert[2]; rotation
// and font are neither stored nor read back.
void LayoutWerteAnfuegen(LayoutTabelle& t, const EtikettFeld& f, const LabelValues& werte)
{
    if (LayoutEintrag* e = LayoutEintragAnfuegen(t, f.Druck(), f.X(), f.Y())) {
        e->attrA = f.AttrA();
        e->wert[0] = werte.W(0);
        e->wert[1] = werte.W(1);
        e->wert6 = werte.W(2);
    }
}

void LayoutWerteLesen(LayoutTabelle& t, EtikettFeld& f, LabelValues& werte)
{
    if (const LayoutEintrag* e = Naechster(t)) {
        f.SetAttrA(e->attrA);
        werte.SetW(0, int16_t(e->wert[0]));
        werte.SetW(1, int16_t(e->wert[1]));
        werte.SetW(2, e->wert6);
        f.SetDruck(e->druck);
        f.SetX(int16_t(e->x));
        f.SetY(int16_t(e->y));
    }
}

void LayoutBildAnfuegen(LayoutTabelle& t, const LabelPicture& b)
{
    const uint8_t* pfad = b.Pfad();
    // The print flag comes from the path: a non-empty path gives 1, an empty one 0. The stored
    // path is capped at 80 characters.
    if (LayoutEintrag* e = LayoutEintragAnfuegen(t, pfad[0] != 0 ? 1 : 0, b.X(), b.Y())) {
        e->attrA = b.Byte1();
        uint8_t copy[LabelPicture::kPfadLength] = {};
        constexpr uint8_t kMax = LabelPicture::kPfadLength - 1;
        copy[0] = pfad[0] > kMax ? kMax : pfad[0];
        std::memcpy(copy + 1, pfad + 1, copy[0]);
        e->text.AssignPascal(copy);
        e->bild = b.Byte2();
        e->wert[0] = b.Wert1();
        e->wert[1] = b.Wert2();
    }
}

void LayoutBildLesen(LayoutTabelle& t, LabelPicture& b)
{
    if (const LayoutEintrag* e = Naechster(t)) {
        b.SetByte1(e->attrA);
        e->text.CopyToPascal(b.Pfad(), LabelPicture::kPfadLength);
        b.SetByte2(e->bild);
        b.SetWert1(int16_t(e->wert[0]));
        b.SetWert2(int16_t(e->wert[1]));
        // On reading, the item's print flag is written back, so after a round trip a picture's
        // print flag reflects its path (or the editor's change).
        b.SetDruck(e->druck);
        b.SetX(int16_t(e->x));
        b.SetY(int16_t(e->y));
    }
}

void LayoutLinieAnfuegen(LayoutTabelle& t, const LabelLine& l)
{
    // The start point uses the item's x and y; the end point and width go to wert[2] to wert[4].
    if (LayoutEintrag* e = LayoutEintragAnfuegen(t, l.Druck(), l.X1(), l.Y1())) {
        e->wert[2] = l.X2();
        e->wert[3] = l.Y2();
        e->wert[4] = l.Breite();
    }
}

void LayoutLinieLesen(LayoutTabelle& t, LabelLine& l)
{
    if (const LayoutEintrag* e = Naechster(t)) {
        l.SetX2(int16_t(e->wert[2]));
        l.SetY2(int16_t(e->wert[3]));
        // The width is stored back as one byte, so values above 255 lose their high bits.
        l.SetBreite(uint8_t(e->wert[4]));
        l.SetDruck(e->druck);
        l.SetX1(int16_t(e->x));
        l.SetY1(int16_t(e->y));
    }
}

namespace {

enum class Art { Schlicht, Groesse, Zusatz, Gemeinsam, Text, Werte };

// The place of a field's extra byte in the format.
int ZusatzIndex(int feld)
{
    // Same order as the format's eight extra bytes: field 35, for example, gives index 2 and so
    // uses zusatz[2].
    constexpr int kFelder[8] = {2, 3, 35, 36, 28, 29, 61, 62};
    for (int i = 0; i < 8; ++i)
        if (kFelder[i] == feld)
            return i;
    return -1;
}

Art ArtVon(int feld)
{
    // The tests run in this order. Fields 0 and 33 are Werte; 8 and 16 to 23 are Groesse; then the
    // extra-byte fields; 12 and 45 are Gemeinsam; 66 and up are Text; everything else is Schlicht.
    if (feld == 0 || feld == 33)
        return Art::Werte;
    if (feld == 8 || (feld >= 16 && feld <= 23))
        return Art::Groesse;
    if (ZusatzIndex(feld) >= 0)
        return Art::Zusatz;
    if (feld == 12 || feld == 45)
        return Art::Gemeinsam;
    if (feld >= kEtikettErstesTextFeld)
        return Art::Text;
    return Art::Schlicht;
}

// The label fields of the layout in the editor's order; pictures and lines
// follow them.
constexpr int kReihenfolge[] = {0,  1,  2,  3,  28, 29, 6,  5,  4,  8,  9,  10, 11, 12, 13, 14, 15,
                                30, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 33, 34, 35, 36,
                                61, 62, 39, 38, 37, 41, 42, 43, 44, 45, 46, 47, 48, 63, 49, 50, 51,
                                52, 53, 54, 55, 56, 57, 58, 59, 60, 66, 67, 68, 69, 70, 71, 72, 73};
// Fields 7, 31, 32, 40, 64 and 65 are not listed; they never enter the table, so a round trip
// leaves them as they were. The 68 fields plus 2 pictures and 8 lines give 78 items.
static_assert(std::size(kReihenfolge) + kEtikettBilder + kEtikettLinien == 78);

template <class Format>
auto& GroesseVon(Format& format, int feld)
{
    // Field 8 maps to groesse8, fields 16 to 23 to groesse16; field 19, for example, uses
    // groesse16[3]. As a template it serves both the const and the writable format.
    return feld == 8 ? format.groesse8 : format.groesse16[feld - 16];
}

}  // namespace

void LayoutAusFormat(LayoutTabelle& t, const EtikettFormat& format)
{
    for (int n : kReihenfolge) {
        const EtikettFeld& feld = format.feld[n];
        switch (ArtVon(n)) {
            case Art::Schlicht:
                LayoutFeldAnfuegen(t, feld);
                break;
            case Art::Groesse:
                LayoutFeldAnfuegen(t, feld, GroesseVon(format, n));
                break;
            case Art::Zusatz:
                LayoutFeldAnfuegenZusatz(t, feld, format.zusatz[ZusatzIndex(n)]);
                break;
            case Art::Gemeinsam:
                // Fields 12 and 45 both carry the one shared byte. When reading, field 45 comes
                // later in the order, so its value wins.
                LayoutFeldAnfuegenGemeinsam(t, feld, format.gemeinsam);
                break;
            case Art::Text:
                LayoutFeldAnfuegenText(t, feld, format.text[n - kEtikettErstesTextFeld]);
                break;
            case Art::Werte:
                LayoutWerteAnfuegen(t, feld, n == 0 ? format.werte0 : format.werte33);
                break;
        }
    }
    for (const LabelPicture& b : format.bild)
        LayoutBildAnfuegen(t, b);
    for (const LabelLine& l : format.linie)
        LayoutLinieAnfuegen(t, l);
}

void LayoutInFormat(LayoutTabelle& t, EtikettFormat& format)
{
    for (int n : kReihenfolge) {
        EtikettFeld& feld = format.feld[n];
        switch (ArtVon(n)) {
            case Art::Schlicht:
                LayoutFeldLesen(t, feld);
                break;
            case Art::Groesse:
                LayoutFeldLesenGroesse(t, feld, GroesseVon(format, n));
                break;
            case Art::Zusatz:
                LayoutFeldLesenZusatz(t, feld, format.zusatz[ZusatzIndex(n)]);
                break;
            case Art::Gemeinsam:
                LayoutFeldLesenGemeinsam(t, feld, format.gemeinsam);
                break;
            case Art::Text:
                LayoutFeldLesenText(t, feld, format.text[n - kEtikettErstesTextFeld]);
                break;
            case Art::Werte:
                LayoutWerteLesen(t, feld, n == 0 ? format.werte0 : format.werte33);
                break;
        }
    }
    for (LabelPicture& b : format.bild)
        LayoutBildLesen(t, b);
    for (LabelLine& l : format.linie)
        LayoutLinieLesen(t, l);
}

void EtikettLayoutDurchlauf(EtikettFormat& format, void (*editor)(LayoutTabelle&))
{
    // The table is large (two texts an item): on the heap, not the stack.
    auto t = std::make_unique<LayoutTabelle>();
    LayoutTabelleLeeren(*t);
    LayoutAusFormat(*t, format);
    if (editor)
        editor(*t);
    // The editor may have moved the read position; reading must start again at the first item to
    // stay in step with the append order.
    t->lesePos = 0;
    LayoutInFormat(*t, format);
}

void EtikettLayoutBearbeiten()
{
    // With no format, Fehlt shows its error box and the format stays as it is.
    if (printing::labels::Fehlt(g_EtikettFormat, "EtikettFormat", printing::labels::kCC_EtikettFormatFehlt))
        return;
    EtikettLayoutDurchlauf(*g_EtikettFormat, &LayoutEditor);
}

namespace {

// Bound to buttons 40140 to 40143 of the layout mask; it changes nothing and returns 1.
int32_t NichtsTun(int32_t) { return 1; }

}  // namespace

CLayoutMaske::CLayoutMaske() : window_(std::make_unique<CLayoutWindow>()) {}

CLayoutMaske::~CLayoutMaske()
{
    // The window goes before the mask's dialogs.
    window_.reset();
}

int32_t CLayoutMaske::InitDialog(uint8_t page, uint16_t tabPage, CMaskDialog* dialog)
{
    // Only on the first page and tab page, and only while the layout window does not exist yet,
    // does it take over item 100 of the dialog. The dialog is made current before the base
    // initialisation runs.
    if (page == 0 && tabPage == 0 && dialog && window_ && !window_->IsWindow())
        window_->TakeOver(*dialog, 100);
    CMaskDialog::SetCurrent(dialog);
    return CMaske::InitDialog(page, tabPage, dialog);
}

void LayoutEditor(LayoutTabelle& t)
{
    // Each editing session starts with no item selected.
    t.auswahl = 0;
    printing::EnsureDruckDialogTemplates();
    const uint64_t code = DB_GiveCode(printing::labels::kCC_LayoutMaske);
    auto mask = std::make_unique<CLayoutMaske>();
    if (mask->DB_Maske_InitByName(uint32_t(code), uint32_t(code >> 32), "Memvar", printing::kDlgLabelLayout,
                                  kLayoutMaskFields)) {
        for (uint16_t id : {40140, 40141, 40142, 40143})
            mask->DB_Proc(id, &NichtsTun, 0, "", 0, 0, 0);
        mask->DB_DatenProc(40144, g_LayoutDatenZiel, 2, 0);
        mask->DB_DatenProc(40145, g_LayoutDatenZiel, 2, 1);
        mask->DB_Maske_Start(4, "", 1);
    }
}

// The texts are empty as constructed.
EtikettTexte::EtikettTexte() : nummer(0) {}
