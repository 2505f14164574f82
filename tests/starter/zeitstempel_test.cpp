#include "starter/zeitstempel.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"

TEST(Zeitstempel, AppendsDateAndTimeZeroFilled)
{
    const char* tzBefore = std::getenv("TZ");
    const std::string savedTz = tzBefore ? tzBefore : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    platform::SystemHooks hooks;
    hooks.wallClock = [] { return platform::WallClock{1741079103, 0}; };  // 2025-03-04 09:05:03
    platform::SetSystemHooks(hooks);

    CStr200 text;
    text.Assign("Sicherung_");
    AppendZeitstempel(text);
    EXPECT_STREQ(text.GetText(), "Sicherung_20250304_090503_");

    platform::ResetSystemHooks();
    if (tzBefore)
        ::setenv("TZ", savedTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}
