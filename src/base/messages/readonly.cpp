/*
 * Keeps a process-wide read-only switch and formats the framework's folders as path strings.
 * AbortIfReadOnlyMode shows an error naming the program folder and ends the process.
 * RefuseIfReadOnlyMode only shows an info box, so the caller can skip the operation. The folder
 * getters append to the caller's text and add nothing when no folder entry exists.
 */
#include "base/messages/readonly.h"

#include "base/folders/folders.h"
#include "base/messages/callcodes_messages.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "platform/clock.h"

namespace {

uint8_t g_readOnlyMode = 0;

// Only ASCII letters count; any other drive byte, such as 0, means no drive prefix.
bool IsPlainLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void GetFolder(CStr200& text, char placeholder)
{
    const base::FolderEntry* e = base::FindFolderEntry(placeholder);
    if (e)
        FormatFolderPath(text, e->drive, e->path.GetText());
}

}  // namespace

bool base::IsReadOnlyMode() { return g_readOnlyMode != 0; }

void base::SetReadOnlyMode(bool on) { g_readOnlyMode = on ? 1 : 0; }

void AbortIfReadOnlyMode(const char* operation)
{
    if (!g_readOnlyMode)
        return;
    CStr200 programFolder;
    GetProgramFolder(programFolder);
    const bool named = operation != nullptr;
    const CallCodeRec rec = CallCodeRec::CallCodeRec_CodeOnly(
        DB_GiveCode(named ? base::kCC_AbortIfReadOnlyNamed : base::kCC_AbortIfReadOnly));
    // Message 807 takes the operation as its second insert and 806 has none; the program folder is
    // the first insert in both.
    ShowErrorNumber(named ? 807 : 806, base::kErrorKindError, rec, programFolder.GetText(), operation);
    platform::ExitNormal(base::kErrorExitCode);
}

bool RefuseIfReadOnlyMode(const char* operation)
{
    if (!g_readOnlyMode)
        return false;
    // Returns true after the info box so the caller can skip the operation; the process goes on.
    ShowErrorNumber(808, base::kErrorKindInfo,
                    CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(base::kCC_RefuseIfReadOnly)), operation);
    return true;
}

void FormatFolderPath(CStr200& text, uint8_t drive, const char* folder)
{
    // Example: drive 'C' and "\Prog" give "C:\Prog\", while a text that already ends in '/' or '\'
    // gets nothing more. The text is appended to, not cleared.
    if (IsPlainLetter(drive)) {
        text.AppendChar(static_cast<char>(drive));
        text.AppendChar(':');
    }
    text.Append(folder);
    // A host path (outside every drive) ends in its own separator.
    if (!text.IsEmpty() && text.GetLast() != '\\' && text.GetLast() != '/')
        text.AppendChar('\\');
}

void GetWorkFolder(CStr200& text) { GetFolder(text, base::kFolderWork); }
void GetTempFolder(CStr200& text) { GetFolder(text, base::kFolderTemp); }
void GetProgramFolder(CStr200& text) { GetFolder(text, base::kFolderProgram); }
void GetBaseFolder(CStr200& text) { GetFolder(text, base::kFolderBase); }
void GetDataFolder(CStr200& text) { GetFolder(text, base::kFolderData); }
