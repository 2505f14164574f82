// Call codes of the messages, error texts, language texts and read-only checks.
#pragma once

#include <array>
#include <cstdint>

// Message wrappers and questions.
inline constexpr uint16_t kCC_ShowInfoBox = 51591;  // ShowInfoBox, ShowInfoText
inline constexpr uint16_t kCC_ShowErrorBoxPlain = 51592;
inline constexpr uint16_t kCC_ShowErrorBox = 51593;
inline constexpr uint16_t kCC_ConfirmOrExit = 51595;
inline constexpr uint16_t kCC_AskQuestionLog = 51596;  // the question's log line
inline constexpr uint16_t kCC_ShowDebugStep = 52348;
inline constexpr uint16_t kCC_AskYesNo = 52349;
inline constexpr uint16_t kCC_AskYesNoCancel = 52350;

// Error texts.
inline constexpr uint16_t kCC_ShowFileAccessError = 51580;
inline constexpr uint16_t kCC_FatalSystemErrorExit = 51581;

// Read-only checks.
inline constexpr uint16_t kCC_AbortIfReadOnlyNamed = 52223;
inline constexpr uint16_t kCC_AbortIfReadOnly = 52224;
inline constexpr uint16_t kCC_RefuseIfReadOnly = 52225;

inline constexpr std::array<uint16_t, 13> kCallCodesMessages{
    kCC_ShowInfoBox,
    kCC_ShowErrorBoxPlain,
    kCC_ShowErrorBox,
    kCC_ConfirmOrExit,
    kCC_AskQuestionLog,
    kCC_ShowDebugStep,
    kCC_AskYesNo,
    kCC_AskYesNoCancel,
    kCC_ShowFileAccessError,
    kCC_FatalSystemErrorExit,
    kCC_AbortIfReadOnlyNamed,
    kCC_AbortIfReadOnly,
    kCC_RefuseIfReadOnly,
};
