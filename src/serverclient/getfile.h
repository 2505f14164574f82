// Download of one program file from the database server, block by block
// (command 58). The blocks go to a temporary file beside the local file; only a
// download whose size and both checksums match the server's file identity
// replaces the local file (and gets the server's file times). A failed download
// leaves the local file as it was.
#pragma once

#include <cstdint>

// Results of Server_GetFile.
inline constexpr uint8_t kGetFileFehler = 0;  // failed; the local file is unchanged
inline constexpr uint8_t kGetFileOk = 1;      // downloaded, checked, in place
inline constexpr uint8_t kGetFileNichts = 2;  // the server had nothing to send

// Largest expanded block: 590,134 bytes.
inline constexpr uint32_t kGetFileBlockMax = 590'134;

// Downloads `serverName` (cut at 200 characters in the request) into
// `lokalPfad`. Requires server mode; without it returns 0 at once. Every failure
// is shown in an error box.
uint8_t Server_GetFile(const char* lokalPfad, const char* serverName);
