/*
 * Checks that AppendZeitstempel appends the fixed clock's local time as year, month, day, hour,
 * minute and second, zero-filled and framed by underscores.
 */
#include "starter/files/zeitstempel.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/scoped_env.h"

TEST(Zeitstempel, AppendsDateAndTimeZeroFilled)
{
    kvtest::ScopedTz tz("UTC");
    platform::SystemHooks hooks;
    hooks.wallClock = [] { return platform::WallClock{1741079103, 0}; };  // 2025-03-04 09:05:03
    platform::SetSystemHooks(hooks);

    CStr200 text;
    text.Assign("Sicherung_");
    AppendZeitstempel(text);
    EXPECT_STREQ(text.GetText(), "Sicherung_20250304_090503_");

    platform::ResetSystemHooks();
}
