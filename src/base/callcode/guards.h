// Scoped guards of the framework's busy and re-entrancy bytes and of the call
// level, and the framework lock.
#pragma once

#include <cstdint>
#include <mutex>

namespace base {

// The framework lock: the one critical section of the framework. It guards the
// call level and the pending counters of lists and mask dialogs. Usable from
// process start on, recursive.
void EnterFrameworkLock();
void LeaveFrameworkLock();

class FrameworkLockGuard {
public:
    FrameworkLockGuard() { EnterFrameworkLock(); }
    ~FrameworkLockGuard() { LeaveFrameworkLock(); }
    FrameworkLockGuard(const FrameworkLockGuard&) = delete;
    FrameworkLockGuard& operator=(const FrameworkLockGuard&) = delete;
};

// The global call level (0 at process start), written only by CLevelSetObj.
int32_t GetCallLevel();
// Sets the level directly, for tests only.
void SetCallLevelForTests(int32_t level);

}  // namespace base

// Lowers the call level for a scope: to 0, or to at most a limit. A saved level
// of 2 or more is restored at the end; a saved 0 or 1 is not.
class CLevelSetObj {
public:
    // The timing flag is accepted and has no effect.
    explicit CLevelSetObj(uint8_t timingFlag = 0);
    static CLevelSetObj CLevelSetObj_Limit(int32_t limit, uint8_t timingFlag = 0)
    {
        return CLevelSetObj(limit, timingFlag, 0);
    }
    ~CLevelSetObj();
    CLevelSetObj(const CLevelSetObj&) = delete;
    CLevelSetObj& operator=(const CLevelSetObj&) = delete;

private:
    CLevelSetObj(int32_t limit, uint8_t timingFlag, int);
    int32_t saved_;
};

// Sets a byte for a scope and writes back the value it had before.
class CByteSetObj {
public:
    CByteSetObj() = default;  // nothing guarded until Set
    CByteSetObj(uint8_t* target, uint8_t value) { Set(target, value); }
    static CByteSetObj CByteSetObj_Default() { return CByteSetObj(); }
    ~CByteSetObj()
    {
        if (target_)
            *target_ = saved_;
    }
    CByteSetObj(const CByteSetObj&) = delete;
    CByteSetObj& operator=(const CByteSetObj&) = delete;

    // Remembers the target (replacing one remembered before, which is then not
    // restored); a non-null target is saved and set to the value.
    void Set(uint8_t* target, uint8_t value)
    {
        target_ = target;
        if (target) {
            saved_ = *target;
            *target = value;
        }
    }

private:
    uint8_t* target_ = nullptr;
    uint8_t saved_ = 0;
};
