/*
 * Picks the program to start from a LaunchRequest, builds its quoted command line and starts it.
 * LaunchProgram first gets the path from LaunchProgramPath and then the line from BuildLaunchLine,
 * so the path is known before any box can name it. Each refusal and each failed start shows its
 * own info box with its own call code, and then returns false.
 */
#include "starter/roads/launch.h"

#include "base/callcode/callcode.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "platform/files/file.h"
#include "platform/processes/process.h"
#include "starter/callcodes/callcoderec.h"
#include "starter/callcodes/callcodes_starter.h"

namespace starter {

std::string LaunchProgramPath(const LaunchRequest& r)
{
    std::string folder = r.localFolder.GetText();
    if (r.selfUpdate)
        return folder + "KVClientUpdate.exe";
    // When both build flags are set, the 32-bit name wins. The named build is used only if its
    // file exists; otherwise the function falls through to "Korvandi.exe".
    if (r.bit32 || r.bit64) {
        std::string path = folder + (r.bit32 ? "Korvandi32.exe" : "Korvandi64.exe");
        if (platform::FileExists(path))
            return path;
    }
    return folder + "Korvandi.exe";
}

std::optional<std::string> BuildLaunchLine(const LaunchRequest& r, const std::string& programPath)
{
    std::string line = "\"" + programPath + "\"";
    if (r.selfUpdate) {
        line += " /KVStarterKopieren";
    } else {
        // Session 0 or below adds nothing; session 3 adds " /3".
        if (r.session >= 1)
            line += " /" + std::to_string(r.session);
        if (!r.ownCommandLine.empty()) {
            // The line always ends in the closing quote or a session digit here, so the own
            // command line is set off by one blank.
            if (line.back() != ' ')
                line += ' ';
            line += r.ownCommandLine;
        }
        if (r.cloud) {
            // The main program takes a bare " /KVCloud" for a start without
            // access data: such a line is never built.
            if (!r.cloudAccessData || r.cloudAccessData->empty())
                return std::nullopt;
            line += " /KVCloud=" + *r.cloudAccessData;
        } else if (r.localCopy) {
            line += " /KVLokal";
        } else {
            line += " /KVStart";
        }
    }
    // The check covers every road, the self-update line included. For example, a 995-character
    // path gives 997 characters once quoted, and " /KVStart" takes the line past 1000, so it is
    // refused.
    if (line.size() > kLaunchLineCapacity)
        return std::nullopt;
    return line;
}

bool LaunchProgram(const LaunchRequest& r)
{
    const std::string program = LaunchProgramPath(r);
    // The missing access data is tested here, before BuildLaunchLine. That call returns nullopt
    // for this case and for a line that is too long alike, so only this early test lets the box
    // name the right reason.
    if (r.cloud && !r.selfUpdate && (!r.cloudAccessData || r.cloudAccessData->empty())) {
        CStr1000 text(
            "Die Anwendung\n\n%1\n\nwurde nicht gestartet: die Zugangsdaten für den KorvandiServer konnten nicht "
            "für den Programmstart verschlüsselt werden.");
        text.SubstArgs(program.c_str());
        ShowInfoBox(text.GetText(), Rec(starter::kCC_StarterLaunchNoAccessData), 0, 0);
        return false;
    }
    std::optional<std::string> line = BuildLaunchLine(r, program);
    if (!line) {
        CStr1000 text(
            "Die Anwendung\n\n%1\n\nwurde nicht gestartet: ihre Befehlszeile wäre länger als 1000 Zeichen "
            "und würde abgeschnitten.");
        text.SubstArgs(program.c_str());
        ShowInfoBox(text.GetText(), Rec(starter::kCC_StarterLaunchTooLong), 0, 0);
        return false;
    }
    const uint32_t result = platform::WinExec(*line, platform::kSwShow);
    // WinExec reports success with a value above 31; values 0 to 31 are error codes, and the box
    // below describes them.
    if (result > 31)
        return true;

    CStr1000 text("Die Anwendung\n\n%1\n\nkonnte nicht gestartet werden.\n\nGrund:\n");
    text.SubstArgs(program.c_str());
    AppendOSErrorDescription(text, result);
    // After a failed self-update, the box also names the file in the "Update" subfolder and the
    // place it must be copied to by hand.
    if (r.selfUpdate) {
        std::string from = std::string(r.localFolder.GetText()) + "Update\\KorvandiStarter.exe";
        std::string to = std::string(r.localFolder.GetText()) + "KorvandiStarter.exe";
        CStr1000 note(
            "\n\nDas automatische Update von KorvandiStarter.exe ist fehlgeschlagen. Die Datei\n\n%1\n\nmuß "
            "manuell nach\n\n%2\n\nkopiert werden.");
        note.SubstArgs(from.c_str(), to.c_str());
        text.AppendStr(note);
    }
    ShowInfoBox(text.GetText(), Rec(starter::kCC_StarterLaunch), 0, 0);
    return false;
}

}  // namespace starter
