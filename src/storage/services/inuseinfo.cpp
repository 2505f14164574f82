/*
 * Replaces control characters in peer-supplied names with '?' before display.
 */
#include "storage/services/inuseinfo.h"

std::string storage::ShownName(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F)
            c = '?';
    return out;
}
