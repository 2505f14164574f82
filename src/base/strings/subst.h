// Placeholders %1..%9 of a message text, in a text of any length.
//
// The same substitution as the fixed-capacity texts' SubstArgs (base/strings/
// cstr.h): "%n" takes the n-th argument (a placeholder whose argument is missing
// stays as it is), "%%" becomes "%"; arguments that no placeholder names are
// not appended.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace base {

std::string SubstituteArgs(std::string_view text, std::initializer_list<std::string_view> args);

}  // namespace base
