#include "base/callcode/guards.h"

namespace {

std::recursive_mutex& FrameworkMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

int32_t g_callLevel = 0;

void LowerTo(int32_t limit)
{
    FrameworkLockGuard lock;
    g_callLevel = limit;
}

}  // namespace

void EnterFrameworkLock() { FrameworkMutex().lock(); }
void LeaveFrameworkLock() { FrameworkMutex().unlock(); }

int32_t GetCallLevel() { return g_callLevel; }

void SetCallLevelForTests(int32_t level)
{
    FrameworkLockGuard lock;
    g_callLevel = level;
}

CLevelSetObj::CLevelSetObj(uint8_t) : m_saved(g_callLevel)
{
    if (m_saved > 0)
        LowerTo(0);
}

CLevelSetObj::CLevelSetObj(int32_t limit, uint8_t, int) : m_saved(g_callLevel)
{
    if (m_saved > limit)
        LowerTo(limit);
}

CLevelSetObj::~CLevelSetObj()
{
    if (m_saved >= 2)
        g_callLevel = m_saved;
}
