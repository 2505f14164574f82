// The start log "KV-STARTER-Protokoll.txt" in the program folder: one line per
// event ("dd.mm.yy;hh:mm:ss;text" and CR LF). Opening keeps the previous run's
// log as "KV-STARTER-Protokoll2.txt" and starts an empty one. The file is open
// only while a line is written; a log that cannot be written stays as it is.
#pragma once

#include "base/strings/cstr.h"

// Builds the log's path in the program folder (ending in '\'), keeps the previous
// log and creates an empty one.
void StartProtokollOeffnen(const char* programFolder);
// Appends one line (cut at 1000 characters); nothing before the log was opened.
void StartProtokollZeile(const char* text);
// Closes the file if it is open.
void StartProtokollSchliessen();

namespace starter {

// The log's path, empty until it was opened.
const char* StartLogPath();
// The line as it is written, without CR LF.
void FormatStartLogLine(CStr1000& line, const char* text);
// Forgets the log (tests).
void ResetStartLog();

}  // namespace starter
