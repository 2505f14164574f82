// The list of a change protocol table: one row per protocol record, in the
// order of the table's current index, with the entry number, date, time, user,
// field identifier and both values. Enter shows the details of the entry
// (CProtokollDetailsMaske).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dialogs/lists/vlobject.h"

class DB_UseObj;

class ProtokollVL : public VL_Object {
public:
    // A list over `protocolTable`, its rows counted. With the key-text flag the
    // details take the key from the record; else they show `keyText`.
    ProtokollVL(uint16_t protocolTable, bool keyTextFromRecord, const char* keyText);
    ~ProtokollVL() override;

    void GetRowText(CStr1000& out, uint32_t row, int purpose) override;
    int HandleKey(int key, uint32_t* currentRow) override;
    void BeginDataAccess() override;
    void EndDataAccess() override;
    void Reload() override;

    // Counts the records of the protocol table into the last row.
    void CountRows();

    uint16_t protocolTable = 0;
    // The entry of the record read last (after the table's prefix), or null.
    const uint8_t* protocolData = nullptr;
    std::string keyText;
    uint8_t keyTextFromRecord = 0;

    // The row of one protocol record (`record`: the whole record of `size`
    // bytes; the prefix is the protocol table's).
    static void FormatRow(CStr1000& out, uint16_t protocolTable, const uint8_t* record, uint32_t size);

private:
    // Reads the record at position `row` into the protocol table's buffer.
    bool ReadRow(uint32_t row);
    std::unique_ptr<DB_UseObj> use_;
};
