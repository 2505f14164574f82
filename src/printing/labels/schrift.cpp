// The font and picture choosers bound to the buttons of the label masks.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "base/callcode/guards.h"
#include "base/messages/errortext.h"
#include "base/strings/lengthbyte.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/services/maskglobals.h"
#include "printing/labels/callcodes_labels.h"
#include "printing/labels/etikett.h"
#include "printing/labels/labels_internal.h"
#include "ui/boxes/file_dialogs.h"
#include "ui/boxes/font_dialog.h"
#include "ui/boxes/message_box.h"

namespace printing::labels {

namespace {

// Copies each font member of the record into the dialog's font one for one. The three style flags
// become booleans, so any nonzero value counts as set. Heights are not converted here, so callers
// scale them first.
ui::Font ToLogFont(const EtikettSchrift& s)
{
    ui::Font f;
    f.height = s.Height();
    f.width = s.Width();
    f.escapement = s.Escapement();
    f.orientation = s.Orientation();
    f.weight = s.Weight();
    f.italic = s.Italic() != 0;
    f.underline = s.Underline() != 0;
    f.strikeOut = s.StrikeOut() != 0;
    f.face = std::string(s.FaceName());
    return f;
}

// The reverse of ToLogFont: the style booleans are stored as 1 or 0, and the colour is left as the
// record had it.
void FromLogFont(const ui::Font& f, EtikettSchrift& s)
{
    s.SetHeight(f.height);
    s.SetWidth(f.width);
    s.SetEscapement(f.escapement);
    s.SetOrientation(f.orientation);
    s.SetWeight(f.weight);
    s.SetItalic(f.italic ? 1 : 0);
    s.SetUnderline(f.underline ? 1 : 0);
    s.SetStrikeOut(f.strikeOut ? 1 : 0);
    s.SetFaceName(f.face);
}

// The font chooser on a record whose heights are in units of 1/unitsPerInch:
// the dialog sees them as points (which it takes as pixels of the screen) and
// the choice comes back in the record's units. Without a description field no
// description is written; without colour the colour is neither offered nor
// stored.
bool Waehlen(EtikettSchrift& schrift, uint8_t* beschreibung, int32_t unitsPerInch, bool farbe)
{
    // The chooser works on a copy, so a cancelled dialog leaves the caller's record untouched. At
    // 254 units per inch, a height of 508 is shown as 508 × 72 / 254 = 144 points.
    EtikettSchrift copy = schrift;
    copy.SetHeight(MulDiv(schrift.Height(), 72, unitsPerInch));
    copy.SetWidth(MulDiv(schrift.Width(), 72, unitsPerInch));
    const std::optional<uint32_t> colour = farbe ? std::optional<uint32_t>(schrift.Color()) : std::nullopt;
    const std::optional<ui::FontChoice> chosen = ui::ChooseLogFont(ToLogFont(copy), colour, nullptr);
    if (!chosen)
        return false;
    FromLogFont(chosen->font, copy);
    // The description is made while the copy still holds points, before the scaling back below.
    if (beschreibung)
        SchriftBeschreibung(copy, beschreibung);
    // MulDiv rounds each way, so a value can come back changed. At 254 per inch, 100 becomes 28
    // points and then 28 × 254 / 72 = 99.
    copy.SetHeight(MulDiv(copy.Height(), unitsPerInch, 72));
    copy.SetWidth(MulDiv(copy.Width(), unitsPerInch, 72));
    if (farbe)
        copy.SetColor(chosen->colour);
    else
        copy.SetColor(schrift.Color());
    schrift = copy;
    return true;
}

// One button callback per field number, made at compile time. It ignores its argument and answers
// 1 whether or not a font was chosen.
template <int N>
int32_t FeldSchriftProc(int32_t)
{
    FeldSchriftWaehlen(N);
    return 1;
}

// Same for the extra font blocks: it answers 0 only when g_EtikettFormat is missing, and otherwise
// 1 after the chooser, confirmed or cancelled.
template <int K>
int32_t ZusatzSchriftProc(int32_t)
{
    if (Fehlt(g_EtikettFormat, "EtikettFormat", kCC_EtikettFormatFehlt))
        return 0;
    LabelExtraFont& z = g_EtikettFormat->zusatzSchrift[K];
    SchriftWaehlen(z.schrift, z.beschreibung);
    return 1;
}

// Expands the index sequence into an array whose entry N is FeldSchriftProc<N>, so the table index
// equals the field number.
template <int... N>
constexpr std::array<EtikettProc, sizeof...(N)> FeldProcs(std::integer_sequence<int, N...>)
{
    return {&FeldSchriftProc<N>...};
}

// Fields 0, 33, 64 and 65 have no font button.
bool HatSchriftKnopf(int feld)
{
    // For example, 33 gives false, 34 true and 74 false.
    return (feld >= 1 && feld <= 32) || (feld >= 34 && feld <= 63) || (feld >= 66 && feld <= 73);
}

int32_t BildSuchen(int bild)
{
    CLevelSetObj level;
    if (Fehlt(g_EtikettFormat, "EtikettFormat", kCC_EtikettFormatFehlt))
        return ui::IDCANCEL;
    LabelPicture& b = g_EtikettFormat->bild[bild];
    std::string current;
    // The stored length-byte path becomes the dialog's starting file, so the chooser opens on the
    // current picture.
    PascalToCString(current, b.Pfad(), LabelPicture::kPfadLength);
    // Picture index 0 gives the title "Bild 1 suchen".
    const std::string title = "Bild " + std::to_string(bild + 1) + " suchen";
    ui::OpenFileRequest request;
    request.title = title;
    request.initialFile = current;
    request.filter = "Bilddateien (*.BMP)|*.BMP|Alle Dateien (*.*)|*.*||";
    request.owner = CMaskDialog::Current();
    request.mustExist = true;
    request.classic = dialogs::Masks().classicFileDialogs != 0;
    const std::optional<std::string> chosen = ui::ChooseOpenFile(request);
    // A cancelled dialog keeps the stored path. Only a path that is actually stored answers IDOK.
    if (!chosen)
        return ui::IDCANCEL;
    // A path the field cannot hold would be stored cut, naming another file: it
    // is refused and the path before stays.
    if (chosen->size() > LabelPicture::kPfadLength - 1) {
        // The message gets the longest length accepted, which is the field size less one, and the
        // refused path.
        ShowErrorNumber(kTextPfadZuLang, 2, CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(kCC_BildPfadZuLang)),
                        std::to_string(LabelPicture::kPfadLength - 1).c_str(), chosen->c_str());
        return ui::IDCANCEL;
    }
    CStrToPascalField(chosen->c_str(), b.Pfad(), LabelPicture::kPfadLength);
    return ui::IDOK;
}

}  // namespace

EtikettProc EtikettFeldSchriftProc(int feld)
{
    // The table holds one entry for each number from 0 to kEtikettFelder − 1. It is indexed only
    // after HatSchriftKnopf passes, so negative numbers, numbers above 73 and the buttonless
    // fields all get null.
    static constexpr auto kProcs = FeldProcs(std::make_integer_sequence<int, kEtikettFelder>());
    if (!HatSchriftKnopf(feld))
        return nullptr;
    return kProcs[size_t(feld)];
}

EtikettProc EtikettZusatzSchriftProc(int block)
{
    static constexpr EtikettProc kProcs[kEtikettZusatzSchriften] = {
        &ZusatzSchriftProc<0>, &ZusatzSchriftProc<1>, &ZusatzSchriftProc<2>,
        &ZusatzSchriftProc<3>, &ZusatzSchriftProc<4>, &ZusatzSchriftProc<5>,
    };
    // Block numbers outside 0 to kEtikettZusatzSchriften − 1 get null instead of a callback.
    return block >= 0 && block < kEtikettZusatzSchriften ? kProcs[block] : nullptr;
}

}  // namespace printing::labels

using namespace printing::labels;

bool SchriftWaehlen(EtikettSchrift& schrift, uint8_t* beschreibung)
{
    // Label format fonts are kept in units of 1/254 inch and offer a colour.
    return Waehlen(schrift, beschreibung, 254, true);
}

void FeldSchriftWaehlen(int feld)
{
    if (Fehlt(g_EtikettFormat, "EtikettFormat", kCC_EtikettFormatFehlt))
        return;
    // An out-of-range field number does nothing and reports nothing.
    if (feld < 0 || feld >= kEtikettFelder)
        return;
    EtikettFeld& f = g_EtikettFormat->feld[feld];
    SchriftWaehlen(f.schrift, f.beschreibung);
}

int32_t EtikettSchriftProc(int32_t)
{
    if (Fehlt(g_EtikettDruckDaten, "EtikettDruckDaten", kCC_EtikettDruckDatenFehlt))
        return 0;
    // The print data's body font is chosen at 250 units per inch, with no colour and no
    // description. It is written back only when the dialog is confirmed, yet 1 is answered either
    // way.
    EtikettSchrift font = g_EtikettDruckDaten->BodyFont();
    if (Waehlen(font, nullptr, 250, false))
        g_EtikettDruckDaten->SetBodyFont(font);
    return 1;
}

// The buttons for pictures 1 and 2 work on indexes 0 and 1.
int32_t Bild1Suchen(int32_t) { return BildSuchen(0); }
int32_t Bild2Suchen(int32_t) { return BildSuchen(1); }
