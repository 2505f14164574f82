// Call codes of table use and the access operations.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_USE(X)                                                           \
    X(kCC_UsePerf, 30200)                /* DB_SetPerformanceAccess */                \
    X(kCC_UsePerfFriends, 30201)         /* DB_SetPerformanceAccessWithFriends */     \
    X(kCC_UseWrite, 30202)               /* DB_SetWriteAccess */                      \
    X(kCC_UseWriteFriends, 30203)        /* DB_SetWriteAccessWithFriends */           \
    X(kCC_UseRelease, 30204)             /* DB_Release */                             \
    X(kCC_UseReleaseFriends, 30205)      /* DB_ReleaseWithFriends */                  \
    X(kCC_UseTabelle, 30206)             /* DB_Use looks the table up */              \
    X(kCC_UseIndex, 30207)               /* DB_Use looks the index up */              \
    X(kCC_UseObjRelease, 30208)          /* DB_UseObj gives up at the end of scope */ \
    X(kCC_UseObjTransactionBegin, 30211) /* DB_UseObj::TransaktionsAnfang */          \
    X(kCC_UseObjTransactionEnd, 30212)   /* DB_UseObj ends its transaction */

namespace tables {
KV_CALLCODE_TABLE(kCallCodesUse, KV_CALLCODES_USE)

// The element constructor of arrays of use objects and the group release.
inline constexpr uint32_t kCC_UseObjDefault = 64997;
inline constexpr uint32_t kCC_UseObjGroupRelease = 51745;
// DB_UseObjGroup binds its objects (plus the object's place in the group).
inline constexpr uint32_t kCC_UseObjGroupBind = 50124;
inline constexpr uint32_t kCC_UseObjGroupGiveUp = 52327;  // DB_UseObjGroup::Release

}  // namespace tables
