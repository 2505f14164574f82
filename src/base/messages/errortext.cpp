/*
 * Turns failed system calls and numbered framework errors into German message texts and shows them
 * through the central message function. Every entry point first resolves code 0 to the thread's
 * last error. SystemText and CodeText supply the text and the printable number, and
 * AppendFramedDescription with AppendChainAndExtras builds the file error description that
 * GetOSErrorText, AppendFileErrorDescription and AppendFileAccessError share. ShowErrorNumber
 * builds numbered language texts through BuildErrorNumberText and counts the run's internal errors
 * in file state. The last internet response is set from outside and is appended to descriptions of
 * code 12003.
 */
#include "base/messages/errortext.h"

#include "base/language/language.h"
#include "base/messages/callcodes_messages.h"
#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "base/startup/globals.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "ui/boxes/message_box.h"

namespace {

// Code whose descriptions get the stored last response appended.
constexpr uint32_t kInternetExtendedError = 12003;
constexpr size_t kMaxSystemText = 1000;
constexpr size_t kMaxResponseText = 200;
constexpr const char* kAdditionalInfo = "Zusatzliche Informationen: ";
constexpr const char* kUnknownName = "ERROR_UNKNWON";

// Internal errors of the run: ShowErrorNumber reads it to choose between a plain box and an
// OK-Cancel box, and increments it after each internal error.
int32_t g_internalErrors = 0;
// Written only through base::SetInternetLastResponse and read only by LastResponseForBox.
std::string g_lastResponse;

// Status codes with a name of their own beside the platform layer's error codes.
struct StatusName {
    uint32_t code;
    const char* name;
};
constexpr StatusName kStatusNames[] = {
    {0x80004001u, "E_NOTIMPL"},
    {0x80004002u, "E_NOINTERFACE"},
    {0x80004003u, "E_POINTER"},
    {0x80004004u, "E_ABORT"},
    {0x80004005u, "E_FAIL"},
    {0x8000FFFFu, "E_UNEXPECTED"},
    {0x80070005u, "E_ACCESSDENIED"},
    {0x80070006u, "E_HANDLE"},
    {0x8007000Eu, "E_OUTOFMEMORY"},
    {0x80070057u, "E_INVALIDARG"},
    {0x80110601u, "COMQC_E_NO_QUEUEABLE_INTERFACES"},
};

// Texts of the file exception's causes 1..14.
constexpr const char* kCauseTexts[] = {
    "Fehler in einer Unterfunktion (generic error)",
    "Datei nicht gefunden (fileNotFound)",
    "Ungültiger Verzeichnispfad (badPath)",
    "Zu viele offene Dateien (tooManyOpenFiles)",
    "Zugriff verweigert (accessDenied)",
    "Ungültige Dateinummer (invalidFileHandle)",
    "Aktuelles Verzeichnis kann nicht gelöscht werden (removeCurrentDir)",
    "Verzeichnisstruktur ist voll (directoryFull)",
    "Falsche Suchoperation (badSeek)",
    "Hardware-Fehler (hardIO)",
    "Zugriffskonflikt (sharingViolation)",
    "Zugriffskonflikt (lockViolation)",
    "Platte ist voll (diskFull)",
    "Dateiende erreicht (endOfFile)",
};
constexpr const char* kUnknownCause = "Unbekannte Ursache";

// Each public entry resolves code 0 before anything else, so the code text, the system text, the
// symbolic name and the special cases all see the same number.
uint32_t ResolveCode(uint32_t code) { return code == 0 ? platform::GetLastError() : code; }

// The system's text of a code, at most 1000 bytes. A status that wraps a system
// error code (facility 7) has that code's text.
std::string SystemText(uint32_t code)
{
    std::string text = platform::ErrorSystemText(code);
    // Example: when 0x80070002 has no text of its own, the low 16 bits give 2 and the text of code
    // 2 is used.
    if (text.empty() && (code & 0xFFFF0000u) == 0x80070000u)
        text = platform::ErrorSystemText(code & 0xFFFFu);
    if (text.size() > kMaxSystemText)
        text.resize(kMaxSystemText);
    return text;
}

// Decimal below 0x80000000, else "0x" and eight upper-case hexadecimal digits.
CStr200 CodeText(uint32_t code)
{
    CStr200 t;
    if (code < 0x80000000u) {
        t.AppendUInt(code);
    } else {
        t.Append("0x");
        t.AppendHex(code, 8);
    }
    return t;
}

// The last response text as it may stand in a box: at most 200 bytes, line
// breaks and other control characters each turned into one blank.
std::string LastResponseForBox()
{
    std::string out;
    for (char c : g_lastResponse) {
        // The limit is checked before each character, so the result never exceeds 200 bytes and
        // the rest of the response is dropped.
        if (out.size() >= kMaxResponseText)
            break;
        const auto u = static_cast<unsigned char>(c);
        // Control characters collapse: "a\r\nb" gives "a b". A control character at the start adds
        // nothing, and one that follows a blank adds no second blank.
        if (u < 32 || u == 127) {
            if (!out.empty() && out.back() != ' ')
                out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A language text exists for 59 unless its entry is empty.
bool HasFrameText() { return *GetLanguageText(59) != 0; }

// The start of a file error description: the frame texts 59/60 (with fallbacks
// when wanted), else the system text and the file name.
void AppendFramedDescription(CStr1000& out, uint32_t code, const char* codeText, const char* fileName, bool fallbacks)
{
    // An empty file name counts as none, so it gets frame 60 and no appended name.
    const bool named = fileName && *fileName;
    const std::string system = SystemText(code);
    // Language text 59 alone decides whether frames are used, even when the unnamed frame 60 is
    // the one chosen. Without frames the result is the system text, then a blank line and the file
    // name when there is one.
    if (HasFrameText()) {
        CStr1000 frame;
        if (named)
            frame.Assign(fallbacks ? GetLanguageTextOr(59, "Fehlerbeschreibung:\n%1\nDateiname:\n%2\n\n")
                                   : GetLanguageText(59));
        else
            frame.Assign(fallbacks ? GetLanguageTextOr(60, "Fehlerbeschreibung:\n%1\n\n") : GetLanguageText(60));
        // %1 is the caller's code text and %2 the file name. GetOSErrorText passes decimal
        // (0x80070005 as 2147942405), while AppendFileErrorDescription passes CodeText
        // ("0x80070005").
        frame.SubstArgs(codeText, named ? fileName : nullptr);
        out.AppendStr(frame);
        // The system text is appended after the substituted frame, not inserted into it.
        out.Append(system.c_str());
    } else {
        out.Append(system.c_str());
        if (named) {
            out.Append("\n\n");
            out.Append(fileName);
        }
    }
}

void AppendChainAndExtras(CStr1000& out, uint32_t code, uint64_t chain)
{
    // A chain of 0 adds no call-code line; any other chain is rendered by DB_CallCodeText after a
    // blank line.
    if (chain != 0) {
        out.Append("\n\nAufrufcode: ");
        out.Append(DB_CallCodeText(chain));
    }
    // At most one extra is added: the stored internet response for 12003, or language text 61 for
    // access denied, which is appended with no separator.
    if (code == kInternetExtendedError) {
        out.Append("\n\n");
        out.Append(kAdditionalInfo);
        out.Append(LastResponseForBox().c_str());
    } else if (code == platform::kErrAccessDenied) {
        out.Append(GetLanguageText(61));
    }
}

}  // namespace

int32_t base::InternalErrorCount() { return g_internalErrors; }

void base::ResetInternalErrorCount() { g_internalErrors = 0; }

// Descriptions of 12003 made afterwards read the value stored here at the time they are built.
void base::SetInternetLastResponse(const std::string& text) { g_lastResponse = text; }

std::string GetOSErrorText(uint32_t code, const char* fileName, uint64_t chain)
{
    code = ResolveCode(code);
    CStr200 decimal;
    // The frame's %1 is always decimal here, unlike in AppendFileErrorDescription.
    decimal.AppendUInt(code);
    CStr1000 out;
    // Without fallbacks the frames are language texts 59 and 60 exactly as they stand.
    AppendFramedDescription(out, code, decimal.GetText(), fileName, false);
    AppendChainAndExtras(out, code, chain);
    return out.GetText();
}

// The slot argument is ignored; AppendOSErrorDescription passes 0.
void AppendOSErrorDescriptionSlot(CStr1000& text, int32_t /*slot*/, uint32_t code)
{
    code = ResolveCode(code);
    // "Grund:" and the like are followed by a blank before the description.
    if (text.Length() > 0 && text.GetAt(text.Length() - 1) == ':')
        text.AppendChar(' ');
    text.Append(SystemText(code).c_str());
    text.Append("\n");
    // The code in CodeText form and the symbolic name from GetWinErrorName follow on a new line,
    // inside one pair of parentheses.
    text.Append(" (Microsoft-Fehlercode: ");
    text.AppendStr(CodeText(code));
    text.Append(", Microsoft-Fehlerbezeichnung (zur Internet-Suche): ");
    text.Append(GetWinErrorName(code).c_str());
    text.Append(")");
    // Unlike the file descriptions, access denied gets no text 61 here; only 12003 gets an extra.
    if (code == kInternetExtendedError) {
        text.Append("\n\n");
        text.Append(kAdditionalInfo);
        text.Append(LastResponseForBox().c_str());
    }
}

void AppendOSErrorDescription(CStr1000& text, uint32_t code) { AppendOSErrorDescriptionSlot(text, 0, code); }

void AppendFileErrorDescription(uint32_t code, CStr1000& text, const char* fileName, uint64_t chain)
{
    code = ResolveCode(code);
    // With fallbacks on, missing frame texts 59 and 60 are replaced by built-in German frames, and
    // the code text comes from CodeText.
    AppendFramedDescription(text, code, CodeText(code).GetText(), fileName, true);
    AppendChainAndExtras(text, code, chain);
}

void AppendFileAccessError(CStr1000& text, int msgNumber, int kindNumber, bool nameProgram, const char* command,
                           uint32_t code, const char* fileName, uint64_t chain)
{
    // With nameProgram set, "Die %1 Datei" takes the program name; without it, %1 is removed.
    CStr1000 kind(GetLanguageTextOr(kindNumber, "Die %1 Datei"));
    kind.SubstArgs(nameProgram ? base::kProgramName : nullptr);  // null: %1 goes, nothing is added
    CStr1000 message(GetLanguageTextOr(msgNumber,
                                       "Achtung - Beim Zugriff auf die %1 ist ein Fehler aufgetreten "
                                       "(%2-Befehl)."));
    // A null command becomes empty so that %2 is still replaced; a blank line and the file
    // description follow.
    message.SubstArgs(kind.GetText(), command ? command : "");
    text.AppendStr(message);
    text.Append("\n\n");
    AppendFileErrorDescription(code, text, fileName, chain);
}

int ShowFileAccessError(int kindNumber, const char* command, uint32_t code, const char* fileName, uint64_t chain)
{
    CStr1000 text;
    // Uses message 1703 with the program named and returns the error box's answer.
    AppendFileAccessError(text, 1703, kindNumber, true, command, code, fileName, chain);
    return ShowErrorBox(text.GetText(), CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(base::kCC_ShowFileAccessError)),
                        0, 0);
}

void AppendFileExceptionCause(int cause, CStr1000& text)
{
    // Causes 1..14 index the table at cause - 1, so cause 2 gives the second entry. 0, negatives
    // and anything above 14 give the unknown-cause text, and the number is printed in every case.
    const bool known = cause >= 1 && cause <= 14;
    text.Append(known ? kCauseTexts[cause - 1] : kUnknownCause);
    text.Append(" : (Nr. ");
    text.AppendInt(cause);
    text.Append(")");
}

std::string GetWinErrorName(uint32_t code)
{
    // The module's own status table is searched first, then the platform's symbol; an empty symbol
    // gives kUnknownName.
    for (const StatusName& s : kStatusNames)
        if (s.code == code)
            return s.name;
    std::string name = platform::ErrorSymbol(code);
    return name.empty() ? kUnknownName : name;
}

void BuildErrorNumberText(CStr1000& text, int n, int32_t kind, const CallCodeRec& /*rec*/, const char* i1,
                          const char* i2, const char* i3, const char* i4, const char* i5)
{
    // Kind 0 gets text 21 and then text 23 with the number, and kind 1 gets only text 23; higher
    // kinds start directly with text n. The record is unused here because ShowErrorNumber adds the
    // call-code line.
    if (kind == base::kErrorKindInternal)
        AppendText(text, 21);
    if (kind <= base::kErrorKindNumbered) {
        CStr200 number;
        number.AppendInt(n);
        AppendTextSubst(text, 23, number.GetText());
    }
    AppendTextSubst5(text, n, i1, i2, i3, i4, i5);
}

int ShowErrorNumber(int n, int32_t kind, CallCodeRec rec, const char* i1, const char* i2, const char* i3,
                    const char* i4, const char* i5)
{
    CStr1000 text;
    BuildErrorNumberText(text, n, kind, rec, i1, i2, i3, i4, i5);
    text.Append("\n\n");
    text.Append("Aufruf-Code");
    text.Append("=");
    text.Append(rec.Text());

    // Counter values 0 through 10 show a plain box, so the first eleven internal errors are plain.
    // From the twelfth on, text 22 is added and OK-Cancel is offered, and Cancel ends the process.
    // The counter rises after each internal error, whether or not a box was shown.
    if (kind == base::kErrorKindInternal) {
        int answer;
        if (g_internalErrors <= 10) {
            answer = ShowErrorBox(text.GetText(), rec, 0, 0);
        } else {
            AppendText(text, 22);
            answer = ShowMessage(text.GetText(), rec, ui::MB_OKCANCEL | ui::MB_ICONEXCLAMATION, 0);
            if (answer == ui::IDCANCEL)
                platform::ExitNormal(base::kErrorExitCode);
        }
        ++g_internalErrors;
        return answer;
    }
    // Numbered and error kinds get an error box and info gets an info box. Kind 4 and above builds
    // the text, shows nothing and answers IDOK.
    if (kind <= base::kErrorKindError)
        return ShowErrorBox(text.GetText(), rec, 0, 0);
    if (kind == base::kErrorKindInfo)
        return ShowInfoBox(text.GetText(), rec, 0, 0);
    return ui::IDOK;
}

bool AskYesNoNumber(int n, const char* i1, const char* i2, const char* i3)
{
    CStr1000 text;
    AppendTextSubst(text, n, i1, i2, i3);
    return AskYesNo(text.GetText());
}

void FatalSystemErrorExit()
{
    // Order: the box first, then the server log-off, then ExitProcess. The other error endings in
    // this module use ExitNormal instead.
    ShowErrorBox(GetLanguageTextOr(81,
                                   "Aufgrund eines nicht behebbaren Hardware- oder Windows-Systemfehlers muß "
                                   "Korvandi 3.0 beendet werden."),
                 CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(base::kCC_FatalSystemErrorExit)), 0, 0);
    Server_Abmelden();
    platform::ExitProcess(base::kErrorExitCode);
}

int DB_InternerFehler(uint32_t code, CallCodeRec rec)
{
    CStr200 insert;
    // The code is printed in decimal as the only insert of message 290.
    insert.AppendUInt(code);
    return ShowErrorNumber(base::kMsgInternalError, base::kErrorKindInternal, rec, insert.GetText());
}

int DB_InternerFehlerText(int32_t a, int32_t b, int32_t c, const char* text, CallCodeRec rec)
{
    // Example: a=1, b=2, c=3 and text "x" give the insert "1  /  2  /  +3  /  x".
    CStr1000 insert;
    insert.AppendInt(a);
    insert.Append("  /  ");
    insert.AppendInt(b);
    insert.Append("  /  +");
    insert.AppendInt(c);
    insert.Append("  /  ");
    insert.Append(text);
    return ShowErrorNumber(base::kMsgInternalError, base::kErrorKindInternal, rec, insert.GetText());
}
