/*
 * Imports translated rows into the language table through the CImport callbacks. ImportFeld is
 * called once for each column and fills the `imported_` record; ImportSatz then looks up that
 * number in the table's own record buffer `table_`, copies the text and comment over, and writes
 * the record back. The constructor opens the table and remembers its number. The destructor makes
 * that table current and closes it. Both restore the table that was current before.
 */
#include "tables/language/sprachimport.h"

#include <charconv>
#include <cstring>
#include <string>

#include "base/messages/message.h"
#include "storage/dictionary/catalogue.h"
#include "storage/indexmodule/indexmodule.h"
#include "tables/language/callcodes_language.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"
#include "ui/boxes/message_box.h"

namespace {

// Shown when a row's number has no record in the table; %1 is replaced by the number.
constexpr const char* kNotInTable =
    "Die Sprachresource mit der Nummer %1 wurde nicht in der Sprachdatei (KorvSRes.IDA) gefunden.";

CallCodeRec LanguageCtx(uint16_t code) { return CallCodeRec::CallCodeRec_Code(DB_GiveCode(code), 0, 0); }

}  // namespace

CSprachImport::CSprachImport(const char* folder)
    : table_(std::make_unique<LanguageRecord>()), imported_(std::make_unique<LanguageRecord>())
{
    imported_->Clear();
    // DefineLanguageTable can change the current table, so the caller's choice is saved here and
    // put back below.
    const uint16_t previous = storage::Dict().DBI_AktTabelle;
    open_ = DefineLanguageTable(*table_, folder);
    if (open_)
        tableNr_ = static_cast<uint16_t>(storage::Dict().DBI_AnzahlTabellen - 1);
    storage::Dict().DBI_AktTabelle = previous;
}

CSprachImport::~CSprachImport()
{
    if (!open_)
        return;
    const uint16_t previous = storage::Dict().DBI_AktTabelle;
    storage::Dict().DBI_AktTabelle = tableNr_;
    DB_CloseByCode(0, 0, DB_GiveCode(tables::kCC_LangImportClose), 0);
    // Closing can lower the table count, so a saved number that is no longer below the count
    // becomes kNoTable instead.
    storage::Dict().DBI_AktTabelle = previous < storage::Dict().DBI_AnzahlTabellen ? previous : base::kNoTable;
}

void CSprachImport::ImportStart() {}

int CSprachImport::ImportFeld(std::string_view text, uint8_t field)
{
    const int L = base::TheLanguageTable().languageA;
    // Texts end at their first zero byte, as stored texts do; at most 2000 are read.
    std::string value(text.substr(0, 2000));
    // strnlen cuts the copy at its first zero byte, so bytes after an embedded zero are dropped.
    value.resize(strnlen(value.c_str(), value.size()));
    if (field == 1) {
        // An unsigned decimal number; anything else (or an overflow) gives 0.
        uint32_t n = 0;
        // Leading spaces are skipped. An empty or all-space value leaves nothing to parse, so
        // from_chars fails and 0 is stored. For example, "  42" gives 42 and "-5" gives 0.
        size_t start = value.find_first_not_of(' ');
        if (start == std::string::npos)
            start = value.size();
        const auto r = std::from_chars(value.data() + start, value.data() + value.size(), n);
        imported_->SetLfdNr(r.ec == std::errc() ? n : 0);
    } else if (field == 2) {
        char stored[tables::kLangLenText[0] + 1];
        tables::EscapeLanguageText(value.c_str(), stored, sizeof stored);
        imported_->SetText(L, 1, stored);
    } else if (field == 3) {
        char stored[tables::kLangLenComment + 1];
        tables::EscapeLanguageText(value.c_str(), stored, sizeof stored);
        imported_->SetComment(L, stored);
    }
    return 1;
}

int CSprachImport::ImportSatz()
{
    const int L = base::TheLanguageTable().languageA;
    const uint32_t number = imported_->LfdNr();
    struct ClearRow {
        LanguageRecord& r;
        ~ClearRow() { r.Clear(); }
    } clearRow{*imported_};
    if (number == 0 || !open_ || !imported_->HasText(L, 1))
        return 0;

    DB_UseObj use = DB_UseObj::DB_UseObj_Nr(tableNr_, DB_GiveCode(tables::kCC_LangImportUse));
    table_->Clear();
    table_->SetLfdNr(number);
    // The key is the number set on the line above; a read that succeeds can still land on another
    // record, which is checked next.
    const int read = DB_Read(1, 3, DB_GiveCode(tables::kCC_LangImportRead));
    if (read != 1 || table_->LfdNr() != number) {
        if (read == 1)
            Index_SatzFreigabe(Tab(tableNr_).file, LanguageCtx(tables::kCC_LangImportRead));
        CStr1000 text(kNotInTable);
        const std::string n = std::to_string(number);
        text.SubstArgs(n.c_str());
        const int answer = ShowInfoBox(text.GetText(), LanguageCtx(tables::kCC_LangImportMissing),
                                       ui::MB_OKCANCEL | ui::MB_ICONINFORMATION, 0);
        return answer == ui::IDCANCEL ? -1 : 0;
    }
    std::memcpy(table_->Text(L, 1), imported_->Text(L, 1), tables::kLangLenText[0]);
    // An empty column 3 leaves the stored comment unchanged; the main text is always overwritten
    // in full.
    if (imported_->Comment(L)[0])
        std::memcpy(table_->Comment(L), imported_->Comment(L), tables::kLangLenComment);
    const int written = Index_Write(Tab(tableNr_).file, table_->bytes, tables::kLanguageRecordSize, 1, nullptr,
                                    LanguageCtx(tables::kCC_LangImportWrite));
    return written == 1 ? 1 : 0;
}
