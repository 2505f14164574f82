#include "serverclient/messagetext.h"

#include "platform/error.h"

namespace serverclient {

std::string Substitute(const char* text, std::initializer_list<std::string> args)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '9' && size_t(p[1] - '1') < args.size()) {
            out += *(args.begin() + (p[1] - '1'));
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string SystemText(uint32_t code) { return platform::ErrorSystemText(code); }

}  // namespace serverclient
