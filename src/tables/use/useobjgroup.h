// The table group of a mask: one use object for the mask's table and one for
// each of its defined friend tables (the 20 friend places of its entry, in
// order; an empty place or one naming an undefined table is skipped), so that
// the shared access on all of them is taken and given up at once.
#pragma once

#include <cstdint>
#include <optional>

#include "tables/use/use.h"

inline constexpr uint32_t kUseObjGroupSize = 30;

class DB_UseObjGroup {
public:
    // Binds the first object to the table and the next ones to its friends;
    // the table is current afterwards. A number that names no defined table
    // gives an empty group.
    explicit DB_UseObjGroup(uint16_t table);
    DB_UseObjGroup(const DB_UseObjGroup&) = delete;
    DB_UseObjGroup& operator=(const DB_UseObjGroup&) = delete;

    // The shared access on every table of the group in one request: true when
    // it was had (an empty group has nothing to take: true).
    bool PerformanceLock();
    // Gives up what the first object took, with its friends.
    void Release();

    uint32_t count() const { return count_; }
    DB_UseObj& object(uint32_t k) { return *objects_[k]; }

private:
    uint32_t count_ = 0;
    std::optional<DB_UseObj> objects_[kUseObjGroupSize];
};
