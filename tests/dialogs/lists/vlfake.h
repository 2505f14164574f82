// A row source for the list tests: sorted names that counts its row reads.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "base/strings/fold.h"
#include "dialogs/lists/vlobject.h"

namespace vl_test {

class FakeList : public VL_Object {
public:
    // `rows` as given (row n is rows[n - 1]).
    explicit FakeList(std::vector<std::string> rows = {}) : rows_(std::move(rows))
    {
        lastRow = static_cast<uint32_t>(rows_.size());
    }

    void GetRowText(CStr1000& out, uint32_t row, int purpose) override
    {
        ++reads;
        if (inAccess == 0)
            ++readsOutsideAccess;
        readRows.push_back(row);
        out.Assign(row >= 1 && row <= rows_.size() ? rows_[row - 1].c_str() : "");
        lastPurpose = purpose;
    }
    int HandleKey(int key, uint32_t* current) override
    {
        keysSeen.push_back(key);
        return onKey ? onKey(key, current) : 0;
    }
    void BeginDataAccess() override
    {
        ++accesses;
        ++inAccess;
        if (inAccess > 1)
            nested = true;
    }
    void EndDataAccess() override { --inAccess; }
    void Reload() override
    {
        ++reloads;
        if (onReload)
            onReload();
    }

    std::vector<std::string>& Rows() { return rows_; }
    void ResetCounts()
    {
        reads = 0;
        readRows.clear();
    }

    int reads = 0;
    int readsOutsideAccess = 0;
    std::vector<uint32_t> readRows;
    int lastPurpose = -1;
    int accesses = 0;
    int inAccess = 0;
    bool nested = false;
    int reloads = 0;
    std::vector<int> keysSeen;
    std::function<int(int, uint32_t*)> onKey;
    std::function<void()> onReload;

private:
    std::vector<std::string> rows_;
};

// The folded key of a text, as the list searches on it (width 0: the whole text).
inline std::string Folded(const std::string& text, int width = 0)
{
    CStr2000 key;
    MakeFoldedKey(key, text.c_str(), static_cast<uint16_t>(width), 0);
    return key.GetText();
}

// 40,000 names sorted by their folded keys; among them "Müller ...",
// "Mueller ..." and "Möller ..." rows.
inline std::vector<std::string> SortedNames(int count = 40000)
{
    static const char* const kBases[] = {
        "Adler",   "Bauer",   "Becker", "Braun",  "Fischer", "Hartmann",   "Hoffmann", "Huber",     "Jung",
        "Keller",  "Koch",    "Krüger", "Lange",  "Lehmann", "Maier",      "Meyer",    "Möller",    "Mueller",
        "Müller",  "Neumann", "Otto",   "Peters", "Richter", "Schäfer",    "Schmidt",  "Schneider", "Schulz",
        "Schwarz", "Wagner",  "Weber",  "Werner", "Wolf",    "Zimmermann",
    };
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(static_cast<size_t>(count));
    const int bases = static_cast<int>(std::size(kBases));
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s %05d", kBases[i % bases], i / bases);
        CStr2000 key;
        MakeFoldedKey(key, name, 0, 0);
        keyed.emplace_back(key.GetText(), name);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> rows;
    rows.reserve(keyed.size());
    for (auto& k : keyed)
        rows.push_back(std::move(k.second));
    return rows;
}

// The language texts of the list, as the table holds them, for the time of a
// test.
struct ListTexts {
    ListTexts()
    {
        base::LanguagePool_AddText(1045, "Die Liste enthält keine Einträge.");
        base::LanguagePool_AddText(1046, "Suchen:");
        base::LanguagePool_AddText(1047, "Weitersuchen");
        base::LanguagePool_AddText(1048, "Neu laden");
    }
    ~ListTexts() { base::LanguagePool_Reset(); }
};

}  // namespace vl_test
