/*
 * Substitutes up to nine arguments into a text. The text is copied into a buffer sized for the
 * worst case, that buffer is handed to cstr_core::SubstArgs, and the result is shrunk to the
 * length SubstArgs leaves.
 */
#include "base/strings/subst.h"

#include <algorithm>
#include <vector>

#include "base/strings/cstr.h"

namespace base {

std::string SubstituteArgs(std::string_view text, std::initializer_list<std::string_view> args)
{
    // The arguments as terminated texts, at most nine.
    std::vector<std::string> owned(args.begin(), args.begin() + std::min<size_t>(args.size(), 9));
    std::vector<const char*> pointers;
    size_t longest = 0;
    for (const std::string& a : owned) {
        pointers.push_back(a.c_str());
        longest = std::max(longest, a.size());
    }
    // Room for every '%' taking the longest argument.
    const size_t percents = static_cast<size_t>(std::count(text.begin(), text.end(), '%'));
    // For "a%b" with a longest argument of 5 characters, room is 3 + 1 * 5 + 1 = 9 bytes, and
    // SubstArgs gets a capacity of 8.
    std::string room(text.size() + percents * longest + 1, '\0');
    std::copy(text.begin(), text.end(), room.begin());
    base::cstr_core::Buf b{room.data(), static_cast<int>(text.size()), static_cast<int>(room.size() - 1)};
    base::cstr_core::SubstArgs(b, pointers.data(), static_cast<int>(pointers.size()), "", false, false);
    room.resize(static_cast<size_t>(b.len));
    return room;
}

}  // namespace base
