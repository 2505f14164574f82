#include "tables/convert/feldkonvert.h"

#include <algorithm>
#include <cstring>

#include "base/format/fieldtypes.h"

void Dat_FeldKonvert(const uint8_t* oldValue, uint8_t* newValue, uint8_t ot, uint8_t nt, uint16_t ol, uint16_t nl,
                     uint8_t decimals, int32_t slot)
{
    // The old bytes as far as they fit; the step of the old type then writes the
    // converted value over them where it knows one.
    std::memset(newValue, 0, nl);
    std::memcpy(newValue, oldValue, std::min(ol, nl));
    if (const base::FieldType* t = base::FindFieldType(ot); t && t->convert)
        t->convert(oldValue, ol, nt, newValue, nl, decimals, slot);
    // An S field's length byte never names more than the field holds.
    if (nt == 'S' && nl > 0 && newValue[0] > nl - 1)
        newValue[0] = uint8_t(nl - 1);
}
