#include "tables/open/open.h"

#include <cstring>
#include <memory>
#include <string>

#include "base/callcode/guards.h"
#include "base/memory/stringpool.h"
#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "base/strings/cstr.h"
#include "platform/settings.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/imageuse.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/fieldtext.h"
#include "storage/dictionary/tablecheck.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/keybuild/keybuild.h"
#include "storage/open/open.h"
#include "storage/records/access.h"
#include "storage/server/blockfileserver.h"
#include "storage/server/indexserver.h"
#include "storage/services/serverclient.h"
#include "storage/services/storagedialogs.h"
#include "tables/frame/frame.h"
#include "tables/open/callcodes_open.h"
#include "tables/use/use.h"

namespace {

tables::OpenState g_open;

int NoStructureChange(uint16_t, bool, bool, const CallCodeRec&) { return 1; }
tables::StructureCheckProc g_structureCheck = NoStructureChange;

constexpr uint32_t kStampBytes = 4;  // one date per field after the record data
constexpr uint32_t kMinGrowthReserve = 100;
constexpr uint16_t kDefaultFreshness = 10;
constexpr uint16_t kMaxFriendEntries = 99;

using storage::PoolText;

std::string DataFileName(const TabDef& t)
{
    std::string name = PoolText(t.name);
    if (t.extension) {
        name += '.';
        name += PoolText(t.extension);
    }
    return name;
}

uint32_t DefinedRecordLength(const TabDef& t)
{
    if (t.lastField + 1 == t.firstField)
        return 0;
    const FeldDef& last = Feld(t.lastField);
    return last.offset + last.length;
}

// The guards of a whole open: the table call's frame (re-entry report, DB_Aktiv,
// call level, input held) and the wait cursor, started only when the open goes
// to the files (Begin).
class ActiveGuard {
public:
    explicit ActiveGuard(const CallCodeRec& ctx) : frame_("DB_Open", ctx) {}
    ActiveGuard(const ActiveGuard&) = delete;
    ActiveGuard& operator=(const ActiveGuard&) = delete;
    void StartWaitCursor() { waitCursor_.Begin(); }

private:
    tables::CallFrame frame_;
    DeferredWaitCursorGuard waitCursor_;
};

// Clears the open-in-progress flag on every way out once it was set.
class InProgressGuard {
public:
    InProgressGuard(uint16_t table, uint64_t callCode)
    {
        g_open.openInProgress = 1;
        g_open.openingTable = table;
        g_open.openingCallCode = callCode;
    }
    ~InProgressGuard() { g_open.openInProgress = 0; }
    InProgressGuard(const InProgressGuard&) = delete;
    InProgressGuard& operator=(const InProgressGuard&) = delete;
};

void ShowRefusal(const TabDef& t, uint16_t nr, const CallCodeRec& ctx)
{
    const TabDef& other = Tab(g_open.openingTable);
    const std::string text =
        "Ein Datenbankzugriff wurde gestartet, während ein anderer Zugriff aktiv ist.\n\nBitte informieren Sie die "
        "Korvandi-Softwareentwicklung über diese Meldung!\n\nWeitere Angaben: Funktion 'DB_Open', Aufruf-Code=" +
        std::to_string(ctx.code) + ", TabNr(Zugriff)=" + std::to_string(g_open.openingTable) + ", TabName(Zugriff)='" +
        DataFileName(other) + "', TabNr(Neu)=" + std::to_string(nr) + ", TabName(Neu)='" + DataFileName(t) +
        "', LUOCC=" + std::to_string(LUOCC) + ", LUCC=" + std::to_string(LUCC) +
        ", LZCC=" + std::to_string(g_open.openingCallCode) + ".";
    ShowErrorBoxPlain(text.c_str(), ctx);
}

bool OpenIndexFiles(TabDef& t, uint16_t nr, const std::string& folder, const CallCodeRec& ctx)
{
    for (uint8_t i = 0; i < t.indexCount; ++i) {
        const IndexDef& x = t.indexes[i];
        const bool own = (x.keyFieldCount & storage::kIndexOwnKeyProcs) != 0;
        const storage::IndexKeyBuilder builder = own ? t.keyProcs[i].builder : DB_BaueIndexSchluessel;
        const storage::IndexKeyText text = own ? t.keyProcs[i].text : DB_SchluesselText;
        const uint32_t keyLength = storage::IndexKeyLength(x, storage::Dict().fields, storage::Dict().fieldCount);
        const std::string path = folder + PoolText(x.name);
        const std::string title = (i == 0 && !own) ? PoolText(t.title) : std::string();
        storage::ScopedKeyBuildContext keys(nr, i);
        if (!Index_Init(t.file, path.c_str(), builder, text, keyLength, x.mFlag != 0,
                        title.empty() ? nullptr : title.c_str(), own ? t.stampMode != 0 : true,
                        CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_OpenIndexInit)))
            return false;
    }
    return true;
}

// The server part of a pass for a table served by the database server: the
// registration with its data (a repeated pass asks for the long write that a
// rebuild needs, the open flag for mode 2), then each index, asked again while the server
// says more parts follow (a bounded number of times). `rebuild` is set when the
// answer names fewer indexes than the table has or asks for a check of the
// data or sends an index to be rebuilt; `noSecondPass` when the server's
// access mode is 7 or more. False when
// the registration failed (its message shown).
bool LoadFromServer(TabDef& t, uint16_t nr, bool repeatedPass, uint8_t openFlag, bool& rebuild, bool& noSecondPass,
                    const CallCodeRec& ctx)
{
    BDatei& f = t.file;
    if (!f.file.memoryOnly)
        return true;
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_OpenServer);
    // The loads hold the images like every other access (they become
    // flushable only when the open ends, so here the guard costs a flag test).
    storage::AllImagesUse images(f, rc);
    storage::ServerAccessRecordPtr access = storage::NewServerAccessRecord();
    for (int round = 0;; ++round) {
        if (round >= storage::kMaxServerParts)
            storage::ServerInvalidData(storage::kInvalidRepeat, nr, round, rc);
        bool more = false;
        bool dialog = false;
        if (!BDatei_Server_Init(f, *access, more, dialog, repeatedPass, openFlag != 0, rc))
            return false;
        for (uint8_t i = 0; i < f.indexCount; ++i)
            Idx_Server_LadeIndex(f, i, *access, nullptr, rc);
        storage::StorageServer().Server_PruefeDatenEnde();
        if (dialog)
            storage::StorageDialogs().CloseProgressDialog();
        if (access->indexCounts[0] < f.indexCount || access->data[0].Kind() >= storage::kServerKindWholeCheck)
            rebuild = true;
        // An index the server sends to be rebuilt (kinds 5 and 6) is rebuilt
        // here as well: below a long write its image keeps the server's root
        // and would answer every search from a tree that does not hold the
        // records. The second pass asks for the long write, whose load takes
        // the root away, so that the index is built from the data.
        for (uint8_t i = 0; i < f.indexCount && i < access->indexCounts[0]; ++i)
            if (access->indexes[0][i].Kind() >= storage::kServerKindWholeCheck)
                rebuild = true;
        if ((access->answerBefehl & 0x7F) >= 7)
            noSecondPass = true;
        if (!more)
            return true;
    }
}

// One pass over the opened files: 1 open, 2 a second pass is needed, 0 failed
// (closeTable tells whether the table is to be closed).
int OpenPass(TabDef& t, uint16_t nr, bool quiet, bool& rebuild, bool& closeTable, const CallCodeRec& ctx)
{
    bool converted = false;
    bool reorganise = false;
    const int init2 =
        t.file.Init2(reorganise, converted, true, CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_OpenDatei));
    if (init2 == storage::kInit2Failed) {
        closeTable = true;
        return 0;
    }
    if (init2 == storage::kInit2Duplicates)
        return 2;
    if (reorganise)
        rebuild = true;
    // The structure check asks for a rebuild by setting the rebuild flag: that
    // request counts on its own. The flag that the server's index loads or a
    // re-initialised index header set asks for one only when an index is
    // empty (below).
    const uint8_t flagBefore = t.file.indexRebuild;
    t.file.indexRebuild = 0;
    const int check = g_structureCheck(nr, quiet, false, ctx);
    if (t.file.indexRebuild)
        rebuild = true;
    t.file.indexRebuild |= flagBefore;
    if (check == 2)
        return 2;
    if (check == 0) {
        ZugriffFreigabe(CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_OpenFreigabe), t.file);
        closeTable = false;
        return 0;
    }
    for (uint8_t i = 0; i < t.indexCount; ++i) {
        const IndexDef& x = t.indexes[i];
        const uint32_t keyLength = storage::IndexKeyLength(x, storage::Dict().fields, storage::Dict().fieldCount);
        storage::ScopedKeyBuildContext keys(nr, i);
        if (!Index_DateiInitialisierung(t.file, i, keyLength, x.mFlag != 0,
                                        CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_OpenIndexDatei))) {
            closeTable = true;
            return 0;
        }
    }
    if (t.file.indexRebuild)
        for (uint8_t i = 0; i < t.file.indexCount; ++i)
            if (storage::KnownSizeOf(t.file.indexes[i].file, ctx) == 0)
                rebuild = true;
    return 1;
}

}  // namespace

tables::OpenState& tables::OpenVars() { return g_open; }

void tables::ResetOpenState()
{
    g_open = tables::OpenState{};
    g_structureCheck = NoStructureChange;
}

tables::StructureCheckProc tables::SetStructureCheck(tables::StructureCheckProc proc)
{
    const tables::StructureCheckProc previous = g_structureCheck;
    g_structureCheck = proc ? proc : NoStructureChange;
    return previous;
}

int DB_Open(void* record, uint32_t size, uint32_t growthReserve, uint16_t fitTolerance, uint16_t freshness,
            const char* folder, uint8_t quiet, uint32_t /*unused*/, uint8_t localOnly, uint32_t openValue,
            uint8_t openFlag, uint32_t headerSize, const CallCodeRec& ctx)
{
    TabDef* last = storage::LastDefinedTable();
    if (!last)
        return tables::kOpenFailed;
    ActiveGuard active(ctx);
    TabDef& t = *last;
    const uint16_t nr = static_cast<uint16_t>(storage::Dict().DBI_AnzahlTabellen - 1);
    storage::Dict().DBI_AktTabelle = nr;
    t.openValue = openValue;
    t.lastServerAnswer = 0;

    const uint32_t fields = storage::FieldsOf(t);
    const uint32_t stampArea = t.stampMode ? kStampBytes * fields : 0;
    const uint32_t defined = DefinedRecordLength(t);
    if (size < stampArea || size - stampArea != defined) {
        const std::string text = "DEBUG: DB_Size Tabelle='" + PoolText(t.name) +
                                 "':\nSizeOf= " + std::to_string(size - (size < stampArea ? 0 : stampArea)) +
                                 "\nDBSize= " + std::to_string(defined) +
                                 "\nFeldZahl Header= " + std::to_string(headerSize / 4) +
                                 "\nFeldZahl DB= " + std::to_string(fields);
        ShowErrorBoxPlain(text.c_str(), CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_OpenGroesse));
        // The entry is given up whole, so nothing of it stays counted.
        storage::ReleaseLastTableEntry();
        storage::Dict().currentIndex = 0;
        return tables::kOpenFailed;
    }

    t.recordBuffer = record;
    t.fieldStamps = t.stampMode ? reinterpret_cast<PackedDate*>(static_cast<uint8_t*>(record) + defined) : nullptr;
    t.freshnessPeriod = freshness ? freshness : kDefaultFreshness;
    t.file.tableNumber = nr;

    if (t.memoryOnly) {
        t.file.recordSize1 = t.file.recordSize2 = size;
        storage::Dict().currentIndex = 0;
        storage::MakeImagesFlushable(t.file);
        return tables::kOpenDone;
    }

    // A table whose definition was refused in part (an index left out or cut)
    // would find and store records by the wrong keys: it is not opened, and its
    // entry is given up as after a size mismatch.
    if (!storage::CheckTableDefinition(nr, CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_OpenDefinition))) {
        storage::ReleaseLastTableEntry();
        storage::Dict().currentIndex = 0;
        return tables::kOpenFailed;
    }

    // A re-entrant open is refused before any file is opened.
    if (g_open.openInProgress) {
        ShowRefusal(t, nr, ctx);
        return tables::kOpenRefused;
    }
    InProgressGuard inProgress(nr, ctx.code);
    active.StartWaitCursor();

    std::memset(record, 0, size);
    const uint16_t previousOpening = g_open.tableBeingOpened;
    g_open.tableBeingOpened = nr;
    struct RestoreOpening {
        uint16_t value;
        ~RestoreOpening() { g_open.tableBeingOpened = value; }
    } restoreOpening{previousOpening};

    std::string dir = folder && *folder ? folder : "$:$\\";
    if (dir.back() != '\\' && dir.back() != '/')
        dir += '\\';
    const std::string fileName = DataFileName(t);

    auto fail = [&](bool closeTable) {
        if (closeTable) {
            storage::Dict().DBI_AktTabelle = nr;
            DB_Close(CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_OpenSchliessen));
        }
        storage::Dict().currentIndex = 0;
        return tables::kOpenFailed;
    };

    // Before any file is opened: the sharing of the index files and the data
    // file follows it.
    t.file.multiUser = !localOnly && platform::GetSettingOr(tables::kSettingMultiUser, "0") == "1" ? 1 : 0;
    if (!OpenIndexFiles(t, nr, dir, ctx))
        return fail(true);

    const std::string path = dir + fileName;
    const std::string title = PoolText(t.title);
    storage::BDateiInitArgs args;
    args.path = path.c_str();
    args.askBeforeCreating = quiet == 0;
    args.title = title.c_str();
    args.questionVariant = folder && *folder;
    args.serverRequest1 = openValue;
    args.serverRequest2 = openFlag;
    args.growthReserve = growthReserve < kMinGrowthReserve ? kMinGrowthReserve : growthReserve;
    args.fitTolerance = fitTolerance;
    args.recordSize1 = args.recordSize2 = size;
    uint8_t answer = 0;
    if (!t.file.Init(args, answer, CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_OpenDatei)))
        return fail(true);
    t.file.tableNumber = nr;

    bool secondPass = answer != 0;
    bool rebuild = false;
    bool noSecondPass = false;
    for (int pass = 0; pass < 2; ++pass) {
        bool closeTable = true;
        if (!LoadFromServer(t, nr, pass > 0, openFlag, rebuild, noSecondPass, ctx))
            return fail(true);
        const int r = OpenPass(t, nr, quiet != 0, rebuild, closeTable, ctx);
        if (r == 0)
            return fail(closeTable);
        if (r == 2 && !secondPass) {
            secondPass = true;
            continue;
        }
        if (rebuild && !secondPass && !noSecondPass) {
            secondPass = true;
            continue;
        }
        break;
    }
    if (rebuild) {
        t.file.indexRebuild = 1;
        storage::ScopedKeyBuildContext keys(nr, 0);
        if (!Index_RebuildAfterOpen(t.file, CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_OpenRebuild)))
            return fail(true);
    }
    FileSub_ZugriffEndeNachOeffnen(t.file, CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_OpenFreigabe));
    storage::Dict().currentIndex = 0;
    // From here on the memory manager may write the images to its page file when
    // room is short; every access takes them for use (storage/blockfile/imageuse.h).
    storage::MakeImagesFlushable(t.file);
    return tables::kOpenDone;
}

int DB_OpenByCode(void* record, uint32_t size, uint64_t callCode, uint32_t growthReserve, uint16_t fitTolerance,
                  uint16_t freshness, const char* folder, uint8_t quiet, uint32_t unused, uint8_t localOnly,
                  uint32_t openValue, uint8_t openFlag, uint32_t headerSize, uint8_t flag, int32_t slot,
                  int32_t passAlong)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Code(callCode, slot, passAlong);
    ctx.flag = flag;
    return DB_Open(record, size, growthReserve, fitTolerance, freshness, folder, quiet, unused, localOnly, openValue,
                   openFlag, headerSize, ctx);
}

int DB_Close(const CallCodeRec& ctx)
{
    TabDef* last = storage::LastDefinedTable();
    const uint16_t lastNr = static_cast<uint16_t>(storage::Dict().DBI_AnzahlTabellen - 1);
    if (!last || storage::Dict().DBI_AktTabelle != lastNr) {
        storage::Dict().DBI_AktTabelle = storage::kRefusedCloseTable;
        return storage::kRefusedCloseTable;
    }
    if (!last->memoryOnly)
        Index_Close(last->file, CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_Close));
    storage::ReleaseLastTableEntry();
    return 0;
}

int DB_CloseByCode(uint8_t flag, int32_t slot, uint64_t callCode, int32_t passAlong)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Code(callCode, slot, passAlong);
    ctx.flag = flag;
    return DB_Close(ctx);
}

void DB_FriendDateien(BDatei** files, void** buffers, uint16_t& count, uint16_t tableCount, const uint16_t* tables,
                      bool withProtocol)
{
    uint16_t n = 0;
    auto contains = [&](uint16_t table) {
        for (uint16_t k = 0; k < n; ++k)
            if (files[k]->tableNumber == table)
                return true;
        return false;
    };
    for (uint16_t i = 0; i < tableCount && n < kMaxFriendEntries; ++i) {
        TabDef& t = Tab(tables[i]);
        files[n] = &t.file;
        if (buffers)
            buffers[n] = t.recordBuffer;
        ++n;
        if (!withProtocol || !t.protocolOn || t.protocolTable == storage::kNoProtocolTable ||
            t.protocolTable >= storage::Dict().DBI_AnzahlTabellen)
            continue;
        const uint16_t still = static_cast<uint16_t>(tableCount - i - 1);
        if (n + 1 + still >= kMaxFriendEntries)
            continue;
        TabDef& p = Tab(t.protocolTable);
        if (p.protocolKind > 0 && contains(t.protocolTable))
            continue;
        files[n] = &p.file;
        if (buffers)
            buffers[n] = p.recordBuffer;
        ++n;
    }
    count = n;
}
