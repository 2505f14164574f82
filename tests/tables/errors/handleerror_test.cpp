// The error handler: (mode, result, holder, lock state, texts) to (box,
// question, log, result), and the small helpers.
#include "tables/errors/handleerror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "storage/access/accessstate.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "storage/records/sperrinhaber.h"
#include "support/serverlog.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "tables/use/use.h"

namespace {

// Feeds DB_HandleError combinations of mode, result, lock holder and the table's access level. It
// checks for each which box or question appears, the answer that decides the return value, and
// which " (PROTO)" log entry is written. The fixture loads the language texts the handler formats
// and defines a memory-only table titled Kunden. It also fills a lock holder whose numbers and
// names show up as "07PC / 012Anna". Smaller tests cover DB_WertLeer, DB_LeerSchluessel and
// DB_AnyTableLocked.
class HandleErrorTest : public dicttest::CatalogueFixture {
protected:
    HandleErrorTest()
    {
        tables::ResetOpenState();
        tables::ResetUseState();  // the logged call-code chains start at 0
        base::LanguagePool_AddText(24, "Tabelle %1 belegt");
        base::LanguagePool_AddText(80, "Tabelle %1 belegt von %2 / %3");
        base::LanguagePool_AddText(604, "Nicht gefunden %1 %2 %3");
        base::LanguagePool_AddText(899, "Fehler 899 %1");
        base::LanguagePool_AddText(900, "Gesperrt %1 von %2 / %3");
        DB_Tabelle("MemVarKunde", "Kunden");
        DB_Feld("Nr A 10");
        storage::Dict().DBI_AktTabelle = 0;
        holder_.tableNumber = 0;
        holder_.computerNumber = 7;
        holder_.secondNumber = 12;
        std::strcpy(holder_.name1, "PC");
        std::strcpy(holder_.name2, "Anna");
    }
    // Leaves table 0 unlocked, whatever access level a case set.
    ~HandleErrorTest() override { Tab(0).file.accessLevel = storage::kLevelNone; }

    SperrInhaber holder_;
};

// Result 1 does nothing. With result 2, modes 0, 2 and 4 ask (4 only while no table is locked),
// and Yes returns true. Modes 1 and 3 log instead of asking. Result 0 with a holder reports the
// record in use, and 3..99 do nothing. For 899, a holder gives the text of 900, while no holder
// shows call code 77, or logs it together with the other call codes.
TEST_F(HandleErrorTest, ModeResultHolderAndLockStateGiveBoxQuestionLogAndResult)
{
    enum Holder { kNone, kNamed, kUnnamed };
    const struct {
        int mode;
        int result;
        Holder holder;
        int32_t level;       // access level of the table while the handler runs
        const char* box;     // a box (or question) containing this; null: none
        int answer;          // the answer to the box
        const char* logEnd;  // the one log entry ends with this; null: no entry
        bool want;
        const char* reason;
    } cases[] = {
        {0, 1, kNone, 0, nullptr, 0, nullptr, false, "success: nothing"},
        {0, 2, kNone, 0, "Tabelle Kunden belegt", ui::IDYES, nullptr, true, "conflict asked, Yes retries"},
        {0, 2, kNone, 0, "Tabelle Kunden belegt", ui::IDNO, nullptr, false, "No gives up"},
        {2, 2, kNamed, 0, "Tabelle Kunden belegt von 07PC / 012Anna", ui::IDYES, nullptr, true, "holder named"},
        {1, 2, kNone, 0, nullptr, 0, "Tabelle Kunden belegt (PROTO)", false, "mode 1 never asks"},
        {3, 2, kNamed, 0, nullptr, 0, "von 07PC / 012Anna (PROTO)", false, "mode 3 logs"},
        {4, 2, kNone, 0, "Tabelle Kunden belegt", ui::IDYES, nullptr, true, "mode 4, nothing locked: asks"},
        {4, 2, kNone, storage::kLevelWrite, nullptr, 0, "Tabelle Kunden belegt (PROTO)", false, "mode 4, locked: logs"},
        {2, 0, kNamed, 0, "wird zur Zeit von einem anderen Benutzer verwendet.\n\nRechner: 07PC\nBenutzer: 012Anna",
         ui::IDOK, nullptr, false, "record in use"},
        {0, 0, kNone, 0, nullptr, 0, nullptr, false, "not found without error name: nothing"},
        {0, 50, kNone, 0, nullptr, 0, nullptr, false, "3..99: nothing"},
        {0, 899, kNamed, 0, "Gesperrt Kunden von 07PC / 012Anna", ui::IDOK, nullptr, false, "899 named: 900"},
        {0, 899, kNone, 0, "Aufruf-Code=77", ui::IDOK, nullptr, false, "899 without holder: call codes"},
        {3, 899, kNone, 0, nullptr, 0, "Fehler 899 KundenAufruf-Code=77, LUOCC=0, LUCC=0 (PROTO)", false,
         "logged with the call codes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // A fresh log per case, so the entries counted below come from this case alone.
        kvtest::FakeServerLog log;
        Tab(0).file.accessLevel = c.level;
        SperrInhaber unnamed;
        CallCodeRec ctx = CallCodeRec::CallCodeRec_CodeOnly(77);
        // The holder case decides whether the handler can name who holds the lock.
        ctx.lockInfo = c.holder == kNamed ? &holder_ : c.holder == kUnnamed ? &unnamed : nullptr;
        if (c.box)
            boxes_.ExpectContaining(c.box, c.answer);
        EXPECT_EQ(DB_HandleError(c.mode, c.result, ctx), c.want);
        // Boxes leave entries of their own; the handler's entries end in " (PROTO)".
        std::vector<std::string> proto;
        // Keeps only the handler's own entries, those ending in " (PROTO)".
        for (const auto& e : log.entries)
            if (e.text.size() >= 8 && e.text.compare(e.text.size() - 8, 8, " (PROTO)") == 0)
                proto.push_back(e.text);
        if (c.logEnd) {
            ASSERT_EQ(proto.size(), 1u);
            const std::string end = c.logEnd;
            EXPECT_TRUE(proto[0].size() >= end.size() &&
                        proto[0].compare(proto[0].size() - end.size(), end.size(), end) == 0)
                << proto[0];
        } else {
            EXPECT_TRUE(proto.empty());
        }
        Tab(0).file.accessLevel = storage::kLevelNone;
    }
}

// Per the cases, a value counts as empty when all its bytes are zero, or when it is a '0' followed
// only by zero bytes. "00" and "1" are not empty, and a key is empty only when every byte is zero.
TEST_F(HandleErrorTest, EmptyValuesAndKeys)
{
    const struct {
        const char* bytes;
        uint32_t length;
        bool want;
    } cases[] = {
        {"\0\0\0\0", 4, true},    {"\0\0\1\0", 4, false},    {"0\0\0\0\0\0", 6, true},
        {"00\0\0\0\0", 6, false}, {"\0\0\0\0\0\0", 6, true}, {"1\0\0\0\0\0", 6, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DB_WertLeer(c.bytes, c.length), c.want) << c.length << " " << c.bytes;
    const uint8_t zero[3] = {}, one[3] = {0, 0, 1};
    EXPECT_TRUE(DB_LeerSchluessel(zero, 3));
    EXPECT_FALSE(DB_LeerSchluessel(one, 3));
}

// Read, read-for-write and write access levels count as locked, the performance level does not,
// and a running call (DB_Aktiv 1) counts too.
TEST_F(HandleErrorTest, AnyTableLockedSeesReadAndWriteAccessAndARunningCall)
{
    EXPECT_FALSE(DB_AnyTableLocked());
    for (int32_t level : {storage::kLevelRead, storage::kLevelReadForWrite, storage::kLevelWrite}) {
        Tab(0).file.accessLevel = level;
        EXPECT_TRUE(DB_AnyTableLocked()) << level;
    }
    Tab(0).file.accessLevel = storage::kLevelPerformance;
    EXPECT_FALSE(DB_AnyTableLocked());
    tables::OpenVars().DB_Aktiv = 1;
    EXPECT_TRUE(DB_AnyTableLocked());
    tables::OpenVars().DB_Aktiv = 0;
}

}  // namespace
