// Call codes of the export buffer and the debug output window.
#pragma once

#include <array>
#include <cstdint>

// Export buffer.
inline constexpr uint16_t kCC_ExportFileError = 52209;      // error box of a failed file write
inline constexpr uint16_t kCC_ExportGrow = 52429;           // growing the buffer's block
inline constexpr uint16_t kCC_ExportFree = 52430;           // freeing the buffer's block
inline constexpr uint16_t kCC_ExportResetBlock = 52720;     // the block record reset to no block
inline constexpr uint16_t kCC_ExportClipboardDone = 57000;  // information box: text on the clipboard
inline constexpr uint16_t kCC_ExportClipboardError = 57001;
inline constexpr uint16_t kCC_ExportRecordBuffer = 57002;  // record buffer of the table-export file

// Debug output window.
inline constexpr uint16_t kCC_OutputFull = 57010;    // "Output: Der Speicher ist voll !"
inline constexpr uint16_t kCC_OutputNotYet = 57011;  // "Geht leider noch nicht !"
inline constexpr uint16_t kCC_OutputFont = 57012;    // "Output Font not created !"

inline constexpr std::array<uint16_t, 10> kCallCodesExport{
    kCC_ExportFileError,      kCC_ExportGrow,         kCC_ExportFree, kCC_ExportResetBlock, kCC_ExportClipboardDone,
    kCC_ExportClipboardError, kCC_ExportRecordBuffer, kCC_OutputFull, kCC_OutputNotYet,     kCC_OutputFont,
};
