/*
 * Implements the dialogs of the fixed-width import: the candidate list that picks a record length
 * after automatic detection, the field list that edits the detected fields, the two field masks,
 * and the clipboard export and hand-over. Every entry point works on the global state g_FestImport
 * and does nothing while it is null. The masks edit a copy of one field held in the state's record
 * Satz. FeldInDenSatz fills that copy before a mask runs, and the mask procedures or FeldAnsehen
 * copy the type, offset and length back into the array Felder; FeldAnsehen also copies the name.
 */
#include "dialogs/import/festimportdlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/callcode/callcode.h"
#include "base/format/numtext.h"
#include "base/language/language.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/templates/dialogtemplates.h"
#include "storage/dictionary/fieldtext.h"
#include "tables/import/callcodes_import.h"
#include "ui/app/clipboard.h"

namespace {

CallCodeRec OhneCode() { return CallCodeRec::CallCodeRec_CodeOnly(0); }

std::string Rechts(uint64_t v, int breite)
{
    char b[32];
    // The number is right-aligned in `breite` columns, and a wider number is not cut:
    // Rechts(123456, 5) gives six characters.
    std::snprintf(b, sizeof b, "%*llu", breite, static_cast<unsigned long long>(v));
    return b;
}

// Cut or padded with blanks to `breite`.
std::string Breite(std::string t, size_t breite)
{
    t.resize(breite, ' ');
    return t;
}

std::string Name(const uint8_t* laengenByteText, size_t max)
{
    // The first byte is the length, capped at max: a length byte of 30 with max 20 yields the
    // first 20 characters.
    const size_t n = std::min<size_t>(laengenByteText[0], max);
    return std::string(reinterpret_cast<const char*>(laengenByteText + 1), n);
}

// The field's current values into the state's record, which the masks edit.
void FeldInDenSatz(FestImport& s, uint32_t n, uint32_t satz)
{
    const FeldInfo& f = s.Felder[n - 1];
    s.Satz.Nummer = n;
    std::memcpy(s.Satz.Feldname, f.Name, sizeof s.Satz.Feldname);
    // At most one byte less than the record's content field is copied, so after the memset the
    // text always ends in a zero.
    const size_t len = strnlen(f.Inhalt, sizeof s.Satz.Inhalt - 1);
    std::memset(s.Satz.Inhalt, 0, sizeof s.Satz.Inhalt);
    std::memcpy(s.Satz.Inhalt, f.Inhalt, len);
    s.Satz.FeldTyp = static_cast<uint8_t>(f.Typ);
    // The type is split across three members: type 0x030201 becomes FeldTyp 1, Dummy 2 and Dummy2
    // 3, and TypAusDemSatz joins them back into 0x030201.
    s.Satz.Dummy = static_cast<uint8_t>(f.Typ >> 8);
    s.Satz.Dummy2 = static_cast<uint16_t>(f.Typ >> 16);
    s.Satz.Offset = f.Offset;
    s.Satz.ByteLen = f.ByteLen;
    s.Satz.SatzNummer = satz;
}

uint32_t TypAusDemSatz(const FestImport& s)
{
    return uint32_t(s.Satz.FeldTyp) | uint32_t(s.Satz.Dummy) << 8 | uint32_t(s.Satz.Dummy2) << 16;
}

// The current field of the masks, or null when the state names none.
FeldInfo* MaskenFeld(FestImport& s)
{
    const uint32_t n = s.Satz.Nummer;
    // The number is 1-based and must lie within both the field count and the array's capacity
    // kMaxFelder.
    if (!s.Felder || n == 0 || n > s.Satz.FeldZahl || n > kMaxFelder)
        return nullptr;
    return &s.Felder[n - 1];
}

// The state's record read out and the current field's content into the state.
void MaskenSatzLesen(FestImport& s)
{
    FeldInfo* f = MaskenFeld(s);
    if (!f)
        return;
    // Record SatzNummer is read before the current field's content is copied, so the mask shows
    // that record's value.
    SatzAuslesen(s, s.Satz.SatzNummer);
    const size_t len = strnlen(f->Inhalt, sizeof s.Satz.Inhalt - 1);
    std::memset(s.Satz.Inhalt, 0, sizeof s.Satz.Inhalt);
    std::memcpy(s.Satz.Inhalt, f->Inhalt, len);
}

// Runs one of the two field masks on the state's record.
void FeldMaske(FestImport& s, bool aendern)
{
    if (!FestImportTabelleOeffnen(s))
        return;
    // The code's low and high 32 bits go to the mask as two separate arguments.
    const uint64_t code = DB_GiveCode(aendern ? tables::kCC_FestImportAendern : tables::kCC_FestImportAnsicht);
    CMaske mask;
    const uint16_t dialog = aendern ? dialogs::kDlgImportFieldChange : dialogs::kDlgImportFieldView;
    if (!mask.DB_Maske_InitByName(uint32_t(code), uint32_t(code >> 32), "MemVar2", dialog, 40))
        return;
    mask.DB_MFeldByName("Nummer NAI", 114);
    // In the change mask the name, offset, type and length are editable; the view mask binds them
    // under names ending in " NAI" instead.
    if (aendern) {
        mask.DB_MFeldByName("FeldName", 121);
        mask.DB_MFeldByName("Offset", 115);
        mask.DB_MFeldByName("FeldTyp", 116);
        mask.DB_MFeldByName("ByteLen", 117);
    } else {
        mask.DB_MFeldByName("Offset NAI", 115);
        mask.DB_MFeldByName("FeldTyp NAI", 116);
        mask.DB_MFeldByName("ByteLen NAI", 117);
    }
    mask.DB_MFeldByName("Inhalt NAI", 118);
    mask.DB_MFeldByName("Satznummer NAI", 119);
    if (!aendern)
        mask.DB_MFeldByName("FeldName", 121);
    // In the view mask, procedure 40140 opens the change mask; in the change mask it takes the
    // edit over. 40141 and 40142 step to the next or previous record.
    mask.DB_Proc(40140, aendern ? FeldAenderungUebernehmen : FeldEigenschaftenAendern, 0, "", 0, 0, 0);
    mask.DB_Proc(40141, NaechsterSatz, 0, "", 0, 0, 0);
    mask.DB_Proc(40142, VorigerSatz, 0, "", 0, 0, 0);
    mask.DB_Maske_Start(4, "", 1, 0);
}

// The record number of the masks moved by one, within 1..N.
int32_t SatzWechseln(int delta)
{
    FestImport* s = g_FestImport;
    if (!s)
        return 0;
    const uint32_t r = s->Satz.SatzNummer;
    // The number stays within 1..SatzZahl: at the last record a step forward changes nothing, but
    // the edits are still taken over.
    if (delta > 0 && r < s->Satz.SatzZahl)
        s->Satz.SatzNummer = r + 1;
    else if (delta < 0 && r > 1)
        s->Satz.SatzNummer = r - 1;
    return FeldAenderungUebernehmen(0);
}

}  // namespace

// ---- candidate list ----

CAutoErkennung_VL::CAutoErkennung_VL(FestImport* s) : state(s)
{
    Set_Proc(27, nullptr, nullptr);
    Set_Proc(13, nullptr, nullptr);
    Set_Proc(13, "&Auswahl", nullptr);
    searchEnabled = 0;
    searchSkip = 5;
    title.Assign("Nr. Satzlänge Satzzahl Feldzahl Quote");
}

CAutoErkennung_VL::~CAutoErkennung_VL() = default;

void CAutoErkennung_VL::GetRowText(CStr1000& out, uint32_t row, int /*purpose*/)
{
    out.Clear();
    // Rows are 1-based; row 0, a row past the candidates, or a missing state gives an empty text.
    if (row == 0 || row > kandidaten.Zahl || !state)
        return;
    const uint32_t i = row - 1;
    const uint32_t L = kandidaten.Laenge[i];
    const uint32_t D = FestDatenLaenge(*state);
    char prozent[32];
    std::snprintf(prozent, sizeof prozent, "%6.2f", kandidaten.Prozent(i));
    // The point becomes the configured decimal character, or ',' when that character is 0: 12.50
    // then shows as 12,50.
    if (char* punkt = std::strchr(prozent, '.'))
        *punkt = base::GetDecimalChar() ? base::GetDecimalChar() : ',';
    // The record count is the data length divided by the candidate length; a candidate of length 0
    // shows 0 instead of dividing by zero.
    std::string t = Rechts(row, 3) + " " + Rechts(L, 5) + "    " + Rechts(L ? D / L : 0, 5) + "    " +
                    Rechts(kandidaten.FeldZahl[i], 5) + "    " + prozent + "%";
    out.Assign(t.c_str());
}

void FormatErkennen(bool mitLaenge)
{
    FestImport* s = g_FestImport;
    if (!s)
        return;
    CAutoErkennung_VL liste(s);
    ErkennenFehler fehler;
    {
        // The wait cursor covers only the detection and the sort, so it is off again before any
        // box or the list appears.
        const WaitCursorGuard wait;
        fehler = KandidatenErmitteln(*s, mitLaenge, liste.kandidaten);
        if (fehler == ErkennenFehler::kKeiner)
            liste.KandidatenSortieren();
    }
    if (fehler == ErkennenFehler::kZuWenigDaten) {
        ShowErrorBox("Zu wenig Daten für Erkennung!", OhneCode(), 0, 0);
        return;
    }
    if (fehler == ErkennenFehler::kKeineLaenge) {
        ShowInfoBox("Keine Länge angegeben", OhneCode(), 0, 0);
        return;
    }
    liste.lastRow = liste.kandidaten.Zahl;
    liste.RunModal(500);
    const uint32_t zeile = liste.currentRow;
    // With no candidates, or no valid row chosen, the length is 0, and that value is still stored
    // and passed to the column statistics.
    const uint32_t L = liste.kandidaten.Zahl > 0 && zeile >= 1 && zeile <= liste.kandidaten.Zahl
                           ? liste.kandidaten.Laenge[zeile - 1]
                           : 0;
    s->Satz.RecLen = L;
    SpaltenStatistik(*s, L);
    // The second pass, with true, runs only when the first returns more than 5.
    if (FelderErkennen(*s, false) > 5)
        FelderErkennen(*s, true);
}

void AutomatischErkennen() { FormatErkennen(false); }
void ErkennenMitLaenge() { FormatErkennen(true); }

// ---- field list ----

CFeld_VL::CFeld_VL(FestImport* s) : state(s)
{
    Set_Proc(27, GetLanguageTextOr(1025, "Schließen"), nullptr);
    Set_Proc(13, "&Bearbeiten", nullptr);
    Set_Proc(117, "Satz &vor", nullptr);
    Set_Proc(116, "Satz &zurück", nullptr);
    Set_Proc(46, "&Löschen", nullptr);
    Set_Proc(45, "&Neu", nullptr);
    searchEnabled = 0;
    searchSkip = 5;
    titelPrefix = "Nr.  Feldname             Typ               Offset Bytes Inhalt (Datensatz Nr. ";
    TitelSetzen();
}

CFeld_VL::~CFeld_VL() = default;

void CFeld_VL::TitelSetzen()
{
    // For record 3 of 120 the title ends in "3 von 120)".
    const std::string t = titelPrefix + std::to_string(satzNummer) + " von " +
                          std::to_string(state ? uint32_t(state->Satz.SatzZahl) : 0) + ")";
    title.Assign(t.c_str());
}

void CFeld_VL::GetRowText(CStr1000& out, uint32_t row, int /*purpose*/)
{
    out.Clear();
    // The row must be 1-based and within both the field count and kMaxFelder, so the array index
    // stays valid.
    if (!state || !state->Felder || row == 0 || row > state->Satz.FeldZahl || row > kMaxFelder)
        return;
    const FeldInfo& f = state->Felder[row - 1];
    std::string typText;
    if (f.Typ > kFeldUnbekannt) {
        ShowErrorBoxPlain("Fehler!", OhneCode());
    } else {
        // The type's text as the "FeldTyp" field of the state's record shows it.
        const uint8_t vorher = state->Satz.FeldTyp;
        state->Satz.FeldTyp = static_cast<uint8_t>(f.Typ);
        CStr200 text;
        DB_FeldTypText(text, 0);
        state->Satz.FeldTyp = vorher;
        typText = text.GetText();
    }
    std::string t = Rechts(row, 4) + " " + Breite(Name(f.Name, 20), 21) + Breite(typText, 20) + " " +
                    Rechts(f.Offset, 4) + " " + Rechts(f.ByteLen, 5) + " ";
    // The content gets whatever room is left up to 199 characters, and at most kFeldInhaltGroesse;
    // a prefix that is 199 characters or longer leaves no room for content.
    const size_t rest = t.size() < 199 ? 199 - t.size() : 0;
    t.append(f.Inhalt, strnlen(f.Inhalt, std::min<size_t>(rest, kFeldInhaltGroesse)));
    out.Assign(t.c_str());
}

int CFeld_VL::HandleKey(int key, uint32_t* currentRow)
{
    if (!state || !state->Felder)
        return dialogs::kVLKeyNotHandled;
    FestImport& s = *state;
    const uint32_t F = s.Satz.FeldZahl;
    if (F == 0 || F > kMaxFelder)
        return dialogs::kVLKeyNotHandled;
    // The current row is held within 1..F, so the moves below stay inside the array.
    const uint32_t cur = std::clamp<uint32_t>(*currentRow, 1, std::max<uint32_t>(F, 1));
    switch (key) {
        case 117:  // F6: next record
        case 116:  // F5: previous record
            // Stepping stops at the first and last record, and the key is then left to the list.
            if (key == 117 ? satzNummer >= s.Satz.SatzZahl : satzNummer <= 1)
                return dialogs::kVLKeyNotHandled;
            satzNummer += key == 117 ? 1 : -1;
            SatzAuslesen(s, satzNummer);
            TitelSetzen();
            return dialogs::kVLKeyRepaintPage;
        case 45:  // Insert: an empty field after the current one
            if (F >= kMaxFelder)
                return dialogs::kVLKeyNotHandled;
            // With F = 4 and cur = 2, indices 2 and 3 move to 3 and 4, index 2 is cleared as the
            // new field 3, and the cursor moves onto it.
            std::memmove(&s.Felder[cur + 1], &s.Felder[cur], size_t(F - cur) * sizeof(FeldInfo));
            std::memset(&s.Felder[cur], 0, sizeof(FeldInfo));
            s.Satz.FeldZahl = F + 1;
            FelderBenutzt(s);
            lastRow = F + 1;
            *currentRow = cur + 1;
            return dialogs::kVLKeyRepaintPage;
        case 46:  // Delete: the current field
            // The last remaining field is never deleted, so the list always keeps one row.
            if (F <= 1)
                return dialogs::kVLKeyNotHandled;
            // With F = 4 and cur = 2, indices 2 and 3 move to 1 and 2 and the unused index 3 is
            // cleared. The cursor stays on row 2, or moves to the new last row when the last field
            // was deleted.
            std::memmove(&s.Felder[cur - 1], &s.Felder[cur], size_t(F - cur) * sizeof(FeldInfo));
            std::memset(&s.Felder[F - 1], 0, sizeof(FeldInfo));
            s.Satz.FeldZahl = F - 1;
            lastRow = F - 1;
            *currentRow = std::min(cur, F - 1);
            return dialogs::kVLKeyRepaintPage;
        case 13:  // Enter: the field's view mask
            FeldAnsehen(*this, cur);
            return dialogs::kVLKeyRepaintPage;
        default:
            return dialogs::kVLKeyNotHandled;
    }
}

void FeldAnsehen(CFeld_VL& liste, uint32_t n)
{
    FestImport* s = liste.state;
    if (!s || !s->Felder || n == 0 || n > s->Satz.FeldZahl || n > kMaxFelder)
        return;
    // The view mask can open the change mask, so after it ends the name, type, offset and length
    // are all copied back from the record.
    FeldInDenSatz(*s, n, liste.satzNummer);
    FeldMaske(*s, false);
    FeldInfo& f = s->Felder[n - 1];
    std::memcpy(f.Name, s->Satz.Feldname, sizeof f.Name);
    // The name's length byte is capped at 20, the width that the list's Name call reads.
    f.Name[0] = std::min<uint8_t>(f.Name[0], 20);
    f.Typ = TypAusDemSatz(*s);
    f.Offset = s->Satz.Offset;
    f.ByteLen = s->Satz.ByteLen;
    // The record is read again so that the fields' contents match the list's record number.
    SatzAuslesen(*s, liste.satzNummer);
}

void FeldListeZeigen()
{
    FestImport* s = g_FestImport;
    if (!s)
        return;
    if (s->Satz.RecLen == 0) {
        ShowErrorBox("Keine Datensatzlänge festgelegt.", OhneCode(), 0, 0);
        return;
    }
    // The table of the masks holds the record whose "FeldTyp" the rows show.
    FestImportTabelleOeffnen(*s);
    CFeld_VL liste(s);
    SatzAuslesen(*s, 1);
    if (!s->Felder)
        return;
    // An empty field list gets one cleared field, so the list has a row to edit.
    if (s->Satz.FeldZahl == 0) {
        std::memset(&s->Felder[0], 0, sizeof(FeldInfo));
        s->Satz.FeldZahl = 1;
        FelderBenutzt(*s);
    }
    liste.lastRow = s->Satz.FeldZahl;
    liste.RunModal(500);
}

void FelderAnsehen() { FeldListeZeigen(); }

// ---- mask procedures ----

int32_t FeldEigenschaftenAendern(int32_t /*value*/)
{
    if (FestImport* s = g_FestImport)
        FeldMaske(*s, true);
    return 0;
}

int32_t FeldAenderungUebernehmen(int32_t /*value*/)
{
    FestImport* s = g_FestImport;
    if (!s)
        return 0;
    if (FeldInfo* f = MaskenFeld(*s)) {
        f->Typ = TypAusDemSatz(*s);
        f->Offset = s->Satz.Offset;
        f->ByteLen = s->Satz.ByteLen;
    }
    MaskenSatzLesen(*s);
    return 0;
}

int32_t NaechsterSatz(int32_t /*value*/) { return SatzWechseln(1); }
int32_t VorigerSatz(int32_t /*value*/) { return SatzWechseln(-1); }

// ---- export and hand-over ----

void InZwischenablage()
{
    FestImport* s = g_FestImport;
    if (!s)
        return;
    if (!ui::ClipboardAvailable()) {
        ShowErrorBox("Die Zwischenablage ist zur Zeit von einem anderen Programm geöffnet.", OhneCode(), 0, 0);
        return;
    }
    s->ClipErgebnis = 0;
    std::string text;
    bool benannt = false;
    bool bereit = true;
    try {
        // Reserving up front makes a failed allocation show up as bad_alloc, which is reported
        // through DB_InternerFehler instead of leaving the function.
        text.reserve(20000000);
        benannt = FestExportText(*s, text);
    } catch (const std::bad_alloc&) {
        bereit = false;
    }
    if (!bereit) {
        DB_InternerFehler(901, CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(tables::kCC_FestImportAblage)));
        return;
    }
    // The size counts the terminating zero and is capped at the 32-bit range.
    s->ClipGroesse = static_cast<uint32_t>(std::min<size_t>(text.size() + 1, 0xFFFFFFFFu));
    const bool uebergeben = ui::SetClipboardText(text);
    if (!uebergeben)
        DB_InternerFehler(901, CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(tables::kCC_FestImportAblage)));
    // The text goes to the clipboard even when the export returned false; this box then tells the
    // user to name the fields.
    if (!benannt)
        ShowErrorBox(
            "Keine Feldinformationen vorhanden!\n\n(Für alle zu berücksichtigenden Felder müssen Sie einen "
            "Feldnamen eingeben).",
            OhneCode(), 0, 0);
    // ClipErgebnis is cleared at the start, so an early return leaves it at 0. It becomes 1 only
    // when the clipboard took the text and the export returned true.
    s->ClipErgebnis = uebergeben && benannt ? 1 : 0;
}

void ImportUebernehmen()
{
    if (FestImport* s = g_FestImport)
        ImportUebernehmenKern(*s);
}
