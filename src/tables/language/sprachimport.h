// The import of translated texts into the language table.
//
// A translated file is read row by row: column 1 the text number, column 2 the
// translated main text, column 3 its comment, all for the chosen language (the
// pool's language A, see ReadLanguageChoice). The import opens the language table
// itself (its own record buffer) and closes it at its end, so it works whether or
// not the texts were loaded before. Imported texts are stored in the table's
// escaped form (tables::EscapeLanguageText), so that loading them gives back what
// was imported.
//
// ImportSatz results: 1 the text was stored; 0 the row was passed over (number
// 0, no text, or the number is not in the table and the box was answered with
// OK); -1 the box was answered with Cancel (the caller ends the import).
#pragma once

#include <memory>
#include <string>

#include "tables/import/cimport.h"
#include "tables/language/languagetable.h"

class CSprachImport : public CImport {
public:
    // Opens the language table in `folder` (null: the default data folder); a
    // failed open has shown the open's message and leaves IsOpen() false (every
    // row then answers 0).
    explicit CSprachImport(const char* folder = nullptr);
    ~CSprachImport() override;

    bool IsOpen() const { return open_; }

    void ImportStart() override;
    int ImportFeld(std::string_view text, uint8_t field) override;
    int ImportSatz() override;

private:
    std::unique_ptr<LanguageRecord> table_;     // the open table's record buffer
    std::unique_ptr<LanguageRecord> imported_;  // the row being imported
    uint16_t tableNr_ = 0;
    bool open_ = false;
};
