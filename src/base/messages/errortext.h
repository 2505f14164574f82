// Error texts and the standard error box.
//
// Failed system calls are described by the system's text, the code (decimal, or
// "0x" and eight hexadecimal digits from 0x80000000 on) and its symbolic name.
// Errors of the framework are numbered: the standard error box takes a language
// text number, up to five inserts and the call record, and ends with a blank line
// and "Aufruf-Code=" and the call-code chain. From the twelfth internal error of a
// run on, the box asks whether to go on.
#pragma once

#include <cstdint>
#include <string>

#include "base/callcode/callcode.h"
#include "base/strings/cstr.h"
#include "platform/error.h"

namespace base {

// Kinds of the standard error box.
inline constexpr int32_t kErrorKindInternal = 0;
inline constexpr int32_t kErrorKindNumbered = 1;
inline constexpr int32_t kErrorKindError = 2;
inline constexpr int32_t kErrorKindInfo = 3;
inline constexpr int32_t kErrorKindSilent = 4;  // and above: built, not shown

// Message number of an internal error.
inline constexpr int kMsgInternalError = 290;

// The internal-error boxes of the run so far.
int32_t InternalErrorCount();
void ResetInternalErrorCount();

// The last response text of the internet functions, added to the description of
// code 12003. Whoever makes internet calls sets it; it starts empty.
void SetInternetLastResponse(const std::string& text);

}  // namespace base

// A description of a system error: code 0 stands for the thread's last error; the
// file name may be null; a chain of 0 adds no call-code line.
std::string GetOSErrorText(uint32_t code, const char* fileName, uint64_t chain);
// The description of the thread's last error, without file name and call codes.
inline std::string LastErrorText() { return GetOSErrorText(platform::GetLastError(), nullptr, 0); }
// Appends the system text, the code and its symbolic name (code 0: the last error);
// a text that ends in ':' ("Grund:") gets a blank before it.
void AppendOSErrorDescriptionSlot(CStr1000& text, int32_t slot, uint32_t code);
void AppendOSErrorDescription(CStr1000& text, uint32_t code);
// Appends the description of a file error framed by language text 59 or 60.
void AppendFileErrorDescription(uint32_t code, CStr1000& text, const char* fileName, uint64_t chain);
// Appends "... Fehler aufgetreten (%2-Befehl)." (language text msgNumber), a blank
// line and the file error description.
void AppendFileAccessError(CStr1000& text, int msgNumber, int kindNumber, bool nameProgram, const char* command,
                           uint32_t code, const char* fileName, uint64_t chain);
// The same with message text 1703 and the program named, shown in an error box.
int ShowFileAccessError(int kindNumber, const char* command, uint32_t code, const char* fileName, uint64_t chain);
// Appends the text of a file exception's cause, " : (Nr. ", the cause and ")".
void AppendFileExceptionCause(int cause, CStr1000& text);
// The symbolic name of a system error code or status; "ERROR_UNKNWON" for a code
// without one.
std::string GetWinErrorName(uint32_t code);

// The text of the standard error box without its call-code line.
void BuildErrorNumberText(CStr1000& text, int n, int32_t kind, const CallCodeRec& rec, const char* i1 = nullptr,
                          const char* i2 = nullptr, const char* i3 = nullptr, const char* i4 = nullptr,
                          const char* i5 = nullptr);
// The standard error box; returns the answer (1 when nothing was shown).
int ShowErrorNumber(int n, int32_t kind, CallCodeRec rec, const char* i1 = nullptr, const char* i2 = nullptr,
                    const char* i3 = nullptr, const char* i4 = nullptr, const char* i5 = nullptr);
// Language text n with %1..%3 replaced, asked with AskYesNo.
bool AskYesNoNumber(int n, const char* i1 = nullptr, const char* i2 = nullptr, const char* i3 = nullptr);

// After an unrecoverable system error: a box, the log-off from the server and the
// immediate end of the process with kErrorExitCode.
[[noreturn]] void FatalSystemErrorExit();

// The standard error box of internal error 290 with the code, or with "a  /  b
//  /  +c  /  text", as its insert.
int DB_InternerFehler(uint32_t code, CallCodeRec rec);
int DB_InternerFehlerText(int32_t a, int32_t b, int32_t c, const char* text, CallCodeRec rec);
