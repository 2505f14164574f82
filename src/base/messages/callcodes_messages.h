// Call codes of the messages, error texts, language texts and read-only checks.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_MESSAGES(X)                               \
    /* Message wrappers and questions. */                      \
    X(kCC_ShowInfoBox, 51591) /* ShowInfoBox, ShowInfoText */  \
    X(kCC_ShowErrorBoxPlain, 51592)                            \
    X(kCC_ShowErrorBox, 51593)                                 \
    X(kCC_ConfirmOrExit, 51595)                                \
    X(kCC_AskQuestionLog, 51596) /* the question's log line */ \
    X(kCC_ShowDebugStep, 52348)                                \
    X(kCC_AskYesNo, 52349)                                     \
    X(kCC_AskYesNoCancel, 52350)                               \
    X(kCC_ControlMessage, 52351) /* a control's refusal box */ \
    /* Error texts. */                                         \
    X(kCC_ShowFileAccessError, 51580)                          \
    X(kCC_FatalSystemErrorExit, 51581)                         \
    /* Read-only checks. */                                    \
    X(kCC_AbortIfReadOnlyNamed, 52223)                         \
    X(kCC_AbortIfReadOnly, 52224)                              \
    X(kCC_RefuseIfReadOnly, 52225)

namespace base {
KV_CALLCODE_TABLE(kCallCodesMessages, KV_CALLCODES_MESSAGES)
}  // namespace base
