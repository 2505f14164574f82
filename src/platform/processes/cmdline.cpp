/*
 * Splits a command line into arguments and joins arguments back into one line. The program name
 * only toggles quoting at each quote. In later arguments, backslashes count only before a quote:
 * an even run of them is halved and the quote toggles quoting, while an odd run is halved and the
 * quote is kept. QuoteCommandLineArg writes text that SplitCommandLine reads back as the same
 * argument, and JoinCommandLine applies it to every argument but the name.
 */
#include "platform/processes/cmdline.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line)
{
    std::vector<std::string> args;
    // An empty line gives no arguments at all, not even an empty name.
    if (line.empty())
        return args;

    size_t i = 0;
    const size_t n = line.size();

    // Program name: quotes toggle, no backslash processing.
    {
        std::string name;
        bool quoted = false;
        while (i < n) {
            char c = line[i];
            // Quotes are dropped and backslashes are kept as they are: "my prog".exe gives my
            // prog.exe.
            if (c == '"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && IsBlank(c))
                break;
            name += c;
            ++i;
        }
        // The name is pushed even when it is empty, as for a line that starts with a blank.
        args.push_back(std::move(name));
    }

    for (;;) {
        while (i < n && IsBlank(line[i]))
            ++i;
        if (i >= n)
            break;

        std::string arg;
        bool quoted = false;
        for (;;) {
            size_t slashes = 0;
            while (i < n && line[i] == '\\') {
                ++slashes;
                ++i;
            }
            bool copyChar = true;
            if (i < n && line[i] == '"') {
                // For example, a\\"b c" gives a\b c: the two backslashes halve to one and both
                // quotes toggle quoting. With \" the single backslash halves to none and the quote
                // is kept.
                if (slashes % 2 == 0) {
                    if (quoted && i + 1 < n && line[i + 1] == '"') {
                        ++i;  // "" inside quotes: one literal quote, still quoted
                    } else {
                        copyChar = false;
                        quoted = !quoted;
                    }
                }
                slashes /= 2;
            }
            // A run not followed by a quote is never halved, so it is appended in full.
            arg.append(slashes, '\\');
            // An argument ends at the end of the line or at an unquoted blank; a quote still open
            // at the end simply ends the argument.
            if (i >= n || (!quoted && IsBlank(line[i])))
                break;
            if (copyChar)
                arg += line[i];
            ++i;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string QuoteCommandLineArg(std::string_view arg)
{
    // Text with no blank or quote passes as it is; an empty argument is always quoted, so it
    // survives splitting as "".
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos)
        return std::string(arg);

    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            // A backslash run is held back until the next character shows whether it must be
            // doubled.
            ++slashes;
            continue;
        }
        if (c == '"') {
            // Backslashes before a quote are doubled, and the quote escaped.
            out.append(slashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(slashes, '\\');
            out += c;
        }
        slashes = 0;
    }
    // Backslashes before the closing quote are doubled too.
    out.append(slashes * 2, '\\');
    out += '"';
    return out;
}

std::string JoinCommandLine(const std::vector<std::string>& args)
{
    std::string out;
    if (args.empty())
        return out;

    std::string name;
    // The name's quotes are removed, because splitting the name only toggles quoting and would
    // drop them anyway; an empty name or one with a blank is wrapped in quotes.
    for (char c : args[0])
        if (c != '"')
            name += c;
    if (name.empty() || name.find_first_of(" \t") != std::string::npos)
        out = '"' + name + '"';
    else
        out = name;

    for (size_t k = 1; k < args.size(); ++k) {
        out += ' ';
        out += QuoteCommandLineArg(args[k]);
    }
    return out;
}

}  // namespace platform
