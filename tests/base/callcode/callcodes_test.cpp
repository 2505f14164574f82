// Every call code of every module's list is unique and in 10000..65535. Each module
// makes its constants and its list from one table (base/callcode/callcode_table.h).
#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/folders/callcodes_folders.h"
#include "base/format/callcodes_values.h"
#include "base/language/callcodes_language.h"
#include "base/memory/callcodes_memory.h"
#include "base/messages/callcodes_messages.h"
#include "base/output/callcodes_export.h"
#include "base/startup/callcodes_startup.h"
#include "dialogs/lists/callcodes_lists.h"
#include "dialogs/masks/callcodes_masks.h"
#include "dialogs/masks/run/callcodes_run.h"
#include "printing/druck/callcodes_druck.h"
#include "printing/labels/callcodes_labels.h"
#include "printing/server/callcodes_server.h"
#include "readers/callcodes_readers.h"
#include "serverclient/accessdata/callcodes_zugangsdaten.h"
#include "serverclient/callcodes_serverclient.h"
#include "serverclient/login/callcodes_login.h"
#include "serverclient/tables/callcodes_servertables.h"
#include "starter/callcodes/callcodes_cloud.h"
#include "starter/callcodes/callcodes_starter.h"
#include "storage/access/callcodes_access.h"
#include "storage/blockfile/callcodes_blockfile.h"
#include "storage/dictionary/callcodes_dictionary.h"
#include "storage/index/callcodes_index.h"
#include "storage/records/callcodes_records.h"
#include "storage/selection/callcodes_selection.h"
#include "storage/server/callcodes_server.h"
#include "tables/check/callcodes_check.h"
#include "tables/convert/callcodes_convert.h"
#include "tables/definition/callcodes_definition.h"
#include "tables/import/callcodes_import.h"
#include "tables/language/callcodes_language.h"
#include "tables/lfdnr/callcodes_lfdnr.h"
#include "tables/open/callcodes_open.h"
#include "tables/protocol/callcodes_protocol.h"
#include "tables/records/callcodes_records_tables.h"
#include "tables/special/callcodes_special.h"
#include "tables/structure/callcodes_structure.h"
#include "tables/use/callcodes_use.h"
#include "tables/write/callcodes_write.h"

namespace {

// Names a module for problem texts and views its code array through a span, so no list is copied;
// a plain uint16_t array converts to it, as in the check below.
struct CodeList {
    const char* module;
    std::span<const uint16_t> codes;
};

// One entry per module header of call codes; a new module adds its list here.
const CodeList kAllLists[] = {
    {"export", base::kCallCodesExport},
    {"folders", base::kCallCodesFolders},
    {"messages", base::kCallCodesMessages},
    {"values", base::kCallCodesValues},
    {"memory", base::memcc::kCallCodesMemory},
    {"languagepool", base::kCallCodesLanguagePool},
    {"startup", base::kCallCodesStartup},
    {"starter", starter::kCallCodesStarter},
    {"cloud", starter::kCallCodesCloud},
    {"zugangsdaten", serverclient::kCallCodesZugangsdaten},
    {"serverclient", serverclient::kCallCodesServerClient},
    {"login", serverclient::kCallCodesLogin},
    {"servertables", serverclient::kCallCodesServerTables},
    {"dictionary", storage::kCallCodesDictionary},
    {"definition", tables::kCallCodesDefinition},
    {"open", tables::kCallCodesOpen},
    {"structure", tables::kCallCodesStructure},
    {"convert", tables::kCallCodesConvert},
    {"tablerecords", tables::kCallCodesTableRecords},
    {"use", tables::kCallCodesUse},
    {"check", tables::kCallCodesCheck},
    {"write", tables::kCallCodesWrite},
    {"lfdnr", tables::kCallCodesLfdNr},
    {"protocol", tables::kCallCodesProtocol},
    {"special", tables::kCallCodesSpecial},
    {"lists", dialogs::kCallCodesLists},
    {"language", tables::kCallCodesLanguage},
    {"import", tables::kCallCodesImport},
    {"blockfile", storage::kCallCodesBlockfile},
    {"storageserver", storage::kCallCodesStorageServer},
    {"index", storage::kCallCodesIndex},
    {"access", storage::kCallCodesAccess},
    {"records", storage::kCallCodesRecords},
    {"selection", storage::kCallCodesSelection},
    {"readers", rfid::kCallCodesReaders},
    {"masks", dialogs::kCallCodesMasks},
    {"maskrun", dialogs::kCallCodesMaskRun},
    {"druck", printing::kCallCodesDruck},
    {"druckserver", printing::kCallCodesDruckServer},
    {"labels", printing::labels::kCallCodesLabels},
};

// The problems of a set of lists: duplicates (naming both modules) and codes
// outside 10000..65535.
std::vector<std::string> FindProblems(std::span<const CodeList> lists)
{
    std::vector<std::string> problems;
    // seen maps each code to the first module that listed it, so a later copy is reported against
    // that module.
    std::map<uint16_t, std::string> seen;
    for (const CodeList& list : lists) {
        for (uint16_t code : list.codes) {
            // Only the lower bound needs a check, since a uint16_t cannot exceed 65535.
            if (code < 10000)
                problems.push_back(std::string(list.module) + ": " + std::to_string(code) + " out of range");
            // A low code is still entered in seen, so a repeated low code is reported both as out
            // of range and as a duplicate.
            auto [it, inserted] = seen.emplace(code, list.module);
            // A repeat inside one module names that module itself, as in "b: 65535 also in b".
            if (!inserted)
                problems.push_back(std::string(list.module) + ": " + std::to_string(code) + " also in " + it->second);
        }
    }
    // Problems come in list order and then in each list's own order, which the expected vector of
    // the check below relies on.
    return problems;
}

// Comparing with an empty vector makes a failure print every problem found.
TEST(CallCodes, AllModulesCodesAreUniqueAndInRange) { EXPECT_EQ(FindProblems(kAllLists), std::vector<std::string>{}); }

TEST(CallCodes, CheckFindsDuplicatesAcrossAndWithinModulesAndLowCodes)
{
    // a's 9999 is out of range, b's 51593 repeats a's, and b's second 65535 repeats its first.
    // 65535 itself is in range and 10000 is the lowest code accepted, so exactly the three
    // expected texts come out, in that order.
    static constexpr uint16_t a[] = {10000, 51593, 9999};
    static constexpr uint16_t b[] = {65535, 51593, 65535};
    const CodeList lists[] = {{"a", a}, {"b", b}};
    const std::vector<std::string> expected = {"a: 9999 out of range", "b: 51593 also in a", "b: 65535 also in b"};
    EXPECT_EQ(FindProblems(lists), expected);
}

}  // namespace
