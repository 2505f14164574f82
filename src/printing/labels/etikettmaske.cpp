// The label settings mask on table "Etikett".
#include <algorithm>
#include <cstring>

#include "base/callcode/callcode.h"
#include "dialogs/masks/definition/maske.h"
#include "printing/druck/druckdialogs.h"
#include "printing/labels/callcodes_labels.h"
#include "printing/labels/etikett.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/lookup.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"

namespace {

// Passed to DB_Maske_InitByName as the mask's field count.
constexpr uint16_t kEtikettMaskFields = 32;

// A length-byte text field in its table's record buffer.
struct TextField {
    uint8_t* data = nullptr;
    uint16_t length = 0;
};

// Finds a named field under the given call code and returns its address with the dictionary length
// of that field (count byte included). It returns an empty TextField, with data null, when either
// the field lookup or the address lookup fails, so callers must test data before use.
TextField Suchen(const char* name, uint16_t code)
{
    const CallCodeRec rec = CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(code));
    uint16_t table = 0;
    uint32_t field = 0;
    if (!DB_SucheFeld(name, table, field, rec))
        return {};
    auto* data = static_cast<uint8_t*>(DB_SucheFeldAdresse(name, rec));
    if (!data)
        return {};
    return {data, Feld(field).length};
}

// The count byte and the characters, within both fields (the rest of the
// target zero).
void Kopieren(const TextField& from, const TextField& to)
{
    if (!from.data || !to.data || from.length == 0 || to.length == 0)
        return;
    uint8_t text[256];
    // The count byte bounds n at 255, so the 256-byte buffer always fits it. For example, a count
    // of 50 from a 41-byte field into a 31-byte field gives n = min(50, 40, 30) = 30.
    const uint16_t n = std::min<uint16_t>({from.data[0], uint16_t(from.length - 1), uint16_t(to.length - 1)});
    text[0] = uint8_t(n);
    std::memcpy(text + 1, from.data + 1, n);
    // The text goes through the local buffer first, so the copy stays correct even when both
    // fields share one address; the memset would otherwise clear the source.
    std::memset(to.data, 0, to.length);
    std::memcpy(to.data, text, size_t(n) + 1);
}

}  // namespace

using namespace printing::labels;

void EtikettBearbeiten()
{
    // The calling record's label name is taken before table Etikett is opened; Bezeichnung below
    // is then the Etikett record's field.
    const TextField etikBezeich = Suchen("EtikBezeich", kCC_EtikBezeichAdresse);
    DB_Use("Etikett", "", CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(kCC_EtikettTabelle)));
    const TextField bezeichnung = Suchen("Bezeichnung", kCC_BezeichnungAdresse);
    // Both copies, in and back, need both fields; if either is missing the mask still opens, but
    // no name is carried.
    const bool beide = etikBezeich.data && bezeichnung.data;
    if (beide)
        Kopieren(etikBezeich, bezeichnung);

    {
        // The mask lives in this block, so it is destroyed before the seek below.
        printing::EnsureDruckDialogTemplates();
        const uint64_t code = DB_GiveCode(kCC_EtikettMaske);
        CMaske mask;
        // The 64-bit call code is passed as its low and high 32-bit halves.
        if (mask.DB_Maske_InitByName(uint32_t(code), uint32_t(code >> 32), "Etikett", printing::kDlgLabelSettings,
                                     kEtikettMaskFields)) {
            mask.DB_MFeldByName("Bezeichnung", 1185, 130);
            mask.DB_MFeldByName("Anmerkungen", 1187);
            mask.DB_MFeldByName("EtikettenSpalten", 1192);
            mask.DB_MFeldByName("EtikettenZeilen", 1162);
            mask.DB_MFeldByName("EtikettenX1", 1163);
            mask.DB_MFeldByName("EtikettenY1", 1164);
            mask.DB_MFeldByName("EtikettenCX", 1165);
            mask.DB_MFeldByName("EtikettenCY", 1166);
            mask.DB_MFeldByName("Zeilenabstand", 1167);
            mask.DB_MFeldByName("EtiDrehung", 307);
            mask.DB_MFeldByName("EtiAbstandAnrede RB3", 180);
            mask.DB_ZusatzDaten(printing::kDlgLabelMatrixPage, "", "Matrix");
            mask.DB_MFeldByName("Matrix ?Sequenz ?ZSatz ?Zeilen ?Offset", 1269);
            mask.DB_MFeldByName("Sequenz", 1268);
            mask.DB_MFeldByName("ZSatz", 1270);
            mask.DB_MFeldByName("Zeilen", 1271);
            mask.DB_MFeldByName("Offset", 1272);
            mask.DB_ZusatzDaten(printing::kDlgLabelEmptyPage, "", "");
            mask.DB_Proc(40142, &EtikettSchriftProc, 0, "", 0, 0, 0);
            // The print and preview buttons call the application's data procedure with the kind
            // one above g_EtikettDatenArt; they differ only in the last argument.
            mask.DB_DatenProc(40143, g_EtikettDatenZiel, g_EtikettDatenArt + 1, 0);
            mask.DB_DatenProc(40144, g_EtikettDatenZiel, g_EtikettDatenArt + 1, 1);
            mask.DB_Maske_Start(4, "", 0);
        }
    }

    // The label name is copied back to the calling record only when the seek returns 1, so a name
    // edited in the mask reaches EtikBezeich only then.
    if (DB_Seek(DB_GiveCode(kCC_EtikettSuchen)) == 1 && beide)
        Kopieren(bezeichnung, etikBezeich);
}
