/*
 * Holds the global call level and the recursive framework lock; CLevelSetObj lowers the level
 * under the lock and restores only saved levels of 2 or more.
 */
#include "base/callcode/guards.h"

namespace {

std::recursive_mutex& FrameworkMutex()
{
    // Built on first use, so locking works during static initialisation of other files.
    static std::recursive_mutex mutex;
    return mutex;
}

int32_t g_callLevel = 0;

void LowerTo(int32_t limit)
{
    base::FrameworkLockGuard lock;
    g_callLevel = limit;
}

}  // namespace

void base::EnterFrameworkLock() { FrameworkMutex().lock(); }
void base::LeaveFrameworkLock() { FrameworkMutex().unlock(); }

int32_t base::GetCallLevel() { return g_callLevel; }

void base::SetCallLevelForTests(int32_t level)
{
    base::FrameworkLockGuard lock;
    g_callLevel = level;
}

CLevelSetObj::CLevelSetObj(uint8_t) : saved_(g_callLevel)
{
    if (saved_ > 0)
        LowerTo(0);
}

CLevelSetObj::CLevelSetObj(int32_t limit, uint8_t, int) : saved_(g_callLevel)
{
    if (saved_ > limit)
        LowerTo(limit);
}

CLevelSetObj::~CLevelSetObj()
{
    if (saved_ >= 2)
        g_callLevel = saved_;
}
