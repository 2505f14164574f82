// The decimal digits of the texts the framework reads (code page 1252: '0' to '9' only).
#pragma once

namespace base {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace base
