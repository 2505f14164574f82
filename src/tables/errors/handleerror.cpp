/*
 * Turns the result code of a record operation into a message box, a yes/no question or a log
 * entry, chosen by the display mode and by whether a lock holder and a function name are given. It
 * also supplies small key, value and call-code helpers. DB_HandleError first settles mode 4 from
 * the tables' access levels. It then handles, in order, a prepared text, a conflict (result 2), a
 * not-found (result 0), the holder-specific messages and any other message number from 100 up or
 * 25. It returns false except when the user answers yes to trying again. Table titles and index
 * names come from the dictionary's current table and index, so these must still be set to the
 * failed operation.
 */
#include "tables/errors/handleerror.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/language/language.h"
#include "base/memory/stringpool.h"
#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "base/strings/subst.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/errors.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/dberror.h"
#include "storage/records/sperrinhaber.h"
#include "tables/open/open.h"
#include "tables/use/use.h"

namespace {

// Result code of a conflict: the table, record or function is held by another user.
constexpr int kInUse = 2;
// Result codes below this, other than 0, 1, 2 and kDbMessage25, are dropped without any message.
constexpr int kFirstDbMessage = 100;
constexpr int kDbMessage25 = 25;
constexpr int kTextTableInUse = 24;
constexpr int kTextHolderInUse = 80;
constexpr int kTextNotFound = 604;
// Suffix of every entry written by Log, which marks the text as logged and not shown.
const char* const kProto = " (PROTO)";

using storage::PoolText;

// %1 to %3 of a text; a value not given is empty.
std::string Insert(std::string_view text, std::string_view a, std::string_view b = {}, std::string_view c = {})
{
    return base::SubstituteArgs(text, {a, b, c});
}

std::string TitleOfTable(uint32_t table)
{
    // A table number beyond the dictionary's count gives an empty title, so a holder's table
    // number from the lock record can be passed unchecked.
    return table < storage::Dict().DBI_AnzahlTabellen ? PoolText(Tab(table).title) : std::string();
}

std::string CurrentIndexName()
{
    const uint16_t t = storage::Dict().DBI_AktTabelle;
    // Empty when the current table or its current index number is out of range, so a message built
    // with no table current still works.
    if (t >= storage::Dict().DBI_AnzahlTabellen || storage::Dict().currentIndex >= Tab(t).indexCount)
        return {};
    return PoolText(Tab(t).indexes[storage::Dict().currentIndex].name);
}

std::string Padded(uint32_t value, int digits)
{
    char buf[16];
    // %0*u zero-pads to `digits` places: Padded(7, 2) gives "07", and a wider value such as
    // Padded(123, 2) gives "123".
    std::snprintf(buf, sizeof buf, "%0*u", digits, value);
    return buf;
}

void Log(const std::string& text, const CallCodeRec& ctx) { Server_Protokolleintrag((text + kProto).c_str(), ctx); }

}  // namespace

bool DB_AnyTableLocked()
{
    // A running table call counts as locked even when no table file is held for read or write.
    if (tables::OpenVars().DB_Aktiv)
        return true;
    for (uint32_t i = 0; i < storage::Dict().DBI_AnzahlTabellen; ++i) {
        const int32_t level = Tab(i).file.accessLevel;
        // Only access levels from read to write inclusive count.
        if (level >= storage::kLevelRead && level <= storage::kLevelWrite)
            return true;
    }
    return false;
}

bool DB_HandleError(int mode, int result, const CallCodeRec& ctx, const char* errorName, const char* preparedText,
                    const char* holderFunction)
{
    // Result 1 is success, so there is nothing to report.
    if (result == 1)
        return false;
    // Unlike DB_AnyTableLocked, this looks only at the files' access levels and not at DB_Aktiv.
    if (mode == 4) {
        bool locked = false;
        for (uint32_t i = 0; i < storage::Dict().DBI_AnzahlTabellen && !locked; ++i)
            locked = Tab(i).file.accessLevel >= storage::kLevelRead && Tab(i).file.accessLevel <= storage::kLevelWrite;
        mode = locked ? 3 : 0;
    }
    // Modes 0 to 2 show; mode 3, and a mode 4 resolved to 3, only log.
    const bool shows = mode <= 2;
    // A prepared text replaces every result-specific message and never asks whether to try again.
    if (preparedText && *preparedText) {
        if (shows)
            ShowErrorBoxPlain(preparedText, ctx);
        else
            Log(preparedText, ctx);
        return false;
    }
    const SperrInhaber* h = ctx.lockInfo;
    // A missing or unnamed holder falls back to the messages built from table titles.
    const bool named = h && h->name1[0] != 0;
    // Each part is a zero-padded number followed by a name, e.g. computer number 3 with name "A"
    // gives "03A".
    const std::string computer = named ? Padded(h->computerNumber, 2) + h->name1 : std::string();
    const std::string user = named ? Padded(h->secondNumber, 3) + h->name2 : std::string();
    const bool function = holderFunction && *holderFunction;

    // Four message forms, chosen by named holder and function. A named holder's table comes from
    // the lock record; otherwise the current table is used.
    if (result == kInUse) {
        std::string text;
        if (named && function)
            text = Insert(
                "Die Funktion\n\n'%1'\n\nwird zur Zeit von einem anderen Benutzer verwendet.\n\nRechner: "
                "%2\nBenutzer: %3\n\nWeiter versuchen",
                holderFunction, computer, user);
        else if (named)
            text = Insert(GetLanguageText(kTextHolderInUse), TitleOfTable(h->tableNumber), computer, user);
        else if (function)
            text = Insert(
                "Die Funktion\n\n'%1'\n\nwird zur Zeit von einem anderen Benutzer verwendet.\n\nWeiter versuchen",
                holderFunction);
        else
            text = Insert(GetLanguageText(kTextTableInUse), TitleOfTable(storage::Dict().DBI_AktTabelle));
        // Only modes 0 and 2 ask, and the answer is returned, so true means try again; mode 1 logs
        // the conflict like mode 3.
        if (mode == 0 || mode == 2)
            return AskYesNo(text.c_str());
        Log(text, ctx);
        return false;
    }
    if (result == 0) {
        // In mode 2 any holder record is enough for this box; the computer and user lines are
        // added only for a named holder.
        if (mode == 2 && h) {
            std::string text = "Der Datensatz aus der Tabelle\n\n'" + TitleOfTable(h->tableNumber) +
                               "'\n\nwird zur Zeit von einem anderen Benutzer verwendet.";
            if (named)
                text += "\n\nRechner: " + computer + "\nBenutzer: " + user;
            ShowErrorBoxPlain(text.c_str(), ctx);
            return false;
        }
        // Without an error name a not-found result produces nothing in any mode.
        if (!errorName)
            return false;
        // When logging, the text is built here with the current table's title, the current index
        // name and the error name as %1 to %3.
        if (shows)
            DB_Fehlermeldung(kTextNotFound, ctx, errorName);
        else
            Log(Insert(GetLanguageText(kTextNotFound), TitleOfTable(storage::Dict().DBI_AktTabelle), CurrentIndexName(),
                       errorName),
                ctx);
        return false;
    }
    if (result < kFirstDbMessage && result != kDbMessage25)
        return false;
    const struct {
        int result;
        int message;
    } holderMessages[] = {{812, 884}, {899, 900}, {901, 902}, {903, 904}};
    for (const auto& m : holderMessages) {
        if (m.result == result && named) {
            const std::string text = Insert(GetLanguageText(m.message), TitleOfTable(h->tableNumber), computer, user);
            if (shows)
                ShowErrorBox(text.c_str(), ctx, 0, 0);
            else
                Log(text, ctx);
            return false;
        }
    }
    std::string codes;
    // The call-code suffix is added only for a non-zero code.
    if (ctx.code != 0)
        codes = "Aufruf-Code=" + std::to_string(ctx.code) + ", LUOCC=" + std::to_string(LUOCC) +
                ", LUCC=" + std::to_string(LUCC);
    if (shows) {
        // The temporary string lives until the end of the full expression, so its pointer stays
        // valid during DB_Fehlermeldung.
        DB_Fehlermeldung(result, ctx, ctx.code ? ("\n\n" + codes).c_str() : "");
    } else {
        // The result number doubles as the language text number, with the current table's title
        // and index name as %1 and %2.
        Log(Insert(GetLanguageText(result), TitleOfTable(storage::Dict().DBI_AktTabelle), CurrentIndexName()) + codes,
            ctx);
    }
    return false;
}

uint32_t ErstesHIFeld(const TabDef& table) { return table.firstMainKeyField; }

bool DB_LeerSchluessel(const uint8_t* key, uint32_t length)
{
    // A zero length is empty; any non-zero byte makes the key non-empty.
    for (uint32_t i = 0; i < length; ++i)
        if (key[i])
            return false;
    return true;
}

bool DB_WertLeer(const void* value, uint32_t length)
{
    const auto* b = static_cast<const uint8_t*>(value);
    // Values of up to 4 bytes are judged as binary: empty means all bytes are zero.
    if (length <= 4)
        return DB_LeerSchluessel(b, length);
    // Longer values count as text within `length`: empty when blank or exactly "0", so "0"
    // followed by zero bytes is empty and "00" is not.
    const size_t n = strnlen(reinterpret_cast<const char*>(b), length);
    return n == 0 || (n == 1 && b[0] == '0');
}

void DB_AufrufCodeInit(CallCodeRec& rec, uint32_t chainLow, uint32_t chainHigh, uint8_t flag, int32_t slot,
                       int32_t passAlong)
{
    // The halves are packed high:low, e.g. chainHigh 2 and chainLow 5 give 0x0000000200000005.
    rec.code = (uint64_t(chainHigh) << 32) | chainLow;
    rec.flag = flag;
    rec.slot = slot;
    rec.passAlong = passAlong;
    // A fresh record never carries a lock holder from an earlier call.
    rec.lockInfo = nullptr;
}

void DB_AufrufCodeInit2(CallCodeRec& rec, uint32_t chainLow, uint32_t chainHigh, int32_t slot)
{
    DB_AufrufCodeInit(rec, chainLow, chainHigh, 0, slot, 0);
}
