// Storing the record of a mask: CMaske::SaveRecord.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/callcode/guards.h"
#include "base/language/language.h"
#include "base/memory/stringpool.h"
#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/run/callcodes_run.h"
#include "dialogs/masks/run/recent.h"
#include "dialogs/masks/run/runstate.h"
#include "dialogs/masks/services/maskglobals.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/fieldtext.h"
#include "storage/keybuild/keybuild.h"
#include "tables/check/check.h"
#include "tables/errors/handleerror.h"
#include "tables/lfdnr/lfdnr.h"
#include "tables/protocol/protocol.h"
#include "tables/records/recordinterface.h"
#include "tables/special/special.h"
#include "tables/use/use.h"
#include "tables/write/write.h"

using namespace dialogs;

namespace {

// The main-index keys of two records of the table differ.
bool KeysDiffer(uint16_t table, const uint8_t* a, const uint8_t* b)
{
    const TabDef& t = Tab(table);
    // A table without indexes never reports a key change, so its changed records are written with
    // DB_Write.
    if (t.indexCount == 0)
        return false;
    const uint32_t n = t.indexes[0].keyLength;
    // Both buffers are one byte longer than the key and zero-filled, but only the first keyLength
    // bytes are compared.
    std::vector<uint8_t> ka(n + 1, 0), kb(n + 1, 0);
    // The key build context selects index 0 of the table for both builds and ends with this scope.
    storage::ScopedKeyBuildContext context(table, 0);
    DB_BaueIndexSchluessel(a, ka.data());
    DB_BaueIndexSchluessel(b, kb.data());
    return std::memcmp(ka.data(), kb.data(), n) != 0;
}

}  // namespace

int CMaske::SaveRecord(bool ask, uint8_t* cancelledOut, int saveType)
{
    const CLevelSetObj level = CLevelSetObj::CLevelSetObj_Limit(2);
    uint8_t cancelledLocal = 0;
    uint8_t& cancelled = cancelledOut ? *cancelledOut : cancelledLocal;
    cancelled = 0;
    // Only mask modes 0 and 3 store; any other mode answers 1 without touching the record.
    if (maskMode != 0 && maskMode != 3)
        return 1;

    // The key-change flag is cleared for the store and given back by refused, so a refused store
    // leaves the flag as it was.
    const uint8_t keptKeyChange = keyChanged;
    keyChanged = 0;
    searchState = 1;
    changeList_.clear();
    DBI_Use(mainTable, Ctx(kCC_SaveMainTable), 0);
    TabDef& t = Tab(mainTable);
    uint8_t* record = static_cast<uint8_t*>(t.recordBuffer);
    const uint32_t size = t.file.recordSize1;
    // The remembered record at the record's size (a shorter one zero-filled).
    std::vector<uint8_t> before;
    if (!remembered_.empty()) {
        before.assign(size, 0);
        // Example: with a 120-byte record and a 100-byte remembered copy, bytes 100 to 119 of
        // before are 0.
        std::memcpy(before.data(), remembered_.data(), std::min<size_t>(size, remembered_.size()));
    }

    // Every end that is not a finished store or release puts the state back.
    const auto refused = [&] {
        keyChanged = keptKeyChange;
        searchState = 0;
        return 0;
    };
    // The current buffer becomes the new remembered record. Save type 2 keeps the editing state;
    // the other types reset the search state, the key flag and the seek number.
    const auto finished = [&](int answer) {
        RememberRecord();
        if (saveType == 2) {
            keyChanged = keptKeyChange;
            searchState = 0;
        } else {
            searchState = 1;
            keyChanged = 0;
            seekNumber = 0;
        }
        return answer;
    };

    // A missing record buffer or a failed record check refuses before anything is compared.
    if (!record || !DB_SatzPruefung(mainTable, 0, DB_GiveCode2(kCC_SaveCheck, callChain), false,
                                    before.empty() ? nullptr : before.data(), nullptr, false))
        return refused();

    bool changed = false, keyChange = false;
    if (!before.empty()) {
        // A true answer from the table's compare procedure marks a change and puts CPROC at the
        // head of the change list.
        if (t.procs3.compare && t.procs3.compare(before.data())) {
            changed = true;
            changeList_ = "CPROC";
        }
        // A field left out of the change protocol (a date defined without a
        // length is one) still makes a change when the mask shows it: the
        // value was typed, and only the protocol passes it by.
        const auto shown = [&](uint32_t f) {
            for (uint16_t i = 0; i < fieldCount && i < fields_.size(); ++i)
                if (fields_[i].table == mainTable && fields_[i].field == f)
                    return true;
            return false;
        };
        for (uint32_t f = t.firstField; storage::OwnsField(t, f); ++f) {
            const FeldDef& d = Feld(f);
            // Fields reaching past the record size are skipped, as are protocol-excluded fields
            // that the mask does not show.
            if (uint64_t(d.offset) + d.length > size || (d.flags & storage::kFeldFlag_NOPRO && !shown(f)))
                continue;
            if (std::memcmp(record + d.offset, before.data() + d.offset, d.length) == 0)
                continue;
            changed = true;
            // Example: a compare hit followed by changed fields labelled Name and Ort gives the
            // list CPROC,Name,Ort.
            if (!changeList_.empty())
                changeList_ += ',';
            if (const char* name = DBI_StringBufferText(d.label))
                changeList_ += name;
        }
        // A differing main-index key later sends the update through DB_SpecialWrite with the old
        // record instead of DB_Write.
        keyChange = KeysDiffer(mainTable, before.data(), record);
    } else {
        changed = true;
    }
    // A record that is not held is new and counts as changed here, whatever the comparison found.
    if (!recordHeld)
        changed = true;
    // Edit kinds 16 and 512 drop the change flag, so with them nothing is ever stored.
    if (editKind == 16 || editKind == 512)
        changed = false;

    bool store = changed;
    if (changed && ask) {
        bool cancel = false;
        // The question text is 878 for a held record and 879 for a new one; answering no stores
        // nothing.
        store = AskQuestion(GetLanguageText(recordHeld ? 878 : 879), &cancel);
        if (cancel) {
            // Cancel keeps the record as it is, held or new.
            cancelled = 1;
            return refused();
        }
    }
    if (!store) {
        // Nothing stored: a held record is released unless it is kept for editing.
        if (recordHeld && saveType != 2) {
            DB_ReleaseRec(DB_GiveCode2(kCC_SaveReleaseRec, callChain));
            recordHeld = 0;
        }
        // With save type 2, a declined store of real changes refuses, so the held record and its
        // edits stay as they are.
        if (changed && saveType == 2)
            return refused();
        return finished(1);
    }

    DBI_Use(mainTable, Ctx(kCC_SaveCheckProc), 0);
    // The table's check procedure gets 0 for an update and 1 for a new record; a refusal counts as
    // a cancel.
    if (!DB_TabCheckProcRufen(recordHeld ? 0 : 1)) {
        cancelled = 1;
        return refused();
    }

    if (recordHeld) {
        DB_UseObj use(DB_GiveCode2(kCC_SaveUpdateUse, callChain));
        if (!use.WLock(6, 0, 0))
            return refused();
        DB_SetLfdNr(false, DB_GiveCode2(kCC_SaveLfdUpdate, callChain));
        const uint16_t written =
            keyChange ? DB_SpecialWrite(before.data(), DB_GiveCode2(kCC_SaveSpecialWrite, callChain), saveType)
                      : DB_Write(saveType, 0, DB_GiveCode2(kCC_SaveWrite, callChain));
        if (written != 1) {
            // A refused write may have given the record lock up (release modes 0
            // and 1): the record counts as held only while its lock is.
            uint8_t index = 0;
            if (saveType == 1 || !DB_IsOneAccessed(&index, DB_GiveCode2(kCC_SaveWrite, callChain)))
                recordHeld = 0;
            use.Release(DB_GiveCode2(kCC_SaveRelease, callChain));
            return refused();
        }
        // The protocol entry is written from the old record before the use lock is released and
        // the log line is built.
        DB_ProtokollSchreiben(mainTable, before.data(), 0, 0, DB_GiveCode2(kCC_SaveProtocol, callChain));
        use.Release(DB_GiveCode2(kCC_SaveRelease, callChain));
        // Save type 2 keeps the record held for further editing; the other types release it.
        recordHeld = saveType == 2 ? 1 : 0;
        AddToRecentList(mainTable);
        CStr200 key;
        {
            storage::ScopedKeyBuildContext context(mainTable, 0);
            DB_SchluesselText(key, record, 0);
        }
        std::string line = "Datensatzänderung: USER=" + std::to_string(Masks().userNumber) + ", Tabelle=";
        if (const char* name = DBI_StringBufferText(t.name))
            line += name;
        line += ", Index=";
        line += key.GetText();
        line += ", Felder=";
        line += changeList_;
        // The server log line combines the user number, the table name, the key text of index 0
        // and the change list.
        Server_Protokolleintrag(line.c_str(), Ctx(kCC_SaveLog));
        return finished(1);
    }

    // A new record.
    auto use = std::make_unique<DB_UseObj>(DB_GiveCode2(kCC_SaveCreateUse, callChain));
    if (!use->WLock(6, 0, 0))
        return refused();
    // The create is retried as long as DB_HandleError accepts the error, and each attempt draws a
    // new running number first.
    for (;;) {
        DB_SetLfdNr(false, DB_GiveCode2(kCC_SaveLfdCreate, callChain));
        const int r = DB_Create(3, nullptr, DB_GiveCode2(kCC_SaveCreate, callChain), saveType == 2);
        if (r == 1)
            break;
        use->Release(DB_GiveCode2(kCC_SaveCreateRelease, callChain));
        if (!DB_HandleError(0, r, Ctx(kCC_SaveCreate), "CreateRecord"))
            return refused();
        // The old use object is destroyed before the new one is made and locked, so the two uses
        // do not overlap.
        use.reset();
        use = std::make_unique<DB_UseObj>(DB_GiveCode2(kCC_SaveCreateUse, callChain));
        if (!use->WLock(6, 0, 0))
            return refused();
    }
    // The use is released before the record count, the held flag and the recent list are updated.
    use.reset();
    ++recordCount;
    recordHeld = saveType == 2 ? 1 : 0;
    // Save type 2 takes the seek number of the created record, because the record stays held for
    // editing.
    if (saveType == 2)
        TakeSeekNumber(kCC_SaveSeekNr);
    AddToRecentList(mainTable);
    return finished(1);
}
