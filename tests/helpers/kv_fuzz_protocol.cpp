// Fuzz driver for the entries of the change protocol as they come from a
// protocol table's file (DB_ProtokollWerte, DB_ProtokollFeldSuchen). Properties
// on every input:
//   - nothing is read outside the entry (the input's bytes, as the record that
//     holds them) and nothing written outside the outputs (the sanitizers);
//   - the stored lengths are used only when they hold together
//     (ProtokollLaengenLesen), else both outputs say the entry is damaged;
//   - a sound entry of an S field gives back its bytes (up to a zero byte, where
//     a text ends), the new value beginning with its shared prefix and ending
//     with its shared suffix.
//
// Input: the entry (the protocol record's bytes after its prefix); its size is
// the size the entry may use. See fuzz_driver.h for the modes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_driver.h"
#include "platform/byteorder.h"
#include "storage/dictionary/catalogue.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/protocol/protocol.h"
#include "ui/boxes/message_box.h"

namespace {

using Bytes = fuzz_driver::Bytes;
using namespace tables;

class CountingBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest&) override { return ui::IDOK; }
};

// The main table "Artikel" (fields of every compared kind) and its protocol
// table "ArtProt" in the catalogue (no files).
struct World {
    CountingBoxes boxes;
    uint16_t prot = 0;
    World()
    {
        ui::SetMessageBoxBackend(&boxes);
        DBI_TabZahl = 8;
        DBI_FeldZahl = 64;
        DB_Tabelle("Artikel");
        for (const char* f : {"Nr A 6 HI", "Bez A 20", "Kurz S 10", "Memo M 100", "Roh F 6", "Preis L", "Menge N 8 2",
                              "Datum D", "Wahl Y PROP_Eins|Zwei"})
            DB_Feld(f);
        DB_Tabelle("ArtProt");
        DB_Feld("Nr A 6 HI");
        DB_Feld("LfdNr U HI");
        DB_Feld("Daten F 400");
        Tab(0).protocolOn = 1;
        Tab(0).protocolTable = 1;
        Tab(0).protocolKind = 0;
        Tab(1).protocolPrefixLength = 6;
        prot = 1;
    }
};

World& TheWorld()
{
    static World* world = new World();
    return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& world = TheWorld();
    // The entry in a block of its own size, so that a read past it is seen.
    Bytes entry(data, data + size);
    const uint32_t n = static_cast<uint32_t>(size);
    auto oldText = std::make_unique<CStr20000>();
    auto newText = std::make_unique<CStr20000>();
    int32_t table = -1, field = -1;
    if (size >= kProtoValues)
        DB_ProtokollFeldSuchen(table, field, world.prot, entry.data());
    DB_ProtokollWerte(*oldText, *newText, world.prot, size >= kProtoValues ? entry.data() : nullptr, n);
    KV_DRIVER_CHECK(oldText->Length() <= int(kProtoMaxValue) && newText->Length() <= int(kProtoMaxValue));
    ProtokollLaengen l;
    const bool sound = ProtokollLaengenLesen(size ? entry.data() : nullptr, n, l);
    if (table >= 0 && field >= 0 && !sound) {
        KV_DRIVER_CHECK(std::strcmp(oldText->GetText(), kDamagedEntryText) == 0);
        KV_DRIVER_CHECK(std::strcmp(newText->GetText(), kDamagedEntryText) == 0);
    }
    if (table >= 0 && field >= 0 && sound && Feld(uint32_t(field)).type == 'S') {
        // The texts end at a zero byte of a value; up to there they are the bytes.
        const uint8_t* old = entry.data() + kProtoValues;
        const size_t oldShown = strnlen(reinterpret_cast<const char*>(old), l.L1);
        KV_DRIVER_CHECK(size_t(oldText->Length()) == oldShown);
        KV_DRIVER_CHECK(std::memcmp(oldText->GetText(), old, oldShown) == 0);
        KV_DRIVER_CHECK(newText->Length() <= l.L2);
        const size_t prefix = std::min<size_t>({l.C1, oldShown, size_t(newText->Length())});
        KV_DRIVER_CHECK(std::memcmp(oldText->GetText(), newText->GetText(), prefix) == 0);
        if (size_t(newText->Length()) == l.L2 && oldShown == l.L1)
            KV_DRIVER_CHECK(std::memcmp(oldText->GetText() + l.L1 - l.C2, newText->GetText() + l.L2 - l.C2, l.C2) == 0);
    }
    return 0;
}

namespace fuzz_driver {

// Sound entries of each field kind, as the writer makes them.
std::vector<Bytes> StartInputs()
{
    struct Start {
        const char* ident;
        uint8_t type;
        std::string before, after;
    } starts[] = {
        {"BEZ", 'A', "ABCDEF", "AXCDEF"},
        {"KURZ", 'S', "abc", "abXc"},
        {"MEMO", 'M', "Zeile1\nZ", "Zeile2"},
        {"ROH", 'F', "ab", "abc"},
        {"PREIS", 'L', "\x01\0\0\0", "\x02\0\0\0"},
        {"WAHL", 'Y', "\x01", "\x02"},
        {"DATUM", 'D', "\xE8\x07\x06\x0F", "\xE8\x07\x07\x01"},
    };
    std::vector<Bytes> out;
    for (const Start& s : starts) {
        const uint32_t length = static_cast<uint32_t>(std::max(s.before.size(), s.after.size()) + 2);
        Bytes a(length, 0), b(length, 0);
        const uint32_t at = s.type == 'S' ? 1 : 0;
        if (s.type == 'S') {
            a[0] = uint8_t(s.before.size());
            b[0] = uint8_t(s.after.size());
        }
        std::memcpy(a.data() + at, s.before.data(), s.before.size());
        std::memcpy(b.data() + at, s.after.data(), s.after.size());
        const ProtokollLaengen l = ProtokollVergleich(s.type, a.data(), b.data(), length);
        Bytes e(kProtoValues + l.L1 + (l.L2 - l.C1 - l.C2) + 8, 0);
        platform::StoreLE32(&e[kProtoEntryNr], 1);
        e[kProtoFunction] = 1;
        std::memcpy(&e[kProtoIdent], s.ident, std::strlen(s.ident));
        e[kProtoType] = s.type;
        platform::StoreLE16(&e[kProtoL1], l.L1);
        platform::StoreLE16(&e[kProtoC1], l.C1);
        platform::StoreLE16(&e[kProtoC2], l.C2);
        platform::StoreLE16(&e[kProtoL2], l.L2);
        std::memcpy(&e[kProtoValues], a.data() + at, l.L1);
        std::memcpy(&e[kProtoValues + l.L1], b.data() + at + l.C1, l.L2 - l.C1 - l.C2);
        out.push_back(e);
    }
    return out;
}

}  // namespace fuzz_driver
