// The details of one entry of the change protocol (tables/protocol/protocol.h):
// a mask over the protocol table that shows the main table, the key, the entry
// number, date, time, user, function, branch bytes, the field and both values in
// full, read-only (dialog 32185, or 32186 for a memo field).
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/masks/definition/maske.h"

class CProtokollDetailsMaske : public CMaske {
public:
    // `data`: the entry (the protocol record's bytes after its prefix) of a
    // protocol record that lies in full before and after it. With the key-text
    // flag the key is read from the protocol record; else `keyText` is shown.
    CProtokollDetailsMaske(uint16_t protocolTable, const uint8_t* data, bool keyTextFromRecord, const char* keyText);

    // Fills the dialog (controls 300..313, 40644, 40645), then the default set-up.
    int32_t InitDialog(uint8_t page, uint16_t tabPage, CMaskDialog* dialog) override;

    // The dialog that shows the entry: 32186 for a memo field, else 32185.
    int DialogId() const;
    // Defines the mask over the protocol table and runs it to view. 1 when the
    // dialog ended with OK.
    int Zeigen();

    uint16_t protocolTable = 0;
    const uint8_t* protocolData = nullptr;
    std::string keyText;
    uint8_t keyTextFromRecord = 0;
};
