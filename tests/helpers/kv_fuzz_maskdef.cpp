// Fuzz driver for the field-definition language of masks (CMaske::DB_MFeldByName
// and DB_MFeld). Properties on every input:
//   - nothing is read or written outside the descriptors, the lock table and the
//     records (the sanitizers);
//   - at most the mask's capacity of fields is defined; each field's page lies
//     within the mask's pages and its radio group within the radio objects;
//   - the lock table holds at most 550 entries, the entries of the fields lie
//     together, do not overlap and fill the table exactly (no dead copies); every
//     compare mode is 0..3 and only the four flag bits are used;
//   - a resolved field target names a defined field; a parent field comes
//     before its field;
//   - the same holds after ResolveLockFields, and a snapshot of the mask's
//     tables sees no change.
//
// Input: byte 0 sets the mask's all-read-only flag (bit 0) and its current
// definition page (bits 1-2). Then each byte: 0 ends a definition (the next one
// starts), 1 is a blank, 2..127 is a word of the dictionary below (keywords,
// field names, numbers, signs of lock conditions), 128..255 that byte itself.
// Each definition goes to DB_MFeldByName with a control id of its own (some
// repeated, so the duplicate check runs). See fuzz_driver.h for the modes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/services/snapshot.h"
#include "fuzz_driver.h"
#include "storage/dictionary/catalogue.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "ui/boxes/message_box.h"

namespace {

using Bytes = fuzz_driver::Bytes;

const char* const kWords[] = {
    // keywords
    "HIDE",
    "FNABKS",
    "NA",
    "NA_HIDE",
    "NA_NOENABLE",
    "NAI",
    "NAI_HIDE",
    "NAI_NOENABLE",
    "NAI_NODISABLE",
    "NAI_NOSHOW",
    "FLAG",
    "NFLAG",
    "NNA",
    "SFMUSS",
    "MPROC",
    "TRANSF",
    "LFF",
    "ZTERM",
    "FILIAL",
    "FILSTA",
    "FILKEY",
    "ACTION",
    "RTF",
    "NOCOURIER",
    "HEX",
    "NOSTERN",
    "ALPHADAT",
    "NAUFW",
    "SFDBNORMAL",
    "PGDN",
    "TOPDOWN",
    "ZUKUNFT1",
    "ZUKUNFT2",
    "WHEEL",
    "VONBIS",
    "DROPFILES",
    "HBL",
    "NOSF",
    "RB",
    "@?",
    "@=",
    // lock conditions
    "?",
    "!",
    "+",
    "#",
    "-",
    "=",
    "<",
    ">",
    ",",
    ";",
    ":",
    "_",
    "AL2",
    "ALL",
    "ZDB",
    "ZPB",
    "TXT",
    "HWT",
    "RHT",
    "BTX",
    // numbers
    "0",
    "1",
    "2",
    "3",
    "9",
    "32",
    "33",
    "43",
    "44",
    "255",
    "256",
    "303",
    "304",
    "305",
    "65535",
    "65536",
    "99999999999",
    // field names
    "Name",
    "Ort",
    "Anrede",
    "Aktiv",
    "LGrp",
    "LNr",
    "Notiz",
    "Quelle",
    "Sprache",
    "Nummer",
    "Land->Bez",
    "Land.Grp",
    "Land->Nr",
    "Nix",
    "Nix->Name",
    // token reader
    "'",
    "~",
    "\xA7",
    "nai",
    "ß",
};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

// Counts the boxes instead of showing them.
class CountingBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest&) override
    {
        ++shown;
        return ui::IDOK;
    }
    int shown = 0;
};

struct World {
    CountingBoxes boxes;
    std::vector<std::vector<uint8_t>> records;
    World()
    {
        ui::SetMessageBoxBackend(&boxes);
        DBI_TabZahl = 8;
        DBI_FeldZahl = 64;
        DB_Tabelle("Land");
        DB_Feld("Grp W HI");
        DB_Feld("Nr W HI");
        DB_Feld("Bez A 20");
        DB_Tabelle("Kunde");
        for (const char* f : {"Nummer U HI", "Name A 30", "Ort A 30", "Anrede Y", "Aktiv B", "LGrp W SF_Land",
                              "LNr W SF_Land", "Notiz M 40", "Quelle A 40", "Sprache A 10 MTUSPRED"})
            DB_Feld(f);
        for (uint16_t t = 0; t < 2; ++t) {
            TabDef& d = Tab(t);
            uint32_t size = 1;
            for (uint32_t f = d.firstField; storage::OwnsField(d, f); ++f)
                size = std::max(size, Feld(f).offset + Feld(f).length);
            records.emplace_back(size, 0);
            d.recordBuffer = records.back().data();
            d.file.recordSize1 = d.file.recordSize2 = size;
        }
        storage::Dict().DBI_AktTabelle = 1;
    }
};

World& TheWorld()
{
    static World* world = new World();
    return *world;
}

void CheckMask(CMaske& mask)
{
    constexpr uint16_t kCapacity = 12;
    KV_DRIVER_CHECK(mask.fieldCount <= kCapacity);
    const auto& locks = mask.LockTable();
    KV_DRIVER_CHECK(locks.size() <= static_cast<size_t>(dialogs::kMaxLockEntries));
    std::vector<int> owner(locks.size(), -1);
    for (uint32_t i = 0; i < mask.fieldCount; ++i) {
        const Maskenfeld& f = *mask.Field(i);
        KV_DRIVER_CHECK(f.page <= dialogs::kMaxSubPages);
        KV_DRIVER_CHECK(f.radioCount <= dialogs::kMaxRadioButtons);
        KV_DRIVER_CHECK(f.parentField == dialogs::kNoParentField || f.parentField < i);
        KV_DRIVER_CHECK(f.firstLock + static_cast<size_t>(f.lockCount) <= locks.size());
        for (uint32_t k = 0; k < f.lockCount; ++k) {
            KV_DRIVER_CHECK(owner[f.firstLock + k] == -1);
            owner[f.firstLock + k] = static_cast<int>(i);
        }
    }
    for (int o : owner)
        KV_DRIVER_CHECK(o != -1);
    for (const dialogs::MaskLockEntry& e : locks) {
        KV_DRIVER_CHECK(e.compareMode <= 3);
        KV_DRIVER_CHECK((e.flags & ~0x1F) == 0);
        if (e.resolved && (e.flags & dialogs::kLockFieldTarget))
            KV_DRIVER_CHECK(e.target < mask.fieldCount);
        if (!(e.flags & dialogs::kLockFieldTarget))
            KV_DRIVER_CHECK(e.target == dialogs::kLockGroup || e.target >= 40000);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    World& world = TheWorld();
    world.boxes.shown = 0;
    auto mask = std::make_unique<CMaske>();
    KV_DRIVER_CHECK(mask->DB_Maske_Init(50000, 50001, 1, 100, 12) == 1);
    mask->allReadOnly = data[0] & 1;
    mask->currentDefPage = static_cast<uint8_t>((data[0] >> 1) & 3);
    mask->repeatNumber = 2;
    mask->secondNumber = -1;
    std::string definition;
    uint16_t id = 200;
    const auto define = [&] {
        mask->DB_MFeldByName(definition.c_str(), id, static_cast<uint16_t>(id % 3 ? 0 : 40180 + id % 20));
        id = static_cast<uint16_t>(id % 5 == 0 ? id : id + 1);
        id = static_cast<uint16_t>(id + 1);
        definition.clear();
        CheckMask(*mask);
    };
    for (size_t i = 1; i < size; ++i) {
        const uint8_t b = data[i];
        if (b == 0)
            define();
        else if (b == 1)
            definition += ' ';
        else if (b < 0x80)
            definition += kWords[(b - 2) % kWordCount];
        else
            definition += static_cast<char>(b);
    }
    define();
    mask->ResolveLockFields();
    CheckMask(*mask);
    MaskRecordSnapshot snapshot(mask.get(), -1, 1);
    KV_DRIVER_CHECK(!snapshot.HasChanged());
    return 0;
}

namespace fuzz_driver {

// Encodes definitions written as words of the dictionary, separated by blanks;
// "|" ends a definition.
Bytes Encode(uint8_t head, const std::vector<std::string>& words)
{
    Bytes out{head};
    for (const std::string& w : words) {
        if (w == "|") {
            out.push_back(0);
            continue;
        }
        if (w == " ") {
            out.push_back(1);
            continue;
        }
        const auto at = std::find_if(kWords, kWords + kWordCount, [&](const char* k) { return w == k; });
        if (at == kWords + kWordCount) {
            std::fprintf(stderr, "'%s': ", w.c_str());
            fuzz_driver::CheckFailed("a starting input uses a word outside the dictionary", __FILE__, __LINE__);
        }
        out.push_back(static_cast<uint8_t>(2 + (at - kWords)));
    }
    return out;
}

std::vector<Bytes> StartInputs()
{
    std::vector<Bytes> out;
    out.push_back(Encode(0, {"Name", "|", "Anrede", " ", "RB", "3", "|", "Ort", " ", "?", "2", "-", "3", "ALL"}));
    out.push_back(
        Encode(1, {"Name",  " ", "!",   "#", "1",     "ZPB", "3",   " ", "?",      "Ort", " ", "?", "1", ";",
                   "Notiz", "|", "Ort", "|", "Notiz", " ",   "RTF", "|", "Quelle", " ",   "?", "1", ":", "Notiz"}));
    out.push_back(Encode(2, {"LGrp", "|",         "LNr",     "|",  "Land->Bez", "|", "Name", " ",
                             "@?",   "Land->Bez", " ",       "@=", "Quelle",    "|", "LNr",  " ",
                             "NOSF", "|",         "Sprache", " ",  "NAI",       " ", "nai"}));
    out.push_back(Encode(
        4, {"Name", " ",  "2", " ", "?",   "Ort", "|", "Ort", " ",   "2", "|", "Nummer",      " ",   "33", " ",
            "RB",   "44", " ", "?", "ZPB", "305", " ", "?",   "ZDB", " ", "?", "99999999999", "Ort", " ",  "ZDB"}));
    // Many entries of two fields in turn, so that entries move and the table fills.
    std::vector<std::string> many = {"Name"};
    for (int i = 0; i < 40; ++i)
        for (const char* w : {" ", "?", "1", "ZPB", "2", " ", "!", "<", "3", ",", "9", "Ort", " ", "?", "AL2"})
            many.push_back(w);
    many.push_back("|");
    many.push_back("Ort");
    for (int i = 0; i < 30; ++i)
        for (const char* w : {" ", "?", "0", "ALL", " ", "?", "Name"})
            many.push_back(w);
    out.push_back(Encode(0, many));
    // More entries than the table holds, the two fields in turn.
    std::vector<std::string> full;
    for (int i = 0; i < 3; ++i) {
        full.push_back(i % 2 ? "Ort" : "Name");
        for (int k = 0; k < 200; ++k)
            for (const char* w : {" ", "?", "1", "ZPB", "2"})
                full.push_back(w);
        full.push_back("|");
    }
    out.push_back(Encode(0, full));
    out.push_back(Encode(6, {"'", "Name", " ", "NA", "'", " ", "~", " ", "\xA7", " ", "Nix", "|", "Nix->Name", "|",
                             "Land.Grp", " ", "HIDE", " ", "FLAG"}));
    return out;
}

}  // namespace fuzz_driver
