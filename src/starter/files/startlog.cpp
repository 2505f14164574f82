/*
 * Keeps one start log per process in shared state. StartProtokollOeffnen fixes the path, moves the
 * old log aside and creates an empty file. StartProtokollZeile then opens, appends to and closes
 * that file for each line. ResetStartLog clears the path, so later lines are dropped.
 */
#include "starter/files/startlog.h"

#include "platform/clock.h"
#include "platform/files/file.h"

#include <string>

namespace {

struct StartLogState {
    CStr200 path;
    platform::FileHandle file = platform::kInvalidFileHandle;
};

// A function-local static, so the state exists from its first use whatever the order of
// initialisation.
StartLogState& Log()
{
    static StartLogState state;
    return state;
}

void AppendTwoDigits(CStr1000& line, unsigned v)
{
    // (v / 10) % 10 keeps only the last two digits: 7 gives "07" and 123 gives "23".
    line.AppendChar(static_cast<char>('0' + (v / 10) % 10));
    line.AppendChar(static_cast<char>('0' + v % 10));
}

}  // namespace

void StartProtokollOeffnen(const char* programFolder)
{
    StartLogState& log = Log();
    StartProtokollSchliessen();
    log.path.Assign(programFolder);
    log.path.Append("KV-STARTER-Protokoll");
    // The file-name part has no extension yet: ".txt".
    const int lastSep = [&] {
        for (int i = log.path.Length() - 1; i >= 0; --i)
            if (log.path.GetAt(i) == '\\' || log.path.GetAt(i) == '/')
                return i;
        return -1;
    }();
    bool hasExtension = false;
    for (int i = lastSep + 1; i < log.path.Length(); ++i)
        if (log.path.GetAt(i) == '.')
            hasExtension = true;
    if (!hasExtension)
        log.path.Append(".txt");

    CStr200 previous;
    int dot = log.path.Length() - 1;
    // A dot always exists after lastSep here, because one was found or ".txt" was just appended.
    // The previous name is the path up to that dot plus "2.txt", so "KV-STARTER-Protokoll.txt"
    // becomes "KV-STARTER-Protokoll2.txt".
    while (dot > lastSep && log.path.GetAt(dot) != '.')
        --dot;
    previous.AssignN(log.path.GetText(), dot);
    previous.Append("2.txt");

    // Replaces the log of two runs ago; the result is not checked, so a first run without any log
    // goes on.
    platform::MoveFile(log.path.GetText(), previous.GetText(), platform::kMoveReplaceExisting);
    // kCreateAlways leaves an empty file; it is closed at once, since each line opens it again.
    platform::FileHandle f = platform::CreateFile(log.path.GetText(), platform::kFileRead | platform::kFileWrite,
                                                  platform::kShareRead | platform::kShareWrite, platform::kCreateAlways,
                                                  platform::kAttrNormal);
    if (f != platform::kInvalidFileHandle)
        platform::CloseFile(f);
}

void starter::FormatStartLogLine(CStr1000& line, const char* text)
{
    platform::SystemTime now;
    platform::GetLocalTime(now);
    line.Clear();
    AppendTwoDigits(line, now.day);
    line.AppendChar('.');
    AppendTwoDigits(line, now.month);
    line.AppendChar('.');
    AppendTwoDigits(line, now.year % 100);
    line.AppendChar(';');
    AppendTwoDigits(line, now.hour);
    line.AppendChar(':');
    AppendTwoDigits(line, now.minute);
    line.AppendChar(':');
    AppendTwoDigits(line, now.second);
    line.AppendChar(';');
    line.Append(text);
}

void StartProtokollZeile(const char* text)
{
    StartLogState& log = Log();
    bool opened = false;
    if (log.file == platform::kInvalidFileHandle) {
        // An empty path means the log was never opened or was reset, so the line is dropped.
        if (log.path.IsEmpty())
            return;
        log.file = platform::CreateFile(log.path.GetText(), platform::kFileRead | platform::kFileWrite,
                                        platform::kShareRead | platform::kShareWrite, platform::kOpenAlways,
                                        platform::kAttrNormal);
        if (log.file == platform::kInvalidFileHandle)
            return;
        // Writing at the end keeps the earlier lines; a failed seek closes the file and drops the
        // line.
        if (!platform::SetFilePointer(log.file, 0, platform::kFileEnd)) {
            StartProtokollSchliessen();
            return;
        }
        opened = true;
    }
    CStr1000 line;
    starter::FormatStartLogLine(line, text);
    // The line is cut at 1000 characters; CR LF always ends it.
    std::string bytes(line.GetText(), static_cast<size_t>(line.Length()));
    bytes += "\r\n";
    uint32_t written = 0;
    platform::WriteFile(log.file, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    // Only a file that this call opened is closed again.
    if (opened)
        StartProtokollSchliessen();
}

void StartProtokollSchliessen()
{
    StartLogState& log = Log();
    if (log.file != platform::kInvalidFileHandle) {
        platform::CloseFile(log.file);
        log.file = platform::kInvalidFileHandle;
    }
}

const char* starter::StartLogPath() { return Log().path.GetText(); }

void starter::ResetStartLog()
{
    StartProtokollSchliessen();
    Log().path.Clear();
}
