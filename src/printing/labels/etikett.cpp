/*
 * Global label data and the helpers that default it, convert it and check it before printing. The
 * global pointers are set elsewhere. Fehlt reports a missing one by error text with its call code,
 * and callers then give up. Defaults are filled only where the data's own "set" markers are zero.
 * EtikettDruckPruefen applies EtikettDruckVorgaben first, so the labels-per-sheet count it checks
 * is current.
 */
#include "printing/labels/etikett.h"

#include <cstring>
#include <string>

#include "base/callcode/callcode.h"
#include "base/language/language.h"
#include "base/messages/errortext.h"
#include "base/strings/lengthbyte.h"
#include "printing/labels/callcodes_labels.h"
#include "printing/labels/labels_internal.h"

EtikettFormat* g_EtikettFormat = nullptr;
ProjektDaten* g_ProjektDaten = nullptr;
int32_t (*g_EtikettDatenZiel)(int32_t) = nullptr;
int32_t g_EtikettDatenArt = 0;

namespace printing::labels {

// Multiplies in 64 bits, then divides with rounding half away from zero. MulDiv(11, 250, 72) is
// (2750 + 36) / 72 = 38. A divisor of 0 gives 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0)
        return 0;
    const int64_t p = int64_t(a) * b;
    const bool negative = (p < 0) != (c < 0);
    const int64_t ap = p < 0 ? -p : p;
    const int64_t ac = c < 0 ? -int64_t(c) : c;
    const int64_t q = (ap + ac / 2) / ac;
    return int32_t(negative ? -q : q);
}

bool IstAlteSchrift(const EtikettSchrift& s)
{
    // Counts values the current font layout cannot hold. Two or more mark a font stored in the old
    // layout, while one alone does not.
    const int hits = (s.Italic() > 1) + (s.StrikeOut() > 1) + (s.Underline() > 1) + (s.Weight() > 1000000);
    return hits >= 2;
}

bool Fehlt(const void* pointer, const char* name, uint16_t code)
{
    if (pointer)
        return false;
    ShowErrorNumber(kTextDatenFehlen, 2, CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(code)), name);
    return true;
}

void PascalText(const char* text, uint8_t* field, uint16_t size) { CStrToPascalField(text, field, size); }

}  // namespace printing::labels

using namespace printing::labels;

void EtikettFormatWandeln(EtikettFormat& format, int16_t version, uint8_t flag)
{
    // Converts only when the flag is set and the version is below 2. A picture is printed when its
    // path is not empty.
    if (!flag || version >= 2)
        return;
    for (LabelPicture& b : format.bild)
        b.SetDruck(b.Pfad()[0] != 0 ? 1 : 0);
    for (EtikettFeld& f : format.feld) {
        if (!IstAlteSchrift(f.schrift))
            continue;
        OldLabelFont alt;
        // Fonts found to be old are rebuilt from the old layout's fields.
        std::memcpy(alt.bytes, f.schrift.bytes, OldLabelFont::kSize);
        EtikettSchrift neu;
        neu.SetHeight(alt.Height());
        neu.SetWidth(alt.Width());
        neu.SetEscapement(alt.Escapement());
        neu.SetOrientation(alt.Orientation());
        neu.SetWeight(alt.Weight());
        // The eight bytes and the face name follow the numbers unchanged.
        std::memcpy(neu.bytes + EtikettSchrift::kOffItalic, alt.bytes + OldLabelFont::kOffRest,
                    OldLabelFont::kRestLength);
        f.schrift = neu;
    }
}

void ProjektDatenVorgaben()
{
    if (Fehlt(g_ProjektDaten, "ProjektDaten", kCC_ProjektDatenFehlt))
        return;
    ProjektDaten& p = *g_ProjektDaten;
    using P = ProjektDaten;
    // Each group of defaults is filled only when its marker is 0, so values already set survive.
    if (p.WaehrungGesetzt() == 0) {
        p.SetNachkomma1(2);
        PascalText("DM", p.At(P::kOffCode1), P::kCodeLength);
        PascalText("Deutsche Mark", p.At(P::kOffName1), P::kNameLength);
        PascalText("Pfennig", p.At(P::kOffHundertstel1), P::kHundertstelLength);
        p.SetEnde1(0);
        PascalText("EUR", p.At(P::kOffCode2), P::kCodeLength);
        PascalText("Euro", p.At(P::kOffName2), P::kNameLength);
        PascalText("Cent", p.At(P::kOffHundertstel2), P::kHundertstelLength);
        p.SetEnde2(0);
        p.SetWaehrungWert(256);
    }
    if (p.TexteGesetzt() == 0) {
        // The texts lie back to back, each t.breite bytes wide. Entry 8 takes kTextWahl0 when
        // TextWahl is 0.
        uint8_t* at = p.At(P::kOffTexte);
        for (int i = 0; i < kProjektTextZahl; ++i) {
            const ProjectText& t = kProjektTexte[i];
            const int n = (i == 8 && p.TextWahl() == 0) ? kTextWahl0 : t.text;
            PascalText(GetLanguageText(n), at, t.breite);
            at += t.breite;
        }
    }
    if (p.ReihenfolgeGesetzt() == 0)
        for (size_t i = 0; i < P::kReihenfolgeLength; ++i)
            p.SetReihenfolge(i, uint8_t(i + 1));
    if (p.ZusatztexteGesetzt() == 0) {
        PascalText("Zusatztext 1", p.At(P::kOffZusatztext), P::kZusatztextLength);
        PascalText("Zusatztext 2", p.At(P::kOffZusatztext + P::kZusatztextLength), P::kZusatztextLength);
    }
    uint8_t* k = p.At(P::kOffAltesKennzeichen);
    // An old marker of length 3 reading "##+" or "##-" becomes the Plus flag. The field is then
    // cleared so this runs only once.
    if (k[0] == 3 && k[1] == '#' && k[2] == '#' && (k[3] == '+' || k[3] == '-')) {
        p.SetPlus(k[3] == '+' ? 1 : 0);
        std::memset(k, 0, P::kKennzeichenLength);
    }
}

void SchriftBeschreibung(const EtikettSchrift& schrift, uint8_t* beschreibung)
{
    std::string text(schrift.FaceName());
    if (text.size() > 40)
        text.resize(40);
    const size_t n = text.size();
    // ", " is added unless the name ends in a comma or in a comma and one more character.
    if (n > 0 && n < 198 && text[n - 1] != ',' && !(n >= 2 && text[n - 2] == ','))
        text += ", ";
    const int32_t h = schrift.Height();
    // A negative height is scaled by 0.75 and rounded: −38 gives 29, making "Courier New, 29
    // Pkt.". Positive heights are shown as they are.
    const int64_t points = h < 0 ? int64_t(0.5 - double(h) * 0.75) : h;
    text += std::to_string(points);
    text += " Pkt.";
    CStrToPascalField(text.c_str(), beschreibung, EtikettFeld::kBeschreibungLength);
}

void EtikettDruckVorgaben(EtikettDruckDaten& daten)
{
    int16_t n;
    // A matrix printer takes one label a sheet, or two with a second label. Otherwise the count is
    // columns × rows, and a count of 0 becomes 1.
    if (daten.MatrixPrinter())
        n = daten.SecondLabel() != 0 ? 2 : 1;
    else
        n = int16_t(daten.Columns() * daten.Rows());
    daten.SetLabelsPerSheet(n == 0 ? 1 : n);
    EtikettSchrift s = daten.BodyFont();
    if (s.FaceName().empty()) {
        s.SetFaceName("Courier New");
        // An empty face name gets Courier New at height −38 (see MulDiv) and weight 400.
        s.SetHeight(-MulDiv(11, 250, 72));
        s.SetWeight(400);
        daten.SetBodyFont(s);
    }
}

bool EtikettDruckPruefen()
{
    if (Fehlt(g_EtikettDruckDaten, "EtikettDruckDaten", kCC_EtikettDruckDatenFehlt))
        return false;
    EtikettDruckDaten& d = *g_EtikettDruckDaten;
    EtikettDruckVorgaben(d);
    if (d.LabelsPerSheet() > 50) {
        ShowErrorNumber(kTextZuVieleEtiketten, 2, CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(kCC_EtikettZuViele)));
        return false;
    }
    // Spacing below 150 across or 100 down is reported, then reset to those minimums, so the next
    // check passes.
    if (d.XSpacing() >= 150 && d.YSpacing() >= 100)
        return true;
    ShowErrorNumber(kTextAbstandZuKlein, 2, CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(kCC_EtikettAbstand)));
    d.SetXSpacing(150);
    d.SetYSpacing(100);
    return false;
}

bool ImmerWahr() { return true; }
