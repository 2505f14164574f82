#include "starter/files/switches.h"
#include "serverclient/login/login.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace starter;

TEST(Switches, TableOfCommandLines)
{
    struct Case {
        const char* line;
        int32_t session;
        bool handb, proto, bit32, bit64;
    };
    const Case cases[] = {
        {"", 0, false, false, false, false},
        {"/12", 12, false, false, false, false},   // not the /1 inside it
        {"/5 -2", 2, false, false, false, false},  // a dash pattern beats every slash pattern
        {"-2 /5", 2, false, false, false, false},
        {"/19 /3", 19, false, false, false, false},  // the last pattern in test order
        {"/20", 0, false, false, false, false},
        {"/Rechnername=PC-12", 0, false, false, false, false},  // not a session
        {"C:\\Daten\\-3\\x", 0, false, false, false, false},    // a path is no session
        {"\"/7\"", 7, false, false, false, false},              // quoted, still a whole argument
        {"/Handb /Proto", 0, true, true, false, false},
        {"/handb", 0, false, false, false, false},   // case-sensitive
        {"x/Protoy", 0, false, true, false, false},  // other switches are substrings
        {"-BITS32 /bit64", 0, false, false, true, true},
        {"/Bits64", 0, false, false, false, true},
        {"/bIt64", 0, false, false, false, false},
    };
    for (const Case& c : cases) {
        StarterSwitches s = ScanSwitches(c.line);
        EXPECT_EQ(s.sessionNumber, c.session) << c.line;
        EXPECT_EQ(s.handb, c.handb) << c.line;
        EXPECT_EQ(s.proto, c.proto) << c.line;
        EXPECT_EQ(s.bit32, c.bit32) << c.line;
        EXPECT_EQ(s.bit64, c.bit64) << c.line;
    }
}

TEST(Switches, ComputerNameOverride)
{
    struct Case {
        const char* line;
        const char* name;
    };
    const Case cases[] = {
        {"/Rechnername=ABCDEFGHIJK /2", "ABCDEFGH"},  // eleven letters: the first eight
        {"/Rechnername= /2", ""},                     // empty: no override
        {"/2 /Rechnername=PC\x01X", "PC"},            // ends at a control character
        {"/Rechnername=Müller", "Müller"},            // codes above 127 are ordinary
    };
    // The one override field is the login's: the login's request and workstation
    // name and the build lookup read it.
    char* field = serverclient::Login().computerName;
    for (const Case& c : cases) {
        std::memset(field, 'Z', sizeof serverclient::Login().computerName);
        ScanSwitches(c.line);
        EXPECT_STREQ(field, c.name) << c.line;
        if (c.name[0] != 0) {
            CStr200 name;
            GetRechnername(name);
            EXPECT_STREQ(name.GetText(), c.name) << c.line;
        }
    }
    serverclient::ResetLogin();
    ScanSwitches("/2");
    EXPECT_STREQ(field, "");
}
