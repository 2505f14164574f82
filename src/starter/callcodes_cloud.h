// Call codes of the launcher's cloud road: the stored access data, the web lookup,
// the login, the file list and the downloads.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint16_t kCC_CloudIniWrite = 42000;   // "Serverdaten" not written
inline constexpr uint16_t kCC_CloudWebLookup = 42001;  // web lookup failed
inline constexpr uint16_t kCC_CloudDialog = 42002;     // access data cannot be entered
inline constexpr uint16_t kCC_CloudLogin = 42003;      // the login of the cloud road
inline constexpr uint16_t kCC_CloudFileList = 42004;   // file list of the login answer damaged
inline constexpr uint16_t kCC_CloudFileName = 42005;   // a listed file name is not a plain name

inline constexpr std::array<uint16_t, 6> kCallCodesCloud{
    kCC_CloudIniWrite, kCC_CloudWebLookup, kCC_CloudDialog, kCC_CloudLogin, kCC_CloudFileList, kCC_CloudFileName,
};
