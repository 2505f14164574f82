/*
 * Turns a UTF-8 text source into language-table entries, then writes those entries into a freshly
 * made table. ParseLanguageSource checks each line on its own and collects every fault as a
 * numbered message instead of stopping, so entries holds only the lines that passed.
 * BuildLanguageTable deletes the old data file, opens the table quietly, stores one record per
 * entry and closes it again.
 */
#include "tables/language/languagesource.h"

#include <charconv>
#include <memory>
#include <set>

#include "base/callcode/callcode.h"
#include "platform/files/file.h"
#include "platform/text/cp1252.h"
#include "storage/dictionary/catalogue.h"
#include "storage/indexmodule/indexmodule.h"
#include "tables/language/callcodes_language.h"
#include "tables/language/languagetable.h"
#include "tables/open/open.h"

namespace {

std::string LineError(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

}  // namespace

tables::LanguageSource tables::ParseLanguageSource(std::string_view utf8)
{
    tables::LanguageSource out;
    std::set<uint32_t> seen;
    int line = 0;
    size_t pos = 0;
    while (pos < utf8.size()) {
        size_t end = utf8.find('\n', pos);
        if (end == std::string_view::npos)
            end = utf8.size();
        std::string_view l = utf8.substr(pos, end - pos);
        // When no newline is left, end is the size and pos passes it, which ends the loop; a final
        // newline adds no empty line.
        pos = end + 1;
        ++line;
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        if (l.empty() || l[0] == '#')
            continue;
        const size_t tab = l.find('\t');
        uint32_t number = 0;
        const auto r = std::from_chars(l.data(), l.data() + (tab == std::string_view::npos ? l.size() : tab), number);
        // The number must fill everything before the tab: "12\tText" passes, "12a\tText" fails
        // because parsing stops at 'a', and "\tText" fails with tab 0.
        if (tab == std::string_view::npos || tab == 0 || r.ec != std::errc() || r.ptr != l.data() + tab) {
            out.errors.push_back(LineError(line, "no number and tab"));
            continue;
        }
        if (number >= static_cast<uint32_t>(base::kLanguageTextCount)) {
            out.errors.push_back(LineError(line, "number " + std::to_string(number) + " outside 0..19999"));
            continue;
        }
        // The first line with a number wins; later lines with it only add errors.
        if (!seen.insert(number).second) {
            out.errors.push_back(LineError(line, "number " + std::to_string(number) + " given twice"));
            continue;
        }
        const std::string_view text = l.substr(tab + 1);
        if (text.empty()) {
            out.errors.push_back(LineError(line, "number " + std::to_string(number) + " without text"));
            continue;
        }
        // Characters without a CP1252 byte become 0x01, so any 0x01 after conversion rejects the
        // line.
        const std::string cp = platform::Utf8ToCp1252(text, '\x01');
        if (cp.find('\x01') != std::string::npos) {
            out.errors.push_back(LineError(line, "a character outside code page 1252"));
            continue;
        }
        // The limit counts converted bytes, so a UTF-8 character of several bytes counts as one.
        if (cp.size() > tables::kLangLenText[0]) {
            out.errors.push_back(LineError(line, "text longer than 800 bytes"));
            continue;
        }
        out.entries.push_back({number, cp, line});
    }
    return out;
}

bool tables::BuildLanguageTable(const char* folder, const std::vector<tables::LanguageSourceEntry>& entries)
{
    std::string dir = folder ? folder : "";
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/')
        dir += dir[0] == '/' ? '/' : '\\';
    // Removing the data file first lets the quiet open create an empty table rather than add to
    // old records.
    platform::DeleteFile(dir + tables::kLanguageTableFile);

    auto bound = std::make_unique<LanguageRecord>();
    if (!DefineLanguageTable(*bound, dir.c_str(), true))
        return false;
    // The table just opened is the last in the dictionary; its number makes it current again for
    // the close.
    const uint16_t nr = static_cast<uint16_t>(storage::Dict().DBI_AnzahlTabellen - 1);
    auto record = std::make_unique<LanguageRecord>();
    bool ok = true;
    for (const tables::LanguageSourceEntry& e : entries) {
        record->Clear();
        record->SetLfdNr(e.number);
        record->Status() = tables::kLangStatusSet;
        record->SetText(0, 1, e.text.c_str());
        const CallCodeRec ctx = CallCodeRec::CallCodeRec_Code(DB_GiveCode(tables::kCC_LangBuildCreate), 0, 0);
        if (Index_Create(Tab(nr).file, record->bytes, tables::kLanguageRecordSize, nullptr, false, ctx) != 1) {
            ok = false;
            break;
        }
    }
    // The table is closed after a failed store as well.
    storage::Dict().DBI_AktTabelle = nr;
    DB_CloseByCode(0, 0, DB_GiveCode(tables::kCC_LangBuildClose), 0);
    return ok;
}
