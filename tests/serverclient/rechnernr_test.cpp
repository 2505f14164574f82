// The texts of the computer-number dialog as its initialisation shows them.
#include <gtest/gtest.h>

#include "serverclient/channel/clientsocket.h"
#include "serverclient/login/rechnernr.h"

namespace {

// Checks the four texts the dialog shows for a previous number, computer name, user name and first
// free number 12.
TEST(ComputerNumberDialog, ShowsTheHolderOnlyWhenThereWasANumber)
{
    struct Case {
        const char* why;
        uint16_t previous;
        const char* computer;
        const char* user;
        serverclient::ComputerNumberQuestion::Texts shown;
    } cases[] = {
        {"no previous number: no holder", 0, "KASSE-2", "kasse", {"0", "", "", "12"}},
        {"holder shown", 7, "KASSE-2", "kasse", {"7", "KASSE-2", "kasse", "12"}},
        {"control characters as '?'", 7, "A\tB\x01", "u\nv", {"7", "A?B?", "u?v", "12"}},
        {"names cut at 30 characters",
         7,
         "0123456789012345678901234567890123",
         "",
         {"7", "012345678901234567890123456789", "", "12"}},
    };
    for (const Case& c : cases) {
        // The dialog reads the previous number from the shared client state, so each case sets it
        // before construction.
        serverclient::ServerClient().RechnerNr = c.previous;
        const serverclient::ComputerNumberQuestion q(c.computer, c.user, 12);
        const serverclient::ComputerNumberQuestion::Texts t = q.Shown();
        EXPECT_EQ(t.previousNumber, c.shown.previousNumber) << c.why;
        EXPECT_EQ(t.computer, c.shown.computer) << c.why;
        EXPECT_EQ(t.user, c.shown.user) << c.why;
        EXPECT_EQ(t.firstFree, c.shown.firstFree) << c.why;
    }
    // Resetting to 0 leaves no previous number for later tests.
    serverclient::ServerClient().RechnerNr = 0;
}

}  // namespace
