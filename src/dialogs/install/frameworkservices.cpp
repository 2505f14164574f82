/*
 * Installs the implementations of the lower layers' service hooks in one pass, and provides two of
 * them here: the owner of the folder chooser and the document cache's reader of the file pool.
 * ReadPoolDocument makes the pool table current and puts the document number into its first
 * main-key field. It then reads the record, checks the key it got back and fills the cache
 * document from the record's named fields. PoolField finds each of those fields by name and points
 * at its bytes inside the table's record buffer. InstallFrameworkServices creates the service
 * objects on its first call and hands their addresses to the layers on every call.
 */
#include "dialogs/install/frameworkservices.h"

#include <algorithm>
#include <cstring>

#include "base/folders/folders.h"
#include "base/services/dateipooltabelle.h"
#include "dialogs/aboutoutput.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/services/maskglobals.h"
#include "dialogs/mydialog.h"
#include "dialogs/picker/datepicker.h"
#include "dialogs/serverwait.h"
#include "dialogs/wartendlg.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/download/archiv.h"
#include "serverclient/login/callcodes_login.h"
#include "serverclient/tables/changeflags.h"
#include "serverclient/tables/storageservices.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/lookup.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"

namespace {

// The owner of the folder chooser: the current mask dialog's window, else the
// main window.
const ui::Dialog* FolderChooserOwner()
{
    // A mask dialog counts as owner only while it has a window, so a mask that is still current
    // after its window closed does not become the owner.
    if (const CMaskDialog* mask = CMaskDialog::Current(); mask != nullptr && mask->IsWindow())
        return mask;
    return dialogs::GetMainWindow();
}

// ---- The file pool's records ----

// A field of the file pool's record as the current table's buffer holds it.
class PoolField {
public:
    // Looks up the field by name in the current call context; when the lookup fails, or the table
    // has no record buffer, bytes_ stays null and Found reports false.
    PoolField(const char* name, uint64_t code)
    {
        uint16_t table = 0;
        uint32_t field = 0;
        if (!DB_SucheFeld(name, table, field, CallCodeRec::CallCodeRec_CodeOnly(code)))
            return;
        const FeldDef& f = Feld(field);
        // The pointer is into the live record buffer, so the values read later reflect whatever
        // record the table last read.
        bytes_ = static_cast<const uint8_t*>(Tab(table).recordBuffer);
        if (bytes_)
            bytes_ += f.offset;
        length_ = f.length;
        type_ = f.type;
    }
    bool Found() const { return bytes_ != nullptr; }

    // Up to eight bytes, least significant first.
    uint64_t Number() const
    {
        // Little-endian, capped at eight bytes: a 2-byte field holding 0x34 0x12 gives 0x1234.
        uint64_t v = 0;
        for (uint32_t i = 0; i < std::min<uint32_t>(length_, 8); ++i)
            v |= uint64_t(bytes_[i]) << (8 * i);
        return v;
    }
    PackedDate Date() const
    {
        // A field shorter than four bytes gives a default PackedDate; otherwise the date takes the
        // fourth and third bytes and a signed 16-bit value built little-endian from the first two.
        if (length_ < 4)
            return PackedDate{};
        return PackedDate(bytes_[3], bytes_[2], int16_t(uint16_t(bytes_[0] | bytes_[1] << 8)));
    }
    PackedTime Time() const
    {
        PackedTime t;
        // A field shorter than three bytes leaves the time at its default value.
        if (length_ >= 3) {
            t.hour = bytes_[0];
            t.minute = bytes_[1];
            t.second = bytes_[2];
        }
        return t;
    }
    // The text without its padding, cut to `capacity` - 1 characters.
    void Text(char* out, size_t capacity) const
    {
        const uint8_t* from = bytes_;
        size_t n = length_;
        // An S field keeps its used length in its first byte, and that length may not exceed the
        // remaining bytes: length 11 with first byte 3 takes 3 characters after it.
        if (type_ == 'S' && n > 0) {
            n = std::min<size_t>(from[0], n - 1);
            ++from;
        }
        // The copy stops at the first zero byte and drops trailing spaces, so "abc  " in a 10-byte
        // field with capacity 11 gives "abc".
        n = std::min(n, capacity - 1);
        size_t used = 0;
        while (used < n && from[used] != 0)
            ++used;
        while (used > 0 && from[used - 1] == ' ')
            --used;
        std::memcpy(out, from, used);
        out[used] = 0;
    }

private:
    const uint8_t* bytes_ = nullptr;
    uint32_t length_ = 0;
    uint8_t type_ = 0;
};

// Reads document `dokId` from the file pool's table (the framework setting)
// into `out`. False when the table is not defined or lacks a field (both
// reported by the table layer) or holds no record of that number.
bool ReadPoolDocument(uint32_t dokId, serverclient::CacheDocument& out, uint64_t chain)
{
    // The use object keeps the pool table current with this call code while the function runs, and
    // its destruction gives the previous state back.
    const uint16_t table = base::DateipoolTabelle();
    DB_UseObj use = DB_UseObj::DB_UseObj_Nr(table, DB_GiveCode2(serverclient::kCC_CacheTable, chain));
    if (!storage::IsDefinedTable(table)) {
        // The read reports the wrong table.
        DB_Read(0, 0, chain, 1);
        return false;
    }
    TabDef& t = Tab(table);
    // Without a record buffer or a main key there is nowhere to put the document number.
    if (t.recordBuffer == nullptr || t.mainKeyFieldCount == 0)
        return false;
    const FeldDef& key = Feld(t.firstMainKeyField);
    uint8_t* keyBytes = static_cast<uint8_t*>(t.recordBuffer) + key.offset;
    // The key field is cleared and then gets the document number little-endian in at most four
    // bytes; any remaining key bytes stay zero.
    std::memset(keyBytes, 0, key.length);
    for (uint32_t i = 0; i < std::min<uint32_t>(key.length, 4); ++i)
        keyBytes[i] = uint8_t(dokId >> (8 * i));
    // A read that returns anything other than 1 counts as not found.
    if (DB_Read(0, 0, chain, 1) != 1)
        return false;
    uint64_t stored = 0;
    for (uint32_t i = 0; i < std::min<uint32_t>(key.length, 8); ++i)
        stored |= uint64_t(keyBytes[i]) << (8 * i);
    // The key read back must equal the number asked for. With a 2-byte key and dokId 70000
    // (0x11170), only 0x1170 is stored, so the comparison fails and the document is not found.
    if (stored != dokId)
        return false;

    // Every field must be present before any value is written to out, so a missing field leaves
    // out untouched.
    const PoolField crc1("CRC64_1", chain), crc2("CRC64_2", chain), byteSumme("ByteSumme", chain), size("Size", chain),
        datum("Datum", chain), zeit("Zeit", chain), zaehler("Zaehler", chain), laengeKompr("LaengeKompr", chain),
        archivCrc1("ArchivCRC1", chain), archivCrc2("ArchivCRC2", chain), archivFlag("ArchivFlag", chain),
        extension("Extension", chain), dateiname("Dateiname", chain);
    for (const PoolField* f : {&crc1, &crc2, &byteSumme, &size, &datum, &zeit, &zaehler, &laengeKompr, &archivCrc1,
                               &archivCrc2, &archivFlag, &extension, &dateiname})
        if (!f->Found())
            return false;
    out.dokId = dokId;
    out.crc64_1 = crc1.Number();
    out.crc64_2 = crc2.Number();
    // The narrowing casts keep the low bits of the field's value.
    out.byteSumme = uint32_t(byteSumme.Number());
    out.size = uint32_t(size.Number());
    out.datum = datum.Date();
    out.zeit = zeit.Time();
    out.zaehler = uint16_t(zaehler.Number());
    out.laengeKompr = uint32_t(laengeKompr.Number());
    out.archivCrc1 = archivCrc1.Number();
    out.archivCrc2 = archivCrc2.Number();
    out.archivFlag = uint8_t(archivFlag.Number());
    extension.Text(out.extension, sizeof out.extension);
    dateiname.Text(out.dateiname, sizeof out.dateiname);
    return true;
}

}  // namespace

// Registers ReadPoolDocument as the table reader of the server client's document cache.
void dialogs::InstallDateipoolReader() { serverclient::SetCacheTable(serverclient::CacheTable{&ReadPoolDocument}); }

dialogs::FrameworkServices& dialogs::InstallFrameworkServices()
{
    // Never destroyed: the services stay installed up to the process's end.
    static FrameworkServices* services = new FrameworkServices();

    // The templates and hooks are registered again on every call, while the service objects are
    // created only on the first call.
    RegisterWaitDialogTemplates();
    RegisterSpecialWaitTemplate();

    // Framework base.
    serverclient::InstallServerClientChannelServices();
    InstallWaitDialogHook();
    InstallOutputAboutHook();
    base::SetFolderChooserOwner(&FolderChooserOwner);

    // Storage.
    storage::SetStorageDialogServices(&services->storageWait);
    serverclient::InstallStorageServerServices();
    serverclient::InstallSelectionInstallationId();

    // Tables.
    tables::SetConversionServices(&services->conversion);
    tables::SetSpecialWaitServices(&services->specialWait);

    // Server client.
    InstallServerWaitDialog();
    // The server client asks the table catalogue whether a table is in use when it filters change
    // flags.
    serverclient::ServerClient().hooks.tableOpen = &serverclient::TableInUse;
    InstallDateipoolReader();

    // Dialogs: the date fields' picker of the running masks.
    InstallDatePicker();
    return *services;
}
