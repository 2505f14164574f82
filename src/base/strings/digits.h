// The decimal digits of the texts the framework reads (code page 1252: '0' to '9' only).
#pragma once

namespace base {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when a digit of [from, to) stands behind a character that is no digit:
// a reader that takes the places of a number one by one up to its first other
// character would leave that digit out.
inline bool DigitBehindOther(const char* from, const char* to)
{
    while (from < to && IsDigit(*from))
        ++from;
    for (; from < to; ++from)
        if (IsDigit(*from))
            return true;
    return false;
}

}  // namespace base
