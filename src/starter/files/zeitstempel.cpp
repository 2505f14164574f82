/*
 * Appends the local date and time as the fixed sequence year, month, day, '_', hour, minute,
 * second, '_', keeping whatever the text already holds.
 */
#include "starter/files/zeitstempel.h"

#include "platform/clock.h"

void AppendZeitstempel(CStr200& text)
{
    platform::SystemTime t;
    platform::GetLocalTime(t);
    text.AppendUIntWidth(t.year, static_cast<int16_t>(-4));
    text.AppendUIntWidth(t.month, static_cast<int16_t>(-2));
    text.AppendUIntWidth(t.day, static_cast<int16_t>(-2));
    text.AppendChar('_');
    text.AppendUIntWidth(t.hour, static_cast<int16_t>(-2));
    text.AppendUIntWidth(t.minute, static_cast<int16_t>(-2));
    text.AppendUIntWidth(t.second, static_cast<int16_t>(-2));
    text.AppendChar('_');
}
