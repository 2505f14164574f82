// Windows-style command lines: one text that the started program splits into its
// arguments by the quoting rules of the Windows run-time library, and the inverse
// that quotes an argument vector so that it splits back unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command line into arguments.
//
// The first argument (the program name) runs up to the first blank or tab outside
// double quotes; quotes toggle the quoted state and are dropped, backslashes are
// taken literally. A command line that starts with a blank therefore has an empty
// program name.
//
// Every further argument: blanks and tabs outside quotes separate; a double quote
// toggles the quoted state; 2n backslashes before a quote give n backslashes and the
// quote toggles, 2n+1 give n backslashes and a literal quote; backslashes not before
// a quote are literal; "" inside quotes gives one literal quote and stays quoted.
// `""` on its own is an empty argument. An empty command line gives no arguments.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The argument quoted so that SplitCommandLine gives it back as one argument (not
// for the program name, which cannot hold a quote). Arguments without blanks, tabs
// and quotes, and not empty, stay as they are.
std::string QuoteCommandLineArg(std::string_view arg);

// The program name (in quotes when it holds a blank or tab) and the quoted arguments,
// joined by blanks. A program name with a double quote cannot be written and is
// taken without its quotes.
std::string JoinCommandLine(const std::vector<std::string>& args);

}  // namespace platform
