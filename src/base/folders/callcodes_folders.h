// Call codes of the folder table, the file helpers and the INI access
// (folders.cpp, filehelpers.cpp, ini.cpp).
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_FOLDERS(X)                                                       \
    /* EnsureFolderExists: the drive cannot be entered; the folder cannot be made. */ \
    X(kCC_EnsureFolderDrive, 52199)                                                   \
    X(kCC_EnsureFolderCreate, 52200)                                                  \
    /* EnsureFolderExists: a drive not followed by an absolute path. */               \
    X(kCC_EnsureFolderAbsolute, 53000)                                                \
    /* ReleaseTwoBlocks: the first and the second block. */                           \
    X(kCC_ReleaseFirstBlock, 52073)                                                   \
    X(kCC_ReleaseSecondBlock, 52074)                                                  \
    /* GetProfile: the question after a failed read. */                               \
    X(kCC_GetProfileAsk, 53010)                                                       \
    /* IniFile::OpenRetry: the question after a failed open. */                       \
    X(kCC_IniOpenAsk, 53011)                                                          \
    /* IniFile::Read, Backup and Write: error boxes. */                               \
    X(kCC_IniRead, 53012)                                                             \
    X(kCC_IniBackup, 53013)                                                           \
    X(kCC_IniWrite, 53014)

namespace base {
KV_CALLCODE_TABLE(kCallCodesFolders, KV_CALLCODES_FOLDERS)
}  // namespace base
