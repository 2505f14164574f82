// The size of a long campaign (kill runs, damage and fuzz rounds, racing
// clients, random walks): the campaign's own setting (KV_KILL_RUNS, ...) when it
// is set to a count above 0, else its full size times KV_CAMPAIGN_SCALE (a decimal factor, 1 when
// unset: the full campaign). The test command keeps the factor small so that the
// whole run fits into CI; by hand, KV_CAMPAIGN_SCALE=1 (or more) runs the full
// campaigns. A scaled campaign never goes below `minimum`, the rounds it needs to
// walk every kind of case once.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kvtest {

inline double CampaignScale()
{
    const char* v = std::getenv("KV_CAMPAIGN_SCALE");
    double scale = 1.0;
    if (v == nullptr || *v == '\0' || std::from_chars(v, v + std::strlen(v), scale).ec != std::errc() || !(scale > 0.0))
        return 1.0;
    return scale;
}

inline uint32_t CampaignCount(const char* setting, uint32_t full, uint32_t minimum = 1)
{
    if (const char* v = std::getenv(setting); v != nullptr && *v != '\0') {
        uint32_t n = 0;
        if (std::from_chars(v, v + std::strlen(v), n).ec == std::errc() && n > 0)
            return n;
    }
    const double scaled = std::ceil(double(full) * CampaignScale());
    const uint32_t n = scaled >= 4e9 ? uint32_t(4e9) : uint32_t(scaled);
    return n < minimum ? minimum : n;
}

}  // namespace kvtest
