// A small catalogue for the mask tests and a record of the boxes they show.
//
// DefineTables defines, in this order:
//   0 "Land":    Grp W HI, Nr W HI, Bez A 20 (a key of two fields)
//   1 "Kunde":   the main table of most masks; LGrp and LNr link to Land (SF_),
//                LGrp heading the link group; Sprache carries MTUSPRED
//   2 "MEMVARZ": a memory-only table
// Record buffers are bound by the fixture (no files are opened).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/memory/memmanager_fixture.h"
#include "base/memory/stringpool.h"
#include "base/messages/errortext.h"
#include "base/strings/cstr.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/services/maskglobals.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/lookup.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "ui/boxes/message_box.h"

namespace masktest {

// Keeps every box's text and answers OK.
class RecordingBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest& r) override
    {
        texts.emplace_back(r.text);
        return ui::IDOK;
    }
    std::vector<std::string> texts;
};

// The text of message box n with one insert, without its call-code line.
inline std::string MessageText(int n, const char* insert = nullptr)
{
    CStr1000 t;
    BuildErrorNumberText(t, n, 1, CallCodeRec(), insert);
    return t.GetText();
}

class MaskFixture : public memtest::MemFixture {
protected:
    MaskFixture() : MemFixture(memtest::GrowingArena(64 << 20, 4 << 20, 1 << 20))
    {
        storage::ResetCatalogue();
        DBI_TabZahl = 140;
        DBI_FeldZahl = 2000;
        previous_ = ui::SetMessageBoxBackend(&boxes);
        dialogs::ResetMaskGlobals();
        tables::ResetOpenState();
    }
    ~MaskFixture() override
    {
        dialogs::ResetMaskGlobals();
        ui::SetMessageBoxBackend(previous_);
        storage::ResetCatalogue();
        DBI_StringBufferFreeAll();
    }

    // Defines the three tables and binds their record buffers.
    void DefineTables()
    {
        DB_Tabelle("Land");
        DB_Feld("Grp W HI");
        DB_Feld("Nr W HI");
        DB_Feld("Bez A 20");
        DB_Tabelle("Kunde");
        DB_Feld("Nummer U HI");
        DB_Feld("Name A 30");
        DB_Feld("Ort A 30");
        DB_Feld("Anrede Y");
        DB_Feld("Aktiv B");
        DB_Feld("LGrp W SF_Land");
        DB_Feld("LNr W SF_Land");
        DB_Feld("Notiz M 40");
        DB_Feld("Quelle A 40");
        DB_Feld("Sprache A 10 MTUSPRED");
        DB_Tabelle("MEMVARZ");
        DB_Feld("Wert W");
        DB_Feld("Text A 10");
        for (uint16_t t = 0; t < 3; ++t)
            Bind(t);
        storage::Dict().DBI_AktTabelle = 1;
    }

    // Gives table t a zeroed record buffer of its fields' size.
    void Bind(uint16_t t)
    {
        TabDef& d = Tab(t);
        uint32_t size = 1;
        for (uint32_t f = d.firstField; storage::OwnsField(d, f); ++f)
            size = std::max(size, Feld(f).offset + Feld(f).length);
        buffers_.emplace_back(size, 0);
        d.recordBuffer = buffers_.back().data();
        d.file.recordSize1 = d.file.recordSize2 = size;
    }

    // The global number of a field ("Tab->Feld" or a field of the current table).
    static uint32_t F(const char* name)
    {
        uint16_t table;
        uint32_t field = 0;
        EXPECT_TRUE(DB_SucheFeld(name, table, field, CallCodeRec())) << name;
        return field;
    }

public:
    static uint32_t FieldNr(const char* name) { return F(name); }

protected:
    static uint8_t* Bytes(const char* name) { return static_cast<uint8_t*>(DB_SucheFeldAdresse(name, CallCodeRec())); }

    // The boxes shown since the last call.
    std::vector<std::string> TakeBoxes()
    {
        std::vector<std::string> out;
        out.swap(boxes.texts);
        return out;
    }
    // Whether a box starting with the text of message n (with the insert) was shown.
    static bool Shown(const std::vector<std::string>& texts, int n, const char* insert)
    {
        const std::string want = MessageText(n, insert);
        for (const std::string& t : texts)
            if (t.compare(0, want.size(), want) == 0)
                return true;
        return false;
    }

    RecordingBoxes boxes;
    std::vector<std::vector<uint8_t>> buffers_{};

private:
    ui::MessageBoxBackend* previous_ = nullptr;
};

}  // namespace masktest
