// The random start of a kill or damage campaign: the test's own fixed seed, so
// that the suite walks the same cases on every machine, or, for long runs by
// hand, one made from KV_CAMPAIGN_SEED (the child processes of a campaign
// inherit the variable and so draw their steps from it too).
#pragma once

#include <cstdint>
#include <cstdlib>

namespace kvtest {

inline uint32_t CampaignSeed(uint32_t fixed)
{
    const char* v = std::getenv("KV_CAMPAIGN_SEED");
    if (!v || !*v)
        return fixed;
    return uint32_t(std::strtoul(v, nullptr, 10)) * 2654435761u + fixed;
}

}  // namespace kvtest
