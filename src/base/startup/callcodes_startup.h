// Call codes of the framework's start-up steps and global objects.
#pragma once

#include <array>
#include <cstdint>

// The work buffers and the string pool allocated by AllocDBIBuffers.
inline constexpr uint16_t kCC_AllocMainBuffer = 50828;
inline constexpr uint16_t kCC_AllocGlobalBlock = 50829;
inline constexpr uint16_t kCC_AllocStringBuffer = 50830;

// The buffer owner's frees at process end.
inline constexpr uint16_t kCC_ExitFreeGlobalBlock = 52086;
inline constexpr uint16_t kCC_ExitFreeMainBuffer = 52087;

// Start values of the three last call-code chains of the database calls.
inline constexpr uint16_t kCC_StartLZCC = 52165;
inline constexpr uint16_t kCC_StartLUCC = 52166;
inline constexpr uint16_t kCC_StartLUOCC = 52167;

inline constexpr std::array<uint16_t, 8> kCallCodesStartup{
    kCC_AllocMainBuffer,    kCC_AllocGlobalBlock, kCC_AllocStringBuffer, kCC_ExitFreeGlobalBlock,
    kCC_ExitFreeMainBuffer, kCC_StartLZCC,        kCC_StartLUCC,         kCC_StartLUOCC,
};
