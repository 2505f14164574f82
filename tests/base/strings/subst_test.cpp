// Placeholders of a message text of any length.
#include "base/strings/subst.h"

#include <gtest/gtest.h>

#include <string>

#include "base/strings/cstr.h"

namespace {

using base::SubstituteArgs;

// Each case carries its reason, which is printed on failure. %1 to %9 index the arguments, and an
// argument that has been put in is not scanned again for placeholders.
TEST(SubstituteArgs, Placeholders)
{
    const struct {
        const char* why;
        const char* text;
        std::initializer_list<std::string_view> args;
        const char* expected;
    } cases[] = {
        {"each placeholder its argument", "Soll=%1, Ist=%2", {"10", "7"}, "Soll=10, Ist=7"},
        {"an argument used twice", "%1-%1", {"x"}, "x-x"},
        {"a placeholder without argument stays", "%1 %3", {"a", "b"}, "a %3"},
        {"an argument without placeholder is not appended", "nur %1", {"a", "b"}, "nur a"},
        {"'%%' is one '%'", "100%% von %1", {"x"}, "100% von x"},
        {"'%0' and a lone '%' stay", "%0 %", {"a"}, "%0 %"},
        {"the ninth argument", "%9", {"1", "2", "3", "4", "5", "6", "7", "8", "neun"}, "neun"},
        {"an argument that holds a placeholder is not read again", "%1 %2", {"%2", "b"}, "%2 b"},
        {"no arguments", "Fehler %1", {}, "Fehler %1"},
        {"empty text", "", {"a"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SubstituteArgs(c.text, c.args), c.expected) << c.why;
}

// A 5000-character argument used twice gives 10004 characters, so there is no fixed capacity to
// cut the result.
TEST(SubstituteArgs, LongTextsAreNotCut)
{
    const std::string big(5000, 'x');
    const std::string out = SubstituteArgs("[%1][%1]", {big});
    EXPECT_EQ(out, "[" + big + "][" + big + "]");
}

TEST(SubstituteArgs, AgreesWithTheFixedCapacityTexts)
{
    // Where nothing is cut and every argument is used, both forms give the same.
    const char* const texts[] = {"%1 und %2 und %3", "%3%2%1", "50%% %1", "a%4b%1"};
    // All three arguments are given each time, so the only difference between the two forms is the
    // appended tail.
    for (const char* t : texts) {
        CStr1000 fixed(t);
        fixed.SubstArgs("eins", "zwei", "drei");
        std::string expected = fixed.GetText();
        // The fixed texts append arguments no placeholder named; this form does not.
        const size_t appended = expected.find("\r\n");
        if (appended != std::string::npos)
            expected.erase(appended);
        EXPECT_EQ(SubstituteArgs(t, {"eins", "zwei", "drei"}), expected) << t;
    }
}

}  // namespace
