// The table "Liste" of the tests of steps along key runs, as the tests and their
// child program (kv_table_runs) define it: Nr A 10 (main key), Code A 6 (a
// unique second index), Ort A 8 and Gruppe Y (each an index with the counter
// flag, whose keys run in equal runs), opened as a local table in a folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "storage/dictionary/catalogue.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"

namespace tabletest {

inline constexpr uint32_t kRunsRecordSize = 25;
inline constexpr uint32_t kRunsGruppeOffset = 24;

// A record of "Liste" as bytes.
struct RunsRecord {
    RunsRecord(const std::string& nr, const std::string& code, const std::string& ort, uint8_t gruppe)
        : bytes(kRunsRecordSize, 0)
    {
        Put(0, 10, nr);
        Put(10, 6, code);
        Put(16, 8, ort);
        bytes[kRunsGruppeOffset] = gruppe;
    }
    explicit RunsRecord(const std::vector<uint8_t>& record)
        : bytes(record.begin(), record.begin() + std::min<size_t>(record.size(), kRunsRecordSize))
    {
        bytes.resize(kRunsRecordSize, 0);
    }
    std::string Nr() const { return Text(0, 10); }
    std::string Code() const { return Text(10, 6); }
    std::string Ort() const { return Text(16, 8); }
    uint8_t Gruppe() const { return bytes[kRunsGruppeOffset]; }
    void SetOrt(const std::string& ort)
    {
        std::fill(bytes.begin() + 16, bytes.begin() + 24, uint8_t(0));
        Put(16, 8, ort);
    }

    std::vector<uint8_t> bytes;

private:
    std::string Text(uint32_t at, uint32_t length) const
    {
        const char* p = reinterpret_cast<const char*>(bytes.data()) + at;
        return std::string(p, strnlen(p, length));
    }
    void Put(uint32_t at, uint32_t length, const std::string& text)
    {
        std::memcpy(bytes.data() + at, text.data(), std::min<size_t>(text.size(), length));
    }
};

// Defines "Liste" and opens it in `folder` into `record` (kRunsRecordSize
// bytes, which must stay where they are while the table is open); the table
// becomes the current one. False when the open failed.
inline bool OpenRunsTable(std::vector<uint8_t>& record, const std::string& folder)
{
    DB_Tabelle("Liste");
    DB_Feld("Nr A 10 HI");
    DB_Feld("Code A 6 SI_Code");
    DB_Feld("Ort A 8 SIM_Ort");
    DB_Feld("Gruppe Y SIM_Gruppe");
    if (DB_Open(record.data(), kRunsRecordSize, 0, 0, 0, (folder + "/").c_str(), 1, 0, 0, 0, 0, 0, CallCodeRec(0)) !=
        tables::kOpenDone)
        return false;
    storage::Dict().DBI_AktTabelle = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
    return true;
}

}  // namespace tabletest
