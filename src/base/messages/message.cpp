/*
 * Every box, question and collected message goes through ShowMessage, which reads the shared flags
 * in g_messages: message open, collect mode, caption and wait cursor. Depending on them it returns
 * a default answer, sends the text line by line into the installed collect sink, or logs it and
 * shows a task-modal box with the wait cursor paused. The wrappers push their own call code onto
 * the caller's record and add an icon, and AskQuestion logs its question together with the answer.
 * The wait-cursor and collect-mode guards save the earlier flag and restore it at scope end, so
 * nested scopes leave the outer ones intact.
 */
#include "base/messages/message.h"

#include <cstring>
#include <optional>

#include "base/callcode/guards.h"
#include "base/language/language.h"
#include "base/messages/callcodes_messages.h"
#include "base/services/serverservices.h"
#include "base/services/waitdialoghook.h"
#include "base/strings/cstr.h"
#include "platform/clock.h"
#include "ui/app/wait_cursor.h"
#include "ui/boxes/message_box.h"

namespace {

base::MessageGlobals g_messages;
base::MemoryCollectSink g_defaultSink;
base::MessageCollectSink* g_collectSink = nullptr;

// A null installed sink means the in-memory default.
base::MessageCollectSink& Sink() { return g_collectSink ? *g_collectSink : g_defaultSink; }

bool IsQuestionButtons(uint32_t type)
{
    const uint32_t buttons = type & ui::MB_TYPEMASK;
    return buttons == ui::MB_YESNOCANCEL || buttons == ui::MB_YESNO;
}

// The answer of a message that is not shown: Yes for questions, else OK.
int UnshownAnswer(uint32_t type) { return IsQuestionButtons(type) ? ui::IDYES : ui::IDOK; }

CallCodeRec NewRec(uint16_t code) { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(code)); }

void CollectLines(const char* text)
{
    base::MessageCollectSink& sink = Sink();
    const char* p = text;
    for (;;) {
        const char* lf = std::strchr(p, '\n');
        // Splits on '\n' only: "a\nb\n" gives "a", "b" and a final empty line, and an empty text
        // gives one empty line. Any '\r' stays in its line, and each line goes to both the buffer
        // and the output window before one Flush.
        const std::string_view line(p, lf ? static_cast<size_t>(lf - p) : std::strlen(p));
        sink.PutLine(line);
        sink.AddOutputLine(line);
        if (!lf)
            break;
        p = lf + 1;
    }
    sink.Flush();
}

}  // namespace

base::MessageGlobals& Messages() { return g_messages; }

void base::ResetMessageGlobals()
{
    // The cursor is hidden before the flags are cleared, because afterwards the flag would no
    // longer show it was on.
    if (g_messages.waitCursorBusy)
        ui::HideWaitCursor();
    g_messages = base::MessageGlobals{};
}

void base::SetMessageBoxCaption(const char* caption) { g_messages.caption = caption; }

void base::MemoryCollectSink::PutLine(std::string_view line)
{
    buffer.append(line);
    buffer.append("\r\n");
}

void base::MemoryCollectSink::AddOutputLine(std::string_view line)
{
    // At the limit the oldest line is removed before the new one is added, so the window keeps the
    // newest 20000 lines.
    if (outputLines.size() >= kMaxOutputLines)
        outputLines.erase(outputLines.begin());
    outputLines.emplace_back(line);
}

bool base::MemoryCollectSink::Flush()
{
    ++flushes;
    return true;
}

void base::MemoryCollectSink::Close()
{
    ++closes;
    buffer.clear();
}

base::MessageCollectSink* base::SetMessageCollectSink(base::MessageCollectSink* sink)
{
    // Returning the earlier pointer lets a caller restore it later; passing nullptr restores the
    // default.
    base::MessageCollectSink* previous = g_collectSink;
    g_collectSink = sink;
    return previous;
}

base::MemoryCollectSink& base::DefaultCollectSink() { return g_defaultSink; }

void BeginWaitCursor()
{
    // The cursor is shown on every call, but the flag is only set, not counted: after two Begins a
    // single End hides it.
    ui::ShowWaitCursor();
    g_messages.waitCursorBusy = 1;
}

void EndWaitCursor()
{
    if (!g_messages.waitCursorBusy)
        return;
    ui::HideWaitCursor();
    g_messages.waitCursorBusy = 0;
}

// The earlier state is read before BeginWaitCursor sets the flag, so a nested guard sees the
// cursor on and leaves it to the outer guard.
WaitCursorGuard::WaitCursorGuard() : wasOnBefore_(g_messages.waitCursorBusy)
{
    BeginWaitCursor();
    armed_ = 1;
}

// armed_ stays 0, so the destructor does nothing unless Begin is called.
WaitCursorGuard::WaitCursorGuard(Deferred) : wasOnBefore_(g_messages.waitCursorBusy) {}

WaitCursorGuard::~WaitCursorGuard()
{
    if (armed_ && !wasOnBefore_)
        EndWaitCursor();
}

DeferredWaitCursorGuard::DeferredWaitCursorGuard() : WaitCursorGuard(Deferred{}) {}

void DeferredWaitCursorGuard::Begin()
{
    BeginWaitCursor();
    armed_ = 1;
}

WaitCursorPause::WaitCursorPause() : wasOnBefore_(g_messages.waitCursorBusy) { EndWaitCursor(); }

WaitCursorPause::~WaitCursorPause()
{
    if (wasOnBefore_)
        BeginWaitCursor();
}

int ShowMessageBox(const char* text, uint32_t type, uint32_t /*helpId*/)
{
    // The help context of a box has no counterpart in the window layer; the help
    // id is accepted and not used.
    if ((type & ui::MB_ICONMASK) == 0) {
        // An icon that is already given is kept; other button sets get no icon.
        const uint32_t buttons = type & ui::MB_TYPEMASK;
        if (buttons == ui::MB_OK || buttons == ui::MB_OKCANCEL)
            type |= ui::MB_ICONEXCLAMATION;
        else if (buttons == ui::MB_YESNOCANCEL || buttons == ui::MB_YESNO)
            type |= ui::MB_ICONQUESTION;
    }
    std::optional<std::string_view> caption;
    if (g_messages.caption)
        caption = g_messages.caption;
    const int answer = ui::ShowBox(text ? text : "", caption, type | ui::MB_TASKMODAL | ui::MB_SETFOREGROUND);
    base::RedrawCurrentWaitDialog();
    return answer;
}

int ShowMessage(const char* text, CallCodeRec rec, uint32_t type, uint32_t helpId)
{
    // A message that arrives while another is being handled is not shown and gets the default
    // answer: Yes for Yes-No types, else OK.
    if (g_messages.messageActive)
        return UnshownAnswer(type);
    // messageActive is set through the guard object while this message is handled, so the check
    // above catches nested calls.
    CByteSetObj active(&g_messages.messageActive, 1);
    if (!text)
        text = "";

    if (g_messages.collectMode) {
        // Collect mode neither logs nor shows, and questions answer Yes.
        CollectLines(text);
        return UnshownAnswer(type);
    }

    // The comparison is exact: only bare Yes-No types skip the log, and a question type with an
    // icon bit is logged.
    if (type != ui::MB_YESNOCANCEL && type != ui::MB_YESNO)
        Server_Protokolleintrag(text, rec);
    // The wait cursor is off while the box is up and comes back afterwards if it was on.
    WaitCursorPause pause;
    return ShowMessageBox(text, type, helpId);
}

int ShowInfoBox(const char* text, CallCodeRec rec, uint32_t type, uint32_t helpId)
{
    // Each wrapper pushes its own call code onto the caller's record and ORs in its icon.
    return ShowMessage(text, CallCodeRec::CallCodeRec_Push(rec, base::kCC_ShowInfoBox), type | ui::MB_ICONINFORMATION,
                       helpId);
}

int ShowInfoText(const char* text)
{
    return ShowMessage(text, NewRec(base::kCC_ShowInfoBox), ui::MB_ICONINFORMATION, 0);
}

int ShowErrorBoxPlain(const char* text, CallCodeRec rec)
{
    return ShowMessage(text, CallCodeRec::CallCodeRec_Push(rec, base::kCC_ShowErrorBoxPlain), 0, 0);
}

int ShowErrorBox(const char* text, CallCodeRec rec, uint32_t type, uint32_t helpId)
{
    return ShowMessage(text, CallCodeRec::CallCodeRec_Push(rec, base::kCC_ShowErrorBox), type | ui::MB_ICONEXCLAMATION,
                       helpId);
}

int ShowErrorBoxArg(const char* text, CallCodeRec rec, const char* argument)
{
    CStr1000 t(text);
    // Only %1 is replaced; the other four inserts are null.
    t.SubstArgs5(argument, nullptr, nullptr, nullptr, nullptr);
    return ShowErrorBox(t.GetText(), rec, 0, 0);
}

int ConfirmOrExit(const char* text)
{
    CStr1000 t;
    LoadTextSubst(t, 69, text);
    // Cancel ends the process; any other answer is returned, including 0 for a box that was not
    // shown.
    const int answer =
        ShowMessage(t.GetText(), NewRec(base::kCC_ConfirmOrExit), ui::MB_OKCANCEL | ui::MB_ICONEXCLAMATION, 0);
    if (answer == ui::IDCANCEL)
        platform::ExitNormal(base::kErrorExitCode);
    return answer;
}

void ShowDebugStep(const char* name)
{
    if (!g_messages.debugSwitch)
        return;
    CStr1000 t("DEBUG: ");
    t.Append(name);
    ShowMessage(t.GetText(), NewRec(base::kCC_ShowDebugStep), 0, 0);
}

bool AskQuestion(const char* text, bool* cancel)
{
    // Example: "Speichern" is asked as "Speichern ?" and logged as "Speichern ? Ja".
    CStr2000 question(text ? text : "");
    if (question.Find('?') < 0)
        question.Append(" ?");

    bool result;
    const char* word;
    if (cancel) {
        int answer = ShowMessage(question.GetText(), NewRec(base::kCC_AskYesNoCancel), ui::MB_YESNOCANCEL, 0);
        if (answer == 0)
            answer = ui::IDCANCEL;  // a box that could not be shown decides nothing
        *cancel = answer == ui::IDCANCEL;
        // In collect mode the unshown answer is Yes, so the result is true and *cancel is false.
        result = answer == ui::IDYES || answer == ui::IDCANCEL;
        word = *cancel ? " [ABBRUCH]" : result ? " Ja" : " Nein";
    } else {
        const int answer = ShowMessage(question.GetText(), NewRec(base::kCC_AskYesNo), ui::MB_YESNO, 0);
        result = answer == ui::IDYES;
        word = result ? " Ja" : " Nein";
    }
    question.Append(word);
    // This log entry has its own call code; ShowMessage wrote none, because the type is a bare
    // question.
    Server_Protokolleintrag(question.GetText(), NewRec(base::kCC_AskQuestionLog));
    return result;
}

bool AskYesNo(const char* text) { return AskQuestion(text, nullptr); }

void EndCollectMode()
{
    // The sink is closed only when collect mode was on, so repeated calls close it once.
    if (g_messages.collectMode)
        Sink().Close();
    g_messages.collectMode = 0;
}

CollectModeGuard::CollectModeGuard() : earlier_(g_messages.collectMode) { g_messages.collectMode = 1; }

CollectModeGuard::~CollectModeGuard()
{
    // An inner guard finds collect mode already on and leaves the sink open; only the outermost
    // guard closes it and switches the mode off.
    if (earlier_ == 0)
        EndCollectMode();
    g_messages.collectMode = earlier_;
}

bool ProcessPendingMessages() { return Server_PumpMessages(nullptr); }
