// Masks over real tables in a temporary folder: "Kunde" (Nr A 6 main key, Name,
// Ort, Intern without protocol) with its change protocol in "KundProt" (the
// customer number as the prefix, then the entry), and a mask over "Kunde".
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/run/runstate.h"
#include "dialogs/masks/services/maskglobals.h"
#include "platform/byteorder.h"
#include "support/serverlog.h"
#include "tables/globals/globals.h"
#include "tables/protocol/protocol.h"
#include "tables/write/write_fixture.h"
#include "ui/dialog/dialog_template.h"

namespace runtest {

// Registers the description of a mask page under `id` (replacing one there):
// the controls given, then OK (the default button) and "Abbrechen" side by side
// at (x, y). `style` is added to the dialog's own.
inline void RegisterOkCancelTemplate(int id, const char* caption, int cx, int cy,
                                     std::vector<ui::ControlTemplate> controls, int x, int y, uint32_t style = 0)
{
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    ui::DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.style |= style;
    t.cx = cx;
    t.cy = cy;
    t.controls = std::move(controls);
    t.controls.push_back({1, ui::ControlKind::PushButton, "OK", x, y, 40, 14, tab | ui::BS_DEFPUSHBUTTON});
    t.controls.push_back({2, ui::ControlKind::PushButton, "Abbrechen", x + 50, y, 40, 14, tab});
    ui::UnregisterDialogTemplate(id);
    ui::RegisterDialogTemplate(t);
}

class RunFixture : public writetest::WriteFixture {
protected:
    RunFixture()
    {
        dialogs::ResetMaskGlobals();
        dialogs::ResetRunState();
        tables::ResetTableGlobals();
    }
    ~RunFixture() override
    {
        dialogs::ResetMaskGlobals();
        dialogs::ResetRunState();
        tables::ResetTableGlobals();
    }

    void OpenKunde(const char* keyField = "Nr A 6 HI")
    {
        kunde_ = Open("Kunde", {keyField, "Name A 20", "Ort A 12", "Intern A 8 NOPRO"});
        prot_ = Open("KundProt", {keyField, "LfdNr U HI", "Daten F 120"});
        Tab(kunde_).protocolOn = 1;
        Tab(kunde_).protocolTable = prot_;
        Tab(prot_).protocolPrefixLength = Feld(Tab(kunde_).firstField).length;
        Use(kunde_);
    }
    // A mask over Kunde with its three input fields.
    void Define(CMaske& mask, int32_t kind = 4)
    {
        ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, kunde_, 4711, 4), 1);
        mask.DB_MFeldByName("Kunde->Nr", 1000);
        mask.DB_MFeldByName("Kunde->Name", 1001);
        mask.DB_MFeldByName("Kunde->Ort", 1002);
        mask.editKind = kind;
        mask.maskMode = 0;
    }
    // Puts a key into the record buffer the way the user types it into the key field.
    void TypeKey(const std::string& nr)
    {
        Use(kunde_);
        Zero(kunde_);
        Put(kunde_, 0, nr);
    }
    // A mask of edit kind 4 over Kunde with record "K1" prepared for editing,
    // as after the user typed its key.
    void EditK1(CMaske& mask)
    {
        Define(mask, 4);
        TypeKey("K1");
        ASSERT_EQ(mask.DB_Edit(false), 1);
    }
    std::string Field(int k) { return Text(kunde_, k); }
    // The record of key nr as stored ("" for each field when there is none).
    std::vector<std::string> Stored(const std::string& nr)
    {
        std::vector<uint8_t> keep(Rec(kunde_), Rec(kunde_) + T(kunde_).file.recordSize1);
        Use(kunde_);
        Zero(kunde_);
        Put(kunde_, 0, nr);
        std::vector<std::string> out;
        if (DB_Read(0, 3, 1, 1) == 1)
            for (uint32_t k = 0; k < storage::FieldsOf(Tab(kunde_)); ++k)
                out.push_back(Text(kunde_, int(k)));
        std::memcpy(Rec(kunde_), keep.data(), keep.size());
        return out;
    }
    // Field k's bytes of the stored record of key `key` in `table` ("<none>"
    // when there is none); the work record stays as it was.
    std::string StoredFieldBytes(uint16_t table, const std::string& key, int k)
    {
        std::vector<uint8_t> keep(Rec(table), Rec(table) + T(table).file.recordSize1);
        Use(table);
        Zero(table);
        Put(table, 0, key);
        std::string out = "<none>";
        if (DB_Read(0, 3, 1, 1) == 1)
            out.assign(reinterpret_cast<const char*>(At(table, k)), Feld(Tab(table).firstField + k).length);
        std::memcpy(Rec(table), keep.data(), keep.size());
        return out;
    }
    // The protocol entries of a customer: (field identifier, entry number).
    std::vector<std::pair<std::string, int32_t>> ProtocolOf(const std::string& nr)
    {
        std::vector<std::pair<std::string, int32_t>> out;
        const uint32_t prefix = Tab(prot_).protocolPrefixLength;
        Use(prot_);
        DB_FirstByCode(1);
        while (DB_Status() == 0 && out.size() < 1000) {
            if (DB_Get(0, 3, 1) == 1 && Text(prot_, 0) == nr) {
                const uint8_t* e = Rec(prot_) + prefix;
                out.emplace_back(std::string(reinterpret_cast<const char*>(e + tables::kProtoIdent)),
                                 platform::LoadLE32s(e + tables::kProtoEntryNr));
            }
            DB_Next(1);
        }
        Use(kunde_);
        return out;
    }

    uint16_t kunde_ = 0, prot_ = 0;
};

}  // namespace runtest
