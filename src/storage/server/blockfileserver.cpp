/*
 * Implements the client side of server mode for one block-file table: taking an access, loading
 * the server's answer into the in-memory image, and handing changes back. Oeffne_Server and
 * BDatei_Server_Init fill a ServerAccessRecord, ask the server, validate the answer with
 * CheckServerAnswer, and pass it to FileSub_LadeVomServer. That function grows and fills the
 * image. BDatei_Server_Freigabe later sends the changed ranges and record-number figures back. A
 * process-wide busy byte (g_busy, set by ScopedServerBusy) is shared by every entry point; a
 * second access while it is set is refused or ends the process. Any answer that fails validation
 * ends the process through ServerInvalidData.
 */
#include "storage/server/blockfileserver.h"

#include <algorithm>
#include <cstring>

#include "base/compress/compress.h"
#include "base/format/date.h"
#include "base/memory/stringpool.h"
#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "base/startup/globals.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/imageuse.h"
#include "storage/blockfile/packing.h"
#include "storage/chaincheck/chaincheck.h"
#include "storage/dictionary/catalogue.h"
#include "storage/server/callcodes_server.h"
#include "storage/server/indexserver.h"
#include "storage/services/inuseinfo.h"
#include "storage/services/storagedialogs.h"

namespace {

// Shared by every server entry point; busy is 1 only while a ScopedServerBusy lives, and table,
// name and chain describe that running access for ServerNestedText.
storage::ServerBusyState g_busy;
// Two flags indexed by OutOfBandMarker; OutOfBandMarkerSet reports true while either is 1.
uint8_t g_outOfBand[2] = {0, 0};

constexpr uint32_t kHeaderSize = DTAKopf::kErsterSatz;  // 84
constexpr uint32_t kLoadingDialogFrom = 10'000'000;
constexpr uint32_t kWaitCursorFrom = 400'000;

std::string NameOf(const BDatei& t) { return storage::PoolText(t.file.fileName); }

// The progress of a stream into the open progress dialog.
class DialogProgress : public storage::ServerProgress {
public:
    // Forwards each byte count read from the stream to the loading dialog; only handed out when
    // BDatei_Server_Init opened that dialog.
    void Advance(uint32_t bytes) override { storage::StorageDialogs().AdvanceProgress(bytes); }
};

// The whole announced volume of table place 0: its data and index blocks.
uint64_t AnnouncedVolume(const storage::ServerAccessRecord& a)
{
    // Kinds from kServerKindSize up count their full Size(), so a ranges block counts the whole
    // image size, not just its ranges; kind none adds nothing.
    uint64_t sum = a.data[0].Kind() >= storage::kServerKindSize ? a.data[0].Size() : 0;
    // Clamped so an index count above kMaxIndexes cannot index past the indexes array.
    const uint32_t n = std::min<uint32_t>(a.indexCounts[0], storage::ServerAccessRecord::kMaxIndexes);
    for (uint32_t i = 0; i < n; ++i)
        if (a.indexes[0][i].Kind() >= storage::kServerKindSize)
            sum += a.indexes[0][i].Size();
    return sum;
}

// Stamps a new header with today's date and the current time and writes it. The change count is
// then raised, so the next hand-over sees a change and sends the header to the server.
void WriteFreshHeader(BDatei& t, const CallCodeRec& ctx)
{
    PackedDate d;
    PackedDate::SetToday(d);
    PackedTime tm;
    PackedTime::SetNow(tm);
    t.kopf = DTAKopf::Fresh(d, tm);
    FileSub_SchreibeKopf(t, true, Push(ctx, storage::kCC_ServerFreshHeader));
    ++t.serverChangeCount;
}

}  // namespace

storage::ServerBusyState& storage::ServerBusy() { return g_busy; }

// Records the new access so that a nested call can name both the running table and its call chain.
storage::ScopedServerBusy::ScopedServerBusy(const BDatei& t, const CallCodeRec& ctx)
{
    g_busy.busy = 1;
    g_busy.table = t.tableNumber;
    g_busy.name = NameOf(t);
    g_busy.chain = ctx.code;
}
storage::ScopedServerBusy::~ScopedServerBusy() { g_busy.busy = 0; }

// The & 1 keeps any marker value inside the two-element array.
void storage::SetOutOfBandMarker(storage::OutOfBandMarker marker) { g_outOfBand[uint8_t(marker) & 1] = 1; }

void storage::ClearOutOfBandMarkers() { g_outOfBand[0] = g_outOfBand[1] = 0; }

bool storage::OutOfBandMarkerSet() { return g_outOfBand[0] || g_outOfBand[1]; }

// The running access comes from g_busy, the refused one from `t` and `ctx`; LUOCC and LUCC are
// appended as they stand.
std::string storage::ServerNestedText(const char* function, const BDatei& t, const CallCodeRec& ctx)
{
    return "Ein Datenbankzugriff wurde gestartet, während ein anderer Zugriff aktiv ist.\n\nBitte informieren Sie die "
           "Korvandi-Softwareentwicklung über diese Meldung!\n\nWeitere Angaben: Funktion '" +
           std::string(function) + "', Aufruf-Code=" + std::to_string(ctx.code) +
           ", TabNr(Zugriff)=" + std::to_string(g_busy.table) + ", TabName(Zugriff)='" + g_busy.name +
           "', TabNr(Neu)=" + std::to_string(t.tableNumber) + ", TabName(Neu)='" + NameOf(t) +
           "', LUOCC=" + std::to_string(LUOCC) + ", LUCC=" + std::to_string(LUCC) +
           ", LZCC=" + std::to_string(g_busy.chain) + ".";
}

uint32_t storage::ServerLoadPacked(storage::FilePart& fp, uint32_t packed, uint32_t unpacked, bool index,
                                   const std::string& shownName, int32_t workError, storage::ServerProgress* progress,
                                   const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_ServerUnpack);
    PtrRec work("SrvPack");
    uint8_t* workData = nullptr;
    // A zero-byte packed stream still gets a one-byte work block, so the allocation and memset
    // never see zero.
    const uint32_t room = packed ? packed : 1;
    if (!MemAlloc(&work, room, 0, rc, "SrvPack", &workData))
        storage::BlockFileFatal(workError, int32_t(packed), 0, storage::PoolText(fp.fileName), rc);
    std::memset(workData, 0, room);
    // Nothing is read when packed is 0; the zeroed byte is then handed to the unpacker with length
    // 0.
    if (packed)
        storage::StorageServer().Server_GetDB(work, 0, packed, true, packed, progress, rc.code);
    // The whole image is the room: a stream that unpacks to more or fewer bytes
    // than announced is told from one that does not unpack.
    uint32_t length = fp.imageSize;
    const int r = ZipUncompress(storage::kPackSlot, fp.imageData, length, work.data, packed);
    MemFree(&work, rc);
    // A stream that fills the whole room unpacks to more than announced: a
    // wrong size, like one that ends short of it.
    const bool unpacks = r == base::kZipOk || r == base::kZipDestinationFull;
    // Any failure, or a length other than `unpacked`, ends the process. For example, 1000 bytes
    // announced but 1200 unpacked gives code 4; a stream that does not unpack at all gives code 3.
    if (r != base::kZipOk || length != unpacked) {
        const std::string text = std::string(index ? "Eine Indexdatei" : "Eine Datei") +
                                 " enthält ungültige Daten. Code=" + (unpacks ? "4" : "3") +
                                 ".\n\nDatei = " + shownName;
        ShowErrorBoxPlain(text.c_str(), rc);
        Server_Abmelden();
        platform::ExitProcess(base::kErrorExitCode);
    }
    return length;
}

void storage::ResetServerAccessState()
{
    // Resets every field to its default, busy 0 included.
    g_busy = storage::ServerBusyState{};
    ClearOutOfBandMarkers();
}

// Never returns: shows the box, logs off and ends the process.
void storage::ServerInvalidData(int number, int64_t p1, int64_t p2, const CallCodeRec& ctx)
{
    const std::string text =
        "Es wurden ungültige Daten empfangen. Aus Sicherheitsgründen wird das Programm beendet. (" +
        std::to_string(number) + ")\n\nP1=" + std::to_string(p1) + ", P2=" + std::to_string(p2);
    ShowErrorBoxPlain(text.c_str(), ctx);
    Server_Abmelden();
    platform::ExitProcess(base::kErrorExitCode);
}

int64_t storage::ServerDataBlockBytes(const storage::ServerAccessRecord& access, uint32_t place)
{
    const storage::ServerDataBlock& b = access.data[place];
    // Kinds above kServerKindPackedCheck are rejected before the size is read; kind none announces
    // no bytes.
    const uint32_t kind = b.Kind();
    if (kind > storage::kServerKindPackedCheck)
        return -1;
    if (kind == storage::kServerKindNone)
        return 0;
    const uint32_t size = b.Size();
    if (size > storage::kMaxDataFileSize)
        return -1;
    switch (kind) {
        // A size-only block carries no stream bytes; only the header size changes.
        case storage::kServerKindSize:
            return 0;
        // Example: size 500 with ranges [0,84) and [100,150) yields 84 + 50 = 134. A range
        // [200,150), or [400,600) with size 500, yields -1.
        case storage::kServerKindRanges: {
            if (b.RangeCount() > storage::ServerDataBlock::kMaxRanges)
                return -1;
            int64_t sum = 0;
            for (uint32_t i = 0; i < b.RangeCount(); ++i) {
                if (b.From(i) > b.To(i) || b.To(i) > size)
                    return -1;
                sum += b.To(i) - b.From(i);
            }
            return sum;
        }
        // Packed kinds announce their packed byte count; the unpacked size is only bounded here
        // and checked against the real result in ServerLoadPacked.
        case storage::kServerKindPacked:
        case storage::kServerKindPackedCheck:
            if (b.UnpackedSize() > storage::kMaxDataFileSize)
                return -1;
            return size;
        // The remaining kinds send the whole image, so they announce the size itself.
        default:
            return size;
    }
}

bool storage::ServerLocalGrantAllowed(uint16_t number)
{
    // Numbers beyond the dictionary's table count or kMaxTables have no table to consult, so the
    // storage layer does not object.
    if (number >= storage::Dict().DBI_AnzahlTabellen || number >= storage::kMaxTables)
        return true;
    const BDatei& t = Tab(number).file;
    // A table awaiting reload, or one loaded from the server but not yet complete, must ask the
    // server.
    return !t.serverReload && (!t.loadedFromServer || t.serverComplete);
}

bool storage::ServerDataBlockContradicts(const storage::ServerDataBlock& b)
{
    const uint32_t kind = b.Kind();
    // Example: kind size with Size() 40 contradicts; the same with 84 does not. Whole and packed
    // kinds are never treated as contradictory here.
    return (kind == storage::kServerKindSize || kind == storage::kServerKindRanges) && b.Size() < kHeaderSize;
}

void storage::CheckServerAnswer(const BDatei& t, const storage::ServerAccessRecord& a, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_ServerInvalid);
    // The count is checked first because the loop below uses it to index every per-table array.
    if (a.tableCount < 1 || a.tableCount > storage::ServerAccessRecord::kMaxTables)
        storage::ServerInvalidData(storage::kInvalidBlock, t.tableNumber, a.tableCount, rc);
    if (a.tableNumbers[0] != t.tableNumber)
        storage::ServerInvalidData(storage::kInvalidBlock, t.tableNumber, a.tableNumbers[0], rc);
    if (storage::ServerDataBlockContradicts(a.data[0]))
        storage::ServerInvalidData(storage::kInvalidBlock, t.tableNumber, a.data[0].Size(), rc);
    // Sums the stream bytes each data and index block announces. Example: one table with ranges
    // totalling 134 and one index announcing 66 must match a streamLength of exactly 200.
    uint64_t sum = 0;
    for (uint32_t place = 0; place < a.tableCount; ++place) {
        if (a.tableNumbers[place] >= storage::kMaxTables)
            storage::ServerInvalidData(storage::kInvalidBlock, t.tableNumber, a.tableNumbers[place], rc);
        if (a.indexCounts[place] > storage::ServerAccessRecord::kMaxIndexes)
            storage::ServerInvalidData(storage::kInvalidBlock, t.tableNumber, a.indexCounts[place], rc);
        const int64_t bytes = storage::ServerDataBlockBytes(a, place);
        if (bytes < 0)
            storage::ServerInvalidData(storage::kInvalidBlock, a.tableNumbers[place], a.data[place].Kind(), rc);
        sum += uint64_t(bytes);
        for (uint32_t i = 0; i < a.indexCounts[place]; ++i) {
            const int64_t ib = storage::ServerIndexBlockBytes(a, place, i);
            if (ib < 0)
                storage::ServerInvalidData(storage::kInvalidBlock, a.tableNumbers[place], a.indexes[place][i].Kind(),
                                           rc);
            sum += uint64_t(ib);
        }
    }
    // A mismatch ends the process before any byte of the stream is read.
    if (sum != a.streamLength)
        storage::ServerInvalidData(storage::kInvalidSum, a.streamLength, int64_t(sum), rc);
}

void storage::FillServerRequest(storage::ServerAccessRecord& access, const BDatei& t, uint8_t indexCount)
{
    // Cleared first because Oeffne_Server reuses one record across parts, and the previous answer
    // must not leak into the next request.
    access.Clear();
    access.SetTableCount(1);
    access.tableNumbers[0] = t.tableNumber;
    access.indexCounts[0] = indexCount;
    access.names[0] = t.file.fileName;
    access.titles[0] = t.title;
}

void FileSub_MeldeSchreibkennzeichen(BDatei& t, const CallCodeRec& ctx)
{
    // Only reports; the mark itself is left for BDatei_Server_Freigabe to send and clear.
    if (!t.schreibkennzeichen)
        return;
    const std::string text = "DEBUG:DEBUG Schreibkennzeichen ist gesetzt (Datei: " + storage::PoolText(t.bareName) +
                             ", Kennzeichen gesetzt: " + std::to_string(t.schreibkennzeichenCC) + ")";
    Testmeldung_Rec(text.c_str(), ctx, DB_GiveCode(storage::kCC_Schreibkennzeichen));
}

int FileSub_LadeVomServer(BDatei& t, const storage::ServerAccessRecord& access, bool& checkWanted, bool firstPart,
                          bool moreParts, storage::ServerProgress* progress, bool waitDialog, const CallCodeRec& ctx)
{
    (void)firstPart;
    (void)moreParts;
    (void)waitDialog;
    const CallCodeRec rc = Push(ctx, storage::kCC_LadeVomServer);
    const storage::ServerDataBlock& b = access.data[0];
    const uint32_t kind = b.Kind();
    // 1. Nothing changed.
    if (kind == storage::kServerKindNone)
        return 1;
    // Every size and range is checked before the image is touched.
    storage::CheckServerAnswer(t, access, rc);
    // 2. The image and the record-number table stay present until the end (a
    // flushed one is read back first); no pointer into them is kept across a
    // call that allocates, so they may still move while the image grows.
    storage::TableImagesUse images(t, rc);

    // 3. A whole image with a check wanted.
    if (kind > storage::kServerKindPacked && (t.serverAccessMode == 7 || t.serverAccessMode == 8))
        checkWanted = true;

    // 4. The sizes and the server's figures.
    const bool packed = kind == storage::kServerKindPacked || kind == storage::kServerKindPackedCheck;
    const uint32_t fileSize = packed ? b.UnpackedSize() : b.Size();
    t.kopf.SetFileSize(fileSize);
    const uint32_t records = b.Records();
    const uint32_t empty = b.EmptyEntries();
    const uint32_t freed = b.FreedEntries();
    // Expected record numbers include the reserved ones. Example: 100 records, 5 empty and 3 freed
    // give 108 plus kReservedRecordNumbers.
    t.serverExpected = records + empty + freed + storage::kReservedRecordNumbers;
    t.serverEmpty = empty;
    t.serverFreed = freed;

    // 5. The write mark, and the rebuild mark lowered to the lowest change.
    FileSub_MeldeSchreibkennzeichen(t, rc);
    const uint32_t lowest = b.LowestChanged();
    // Zero means no change was reported. Otherwise the mark only moves down: a mark of 5000 with
    // lowest 3000 becomes 3000, while a mark of 0 takes 3000 directly.
    if (lowest)
        t.rebuildMark = t.rebuildMark ? std::min(t.rebuildMark, lowest) : lowest;

    // 6. The image holds the new size.
    if (t.file.imageSize < fileSize || !t.file.imageData) {
        // Grows to the new size plus the file's growth reserve so later local growth need not
        // reallocate at once; failure is fatal with error 38.
        if (!storage::GrowImage(t.file, fileSize + t.file.growthReserve, rc))
            storage::BlockFileFatal(38, int32_t(fileSize), int32_t(t.file.growthReserve), NameOf(t), rc);
    }
    // Bytes the image gains are zero until the server's data cover them.
    const uint32_t oldKnown = storage::KnownSizeOf(t.file, ctx);
    // Example: known size 1000 and new size 1500 zero bytes 1000 to 1499. A ranges answer then
    // overwrites only what it sends, and the rest reads as zero.
    if (fileSize > oldKnown)
        std::memset(t.file.imageData + oldKnown, 0, fileSize - oldKnown);
    storage::KnownSize(t.file, ctx) = int32_t(fileSize);
    t.loadedFromServer = 1;

    // 7. The data.
    storage::StorageServerServices& server = storage::StorageServer();
    switch (kind) {
        case storage::kServerKindSize:
            break;
        case storage::kServerKindRanges:
            for (uint32_t i = 0; i < b.RangeCount(); ++i)
                if (b.To(i) > b.From(i))
                    server.Server_GetDB(t.file.image, b.From(i), b.To(i) - b.From(i), true, b.To(i) - b.From(i),
                                        progress, rc.code);
            break;
        case storage::kServerKindPacked:
        case storage::kServerKindPackedCheck:
            storage::ServerLoadPacked(t.file, b.Size(), fileSize, false, storage::PoolText(t.bareName), 50, progress,
                                      rc);
            break;
        default:
            if (fileSize)
                server.Server_GetDB(t.file.image, 0, fileSize, true, fileSize, progress, rc.code);
            break;
    }
    // A whole image of header size or less holds no records, so the record-number counts are
    // reset.
    if (kind >= storage::kServerKindWhole && fileSize <= kHeaderSize)
        storage::ResetBATCounts(t);
    return 1;
}

bool BDatei_Server_Init(BDatei& t, storage::ServerAccessRecord& access, bool& moreParts, bool& waitDialog, bool first,
                        bool second, const CallCodeRec& ctx)
{
    moreParts = false;
    waitDialog = false;
    // Only memory-only tables are served; any other table needs no registration.
    if (!t.file.memoryOnly)
        return true;
    const CallCodeRec rc = Push(ctx, storage::kCC_ServerInit);
    storage::TableImagesUse images(t, rc);
    storage::StorageServerServices& server = storage::StorageServer();

    // 1. The registration.
    storage::FillServerRequest(access, t, t.indexCount);
    // first gives mode 7 with kind 2; otherwise second gives mode 2 and neither gives mode 1, both
    // with kind 1.
    const uint8_t mode = first ? 7 : second ? 2 : 1;
    const uint8_t kind = first ? 2 : 1;
    const storage::ServerAccessResult result = server.Server_TabellenZugriff(mode, kind, true, 1, access, rc.code);
    t.askServer = result.AskServer() ? 1 : 0;
    // 2. Refused.
    if (!result.Granted()) {
        storage::BlockFileError(529, false, rc, {NameOf(t)});
        return false;
    }
    storage::CheckServerAnswer(t, access, rc);

    // 3. The wait display over the whole announced volume.
    DialogProgress dialogProgress;
    // The quiet switch suppresses both the dialog and the wait cursor. Example: 12,000,000
    // announced bytes open the dialog and set the cursor; 500,000 only set the cursor.
    if (!server.QuietSwitch()) {
        const uint64_t volume = AnnouncedVolume(access);
        if (volume > kLoadingDialogFrom) {
            storage::StorageDialogs().OpenProgressDialog(storage::kProgressDialogLoading,
                                                         uint32_t(std::min<uint64_t>(volume, UINT32_MAX)));
            waitDialog = true;
        }
        if (volume > kWaitCursorFrom)
            storage::StorageDialogs().WaitCursor(true);
    }

    // 4. More parts and the server's access mode.
    moreParts = (access.answerBefehl & 0x80) != 0;
    t.serverAccessMode = access.answerBefehl & 0x7F;

    // 5. The data.
    bool checkWanted = false;
    // Progress goes to the dialog only when one was opened; otherwise the load runs without
    // progress.
    FileSub_LadeVomServer(t, access, checkWanted, true, moreParts, waitDialog ? &dialogProgress : nullptr, waitDialog,
                          rc);

    // 6. The hand-over figures; a table the server does not hold yet gets a
    // fresh header.
    t.serverChangeCountHandedOver = t.serverChangeCount;
    // Taken before a fresh header is written, so that header counts as a change not yet handed
    // over.
    t.serverKnownSizeHandedOver = storage::KnownSizeOf(t.file, rc);
    if (storage::KnownSizeOf(t.file, rc) == 0)
        WriteFreshHeader(t, rc);
    return true;
}

int Oeffne_Server(BDatei& t, int request, int mode, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_OeffneServer);
    // 1. Another server access is running.
    if (g_busy.busy) {
        ShowErrorBoxPlain(storage::ServerNestedText("Oeffne_Server", t, ctx).c_str(),
                          Push(ctx, storage::kCC_ServerNested));
        return 4;
    }
    // 2. This access is the running one until the end.
    storage::ScopedServerBusy busy(t, ctx);
    // The images of the table, for the loads, the record-number rebuild and the check.
    storage::TableImagesUse images(t, rc);
    storage::StorageServerServices& server = storage::StorageServer();
    storage::ServerAccessRecordPtr access = storage::NewServerAccessRecord();
    int parts = 0;
    int checks = 0;
    for (;;) {
        // 3. The request.
        if (++parts > storage::kMaxServerParts)
            storage::ServerInvalidData(storage::kInvalidRepeat, t.tableNumber, parts - 1,
                                       Push(ctx, storage::kCC_ServerInvalid));
        storage::FillServerRequest(*access, t, 0);
        // A pending server request flag turns the local-shortcut kind 0 into 1, so the server is
        // always asked then.
        int kind = mode;
        if (kind == 0 && (t.serverRequestFlags[0] || t.serverRequestFlags[1] || t.serverRequestFlags[2]))
            kind = 1;
        const storage::ServerAccessResult result =
            server.Server_TabellenZugriff(uint8_t(request), uint8_t(kind), true, 1, *access, rc.code);
        if (result.AskServer())
            t.askServer = 1;
        if (!result.Granted())
            return result.Result();

        // 4. More parts, and the data of this one.
        t.serverAccessMode = access->answerBefehl & 0x7F;
        bool more = (access->answerBefehl & 0x80) != 0;
        // When more than mode 1 was requested but the server granted mode 1 or less, another part
        // is asked for.
        if (request > 1 && t.serverAccessMode <= 1)
            more = true;
        bool checkWanted = false;
        FileSub_LadeVomServer(t, *access, checkWanted, parts == 1, more, nullptr, false, rc);
        server.Server_PruefeDatenEnde();
        // 5. The next part.
        if (more)
            continue;

        // 6. The access is counted; the record-number table follows the image.
        ++t.serverChangeCount;
        t.serverChangeCountHandedOver = t.serverChangeCount;
        t.loadedFromServer = 0;
        const uint32_t known = storage::KnownSizeOf(t.file, rc);
        t.serverKnownSizeHandedOver = known;
        FileSub_MeldeSchreibkennzeichen(t, rc);
        // Example: a mark of 50 lies inside the 84-byte header, so counts reset and the table is
        // rebuilt from 84. A mark of 5000 rebuilds incrementally from 5000 up to the known size.
        if (t.rebuildMark) {
            const CallCodeRec bc = Push(ctx, storage::kCC_ServerBAT);
            if (t.rebuildMark < kHeaderSize + 1) {
                storage::ResetBATCounts(t);
                CheckBATElemente(t, kHeaderSize, known, false, false, bc);
            } else {
                CheckBATElemente(t, t.rebuildMark, known, true, false, bc);
            }
            t.rebuildMark = 0;
        }

        // 7. The check the server asked for, under a granted long write.
        if (checkWanted && t.serverAccessMode >= 7 && checks < storage::kMaxServerChecks) {
            ++checks;
            const CallCodeRec cc = Push(ctx, storage::kCC_ServerCheck);
            storage::OpenServerCheckDialog(NameOf(t), *access);
            const bool ok = FileSub_PruefeKette(t, false, cc);
            if (ok)
                FileSub_Flush(t.file);
            // The hand-over is an access end of its own.
            g_busy.busy = 0;
            // The busy byte is dropped around the hand-over because BDatei_Server_Freigabe ends
            // the process when it finds it set; it is raised again for the repeated access.
            BDatei_Server_Freigabe(t, cc);
            g_busy.busy = 1;
            storage::StorageDialogs().CloseWaitDialog();
            storage::StorageDialogs().WaitCursor(false);
            if (!ok)
                return 3;
            // The access is asked again from the first part, so the part limit starts over after
            // each check.
            parts = 0;
            continue;
        }
        return 1;
    }
}

void BDatei_Server_Freigabe(BDatei& t, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_ServerFreigabe);
    // 1. A hand-over inside another server access cannot be put right.
    if (g_busy.busy) {
        const std::string text =
            storage::ServerNestedText("BDatei_Server_Freigabe", t, ctx) + "\n\nKorvandi muß beendet werden.";
        ShowErrorBoxPlain(text.c_str(), Push(ctx, storage::kCC_ServerNested));
        platform::ExitProcess(base::kErrorExitCode);
    }
    // 2.
    storage::ScopedServerBusy busy(t, ctx);
    storage::TableImagesUse images(t, rc);

    // 3. The request with the changes.
    storage::ServerAccessRecordPtr access = storage::NewServerAccessRecord();
    storage::FillServerRequest(*access, t, 0);
    storage::ServerDataBlock& b = access->data[0];
    const uint32_t known = storage::KnownSizeOf(t.file, rc);
    const uint8_t rangeCount = std::min<uint8_t>(t.file.changedRanges.Count(), storage::ServerDataBlock::kMaxRanges);
    uint32_t kind = storage::kServerKindNone;
    // The count is set to one past the last handed-over value whether it was raised once or
    // several times. Kind stays none unless the size or ranges changed.
    if (t.serverChangeCount != t.serverChangeCountHandedOver || rangeCount != 0) {
        t.serverChangeCount = t.serverChangeCountHandedOver + 1;
        kind = known != t.serverKnownSizeHandedOver ? storage::kServerKindSize : storage::kServerKindNone;
        if (rangeCount) {
            kind = storage::kServerKindRanges;
            // Only ranges within the image travel (the list is cut to the
            // known size when it is kept; this holds it for a stale list).
            uint8_t n = 0;
            // Example: known 200 with ranges [100,300) and [250,300) sends only [100,200); the
            // second range is dropped and n stays 1.
            for (uint8_t i = 0; i < rangeCount; ++i) {
                const uint32_t from = t.file.changedRanges.From(i);
                const uint32_t to = std::min(t.file.changedRanges.To(i), known);
                if (from < to)
                    b.SetRange(n++, from, to);
            }
            b.SetRangeCount(n);
        }
    }
    b.SetKind(kind);
    b.SetSize(known);

    // 4. The record-number figures and the write mark; the local state is
    // cleared.
    const uint32_t reserved = storage::kReservedRecordNumbers;
    // Example: m_BATAnzNew of reserved + 10, with 2 empty and 1 freed, gives records 7. Both
    // subtractions stop at 0 instead of wrapping.
    const uint32_t used = t.m_BATAnzNew > reserved ? t.m_BATAnzNew - reserved : 0;
    const uint32_t notLive = t.m_BATFreiNew + t.m_BATFreedNew;
    b.SetRecords(used > notLive ? used - notLive : 0);
    b.SetEmptyEntries(t.m_BATFreiNew);
    b.SetFreedEntries(t.m_BATFreedNew);
    b.SetLowestChanged(t.schreibkennzeichen);
    t.schreibkennzeichen = 0;
    t.schreibkennzeichenCC = 0;
    for (storage::ServerLockEntry& e : t.serverLocks)
        e = storage::ServerLockEntry{};
    // The list is cleared before the transfer; the ranges to send survive in the data block `b`,
    // which the loop below reads.
    FileSub_LoescheBereiche(t.file.changedRanges);
    t.serverChangeCountHandedOver = t.serverChangeCount;
    t.serverKnownSizeHandedOver = known;

    // 5. The transfer of the ranges.
    storage::StorageServerServices& server = storage::StorageServer();
    if (server.Server_DatenSpeichernStart(*access) != 1)
        return;
    // Each attempt resends every range and asks to end the access. A return of 1 from the end call
    // finishes; after kMaxServerHandOvers failures only the error box follows.
    for (int sending = 0; sending < storage::kMaxServerHandOvers; ++sending) {
        for (uint8_t i = 0; i < b.RangeCount(); ++i) {
            // The ranges lie within the known size, which the image holds.
            server.Server_PutBlockFileData(t.file.image, b.From(i), b.To(i) - b.From(i), nullptr, rc.code);
        }
        if (server.Server_Zugriffsende(rc.code) == 1)
            return;
    }
    const std::string text =
        "Die Änderungen der Datei '" + NameOf(t) + "' konnten nicht an den Korvandi-Datenbankserver übertragen werden.";
    ShowErrorBoxPlain(text.c_str(), Push(ctx, storage::kCC_ServerNotSent));
}

namespace {

// "<label> <number>: <name>" from a holder's number and its name field (at most
// 30 characters up to a zero, control characters masked); "" when both are
// empty.
std::string StationLine(const char* label, uint16_t number, std::string_view name)
{
    const std::string text = storage::ShownName(name);
    // A holder with number 0 and an empty name yields no line at all.
    if (number == 0 && text.empty())
        return {};
    return std::string(label) + " " + std::to_string(number) + ": " + text;
}

}  // namespace

storage::ServerCheckStations storage::ServerCheckStationsOf(const ServerAccessRecord& a)
{
    ServerCheckStations s;
    s.computer = StationLine("Rechner", a.holder.ComputerNr(), a.holder.ComputerName());
    s.user = StationLine("Benutzer", a.holder.UserNr(), a.holder.UserName());
    return s;
}

void storage::OpenServerCheckDialog(const std::string& fileName, const ServerAccessRecord& access)
{
    const ServerCheckStations stations = ServerCheckStationsOf(access);
    // The cursor is turned on before the dialog opens; Oeffne_Server turns it off after the
    // hand-over.
    StorageDialogs().WaitCursor(true);
    StorageDialogs().OpenWaitDialog(kWaitDialogServerCheck, fileName);
    StorageDialogs().SetWaitDialogStations(stations.computer, stations.user);
}
