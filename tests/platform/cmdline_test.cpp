#include "platform/processes/cmdline.h"

#include <gtest/gtest.h>

using namespace platform;
using Args = std::vector<std::string>;

TEST(CmdLine, SplitsByTheWindowsQuotingRules)
{
    struct Case {
        const char* line;
        Args args;
    };
    const Case cases[] = {
        {"", {}},
        {"prog", {"prog"}},
        {"prog a b", {"prog", "a", "b"}},
        {"prog\ta\t\t b ", {"prog", "a", "b"}},
        {R"(prog "a b"  c)", {"prog", "a b", "c"}},
        {R"(prog a"b c"d)", {"prog", "ab cd"}},
        // Backslashes not before a quote are literal.
        {R"(prog a\b\\c\)", {"prog", R"(a\b\\c\)"}},
        {R"(prog \\server\share\)", {"prog", R"(\\server\share\)"}},
        // 2n backslashes before a quote: n backslashes, the quote toggles.
        {R"(prog a\\"b c")", {"prog", R"(a\b c)"}},
        {R"(prog a\\\\"b")", {"prog", R"(a\\b)"}},
        {R"(prog "a\\" b)", {"prog", R"(a\)", "b"}},
        // 2n+1 backslashes before a quote: n backslashes and a literal quote.
        {R"(prog a\"b)", {"prog", R"(a"b)"}},
        {R"(prog \")", {"prog", R"(")"}},
        {R"(prog a\\\"b c)", {"prog", R"(a\"b)", "c"}},
        {R"(prog "a\"b c")", {"prog", R"(a"b c)"}},
        // Empty arguments.
        {R"(prog "")", {"prog", ""}},
        {R"(prog "" b "")", {"prog", "", "b", ""}},
        {R"(prog a "" "")", {"prog", "a", "", ""}},
        // "" inside quotes is one literal quote and the text stays quoted.
        {R"(prog "a""b c")", {"prog", R"(a"b c)"}},
        {R"(prog """")", {"prog", R"(")"}},
        {R"(prog """ x")", {"prog", R"(" x)"}},
        // An open quote runs to the end of the line.
        {R"(prog "open a b)", {"prog", "open a b"}},
        // The program name: quotes group, backslashes stay as they are.
        {R"("C:\Program Files\Korvandi.exe" /1 /KVStart)", {R"(C:\Program Files\Korvandi.exe)", "/1", "/KVStart"}},
        {R"(C:\a\"b c" d)", {R"(C:\a\b c)", "d"}},
        {R"(C:\dir\\prog.exe x)", {R"(C:\dir\\prog.exe)", "x"}},
        {R"("" a)", {"", "a"}},
        {" prog a", {"", "prog", "a"}},
        // CP1252 bytes pass through unchanged.
        {"prog Jürgen \"Größe €\"", {"prog", "Jürgen", "Größe €"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << "line: [" << c.line << "]";
}

TEST(CmdLine, QuotedArgumentsSplitBackUnchanged)
{
    const Args cases[] = {
        {"prog"},
        {"prog", ""},
        {"prog", "a b", "c"},
        {"prog", R"(a"b)", R"(")", R"("")"},
        {"prog", R"(a\)", R"(a\\)", R"(a b\)", R"(a\"b)", R"(\\")"},
        {"prog", R"(\\server\share\)", "tab\there", "x\\ y"},
        {"C:\\Program Files\\x.exe", "/KVCloud=a\"b\\", ""},
        {""},
    };
    for (const Args& args : cases) {
        std::string line = JoinCommandLine(args);
        EXPECT_EQ(SplitCommandLine(line), args) << "line: [" << line << "]";
    }
}

TEST(CmdLine, PlainArgumentsStayUnquoted)
{
    EXPECT_EQ(QuoteCommandLineArg("/KVStart"), "/KVStart");
    EXPECT_EQ(QuoteCommandLineArg(R"(C:\a\)"), R"(C:\a\)");
    EXPECT_EQ(QuoteCommandLineArg(""), R"("")");
    EXPECT_EQ(QuoteCommandLineArg(R"(a b\)"), R"("a b\\")");
    EXPECT_EQ(JoinCommandLine({"/usr/bin/prog", "a b"}), R"(/usr/bin/prog "a b")");
}
