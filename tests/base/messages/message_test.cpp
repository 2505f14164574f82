// The central message function, its wrappers, the questions, collect mode and
// the wait cursor.
#include "base/messages/message_fixture.h"
#include "base/services/waitdialoghook.h"

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/messages/callcodes_messages.h"
#include "base/services/serverservices.h"
#include "ui/app/message_pump.h"

namespace {

using kvtest::CallbackBoxes;
using kvtest::ExitCalled;
using kvtest::kBoxFlags;
using kvtest::MessageFixture;

class MessageTest : public MessageFixture {};

// The record's chain holds just the one code given.
CallCodeRec Rec(uint16_t code) { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(code)); }

// Types 0x00 and 0x01 get icon bits 0x30, and types 0x03 and 0x04 get 0x20. Any other type,
// including one that already has an icon, stays as it is. Every shown type also has kBoxFlags set.
TEST_F(MessageTest, BoxGetsItsIconTaskModalAndForeground)
{
    struct Case {
        uint32_t type;
        uint32_t shown;
    };
    const Case cases[] = {
        {0x00, 0x30}, {0x01, 0x31}, {0x03, 0x23}, {0x04, 0x24},   {0x02, 0x02},
        {0x05, 0x05}, {0x40, 0x40}, {0x14, 0x14}, {0x134, 0x134},
    };
    // The script needs one expected box per case, queued in the order the loop shows them.
    for (size_t i = 0; i < std::size(cases); ++i)
        boxes.Expect("Text", ui::ScriptedBoxBackend::kDefaultButton);
    for (const Case& c : cases)
        ShowMessage("Text", Rec(11111), c.type, 0);
    const auto& shown = boxes.backend().Boxes();
    ASSERT_EQ(shown.size(), std::size(cases));
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].type, cases[i].shown | kBoxFlags) << "type 0x" << std::hex << cases[i].type;
}

namespace {
// The redraw hook is a plain function with no context, so the counter and the boxes to inspect
// live in globals.
int g_redraws = 0;
size_t g_boxesAtRedraw = 0;
ScriptedBoxes* g_boxesSeen = nullptr;
void CountRedraw()
{
    ++g_redraws;
    // The number of boxes shown so far is recorded at the moment of the redraw.
    g_boxesAtRedraw = g_boxesSeen->backend().Boxes().size();
}
}  // namespace

// The hook runs once per box, after it closes, and for questions too. The previous hook is put
// back at the end so later tests see the old one.
TEST_F(MessageTest, WaitDialogIsRedrawnAfterEveryBoxCloses)
{
    g_redraws = 0;
    g_boxesSeen = &boxes;
    base::WaitDialogRedrawFn before = base::SetWaitDialogRedrawHook(&CountRedraw);
    boxes.Expect("Eins", ui::IDOK);
    // AskYesNo appends " ?" to its text.
    boxes.Expect("Zwei ?", ui::IDYES);
    ShowMessage("Eins", Rec(11111), 0, 0);
    EXPECT_EQ(g_redraws, 1);
    EXPECT_EQ(g_boxesAtRedraw, 1u);  // after the box, not before
    EXPECT_TRUE(AskYesNo("Zwei"));
    EXPECT_EQ(g_redraws, 2);
    base::SetWaitDialogRedrawHook(before);
}

// Before SetMessageBoxCaption the box gets no caption, which the backend records as nullopt.
TEST_F(MessageTest, CaptionIsTheDefaultUntilOneIsSet)
{
    boxes.Expect("a", ui::IDOK);
    boxes.Expect("b", ui::IDOK);
    ShowMessage("a", Rec(11111), 0, 0);
    base::SetMessageBoxCaption("Korvandi 3.0");
    ShowMessage("b", Rec(11111), 0, 0);
    const auto& shown = boxes.backend().Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, std::nullopt);
    EXPECT_EQ(shown[1].caption, std::optional<std::string>("Korvandi 3.0"));
}

// Only bare questions, types 0x03 and 0x04, stay out of the log. With an icon added (0x23, 0x24,
// 0x34) or other bits such as 0x104 they are logged, with their text and the chain exactly as
// passed.
TEST_F(MessageTest, EveryShownMessageExceptABareQuestionGoesToTheServerLog)
{
    struct Case {
        uint32_t type;
        bool logged;
    };
    const Case cases[] = {
        {0x00, true}, {0x01, true}, {0x03, false}, {0x04, false}, {0x24, true},
        {0x23, true}, {0x34, true}, {0x40, true},  {0x104, true},
    };
    for (const Case& c : cases) {
        log.entries.clear();
        boxes.Expect("Meldung", ui::ScriptedBoxBackend::kDefaultButton);
        const uint64_t chain = DB_GiveCode2(22222, DB_GiveCode(11111));
        ShowMessage("Meldung", CallCodeRec::CallCodeRec_CodeOnly(chain), c.type, 0);
        if (c.logged) {
            ASSERT_EQ(log.entries.size(), 1u) << "type 0x" << std::hex << c.type;
            EXPECT_EQ(log.entries[0].text, "Meldung");
            EXPECT_EQ(log.entries[0].chain, chain);
        } else {
            EXPECT_TRUE(log.entries.empty()) << "type 0x" << std::hex << c.type;
        }
    }
}

// While a box is open, further messages show no box. Each returns at once with an answer: 1 for
// types 0x00, 0x01 and 0x30, and 6 for 0x03, 0x04 and 0x24. The inner AskYesNo answers yes, which
// the vector records as 6 against 7 for no.
TEST_F(MessageTest, MessageRaisedWhileABoxIsOpenIsDroppedWithItsAnswerAndNotLogged)
{
    CallbackBoxes nesting;
    nesting.Expect("Erste Meldung", ui::IDOK);
    std::vector<int> innerAnswers;
    nesting.onShow = [&](const ui::BoxRequest&) {
        for (uint32_t type : {0x00u, 0x01u, 0x30u, 0x03u, 0x04u, 0x24u})
            innerAnswers.push_back(ShowMessage("Zweite Meldung", Rec(11112), type, 0));
        innerAnswers.push_back(AskYesNo("Dritte Meldung") ? 6 : 7);
    };
    // The nesting backend replaces the fixture's for this call only, and the previous one is
    // restored right after.
    ui::MessageBoxBackend* previous = ui::SetMessageBoxBackend(&nesting);
    const int outer = ShowMessage("Erste Meldung", Rec(11111), 0, 0);
    ui::SetMessageBoxBackend(previous);

    EXPECT_EQ(outer, ui::IDOK);
    EXPECT_EQ(innerAnswers, (std::vector<int>{1, 1, 1, 6, 6, 6, 6}));
    EXPECT_EQ(nesting.Boxes().size(), 1u);  // none of the inner ones was shown
    EXPECT_TRUE(nesting.Satisfied());
    // Only the outer message and the question's own answer line were logged.
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Erste Meldung", "Dritte Meldung ? Ja"}));

    // Once the box is closed, messages are shown again.
    boxes.Expect("Danach", ui::IDOK);
    EXPECT_EQ(ShowMessage("Danach", Rec(11111), 0, 0), ui::IDOK);
    // The reentry guard is back at 0 after the outer box, so later messages show again.
    EXPECT_EQ(Messages().messageActive, 0);
}

// ShowErrorBox replaces any icon bits with 0x30, so both 4 and 0x24 become 0x34. ShowInfoBox adds
// 0x40 to its type. Each wrapper pushes its own code onto the caller's chain. ShowInfoText has no
// record, so its chain is only kCC_ShowInfoBox.
TEST_F(MessageTest, WrappersAddTheirIconAndPushTheirCallCode)
{
    const CallCodeRec rec = Rec(12345);
    struct Case {
        const char* name;
        std::function<int()> call;
        uint32_t shownType;
        uint64_t chain;
    };
    const Case cases[] = {
        {"ShowErrorBox 0", [&] { return ShowErrorBox("T", rec, 0, 0); }, 0x30, rec.Push(base::kCC_ShowErrorBox)},
        {"ShowErrorBox 4", [&] { return ShowErrorBox("T", rec, 4, 0); }, 0x34, rec.Push(base::kCC_ShowErrorBox)},
        {"ShowErrorBox 0x24", [&] { return ShowErrorBox("T", rec, 0x24, 0); }, 0x34, rec.Push(base::kCC_ShowErrorBox)},
        {"ShowErrorBoxPlain", [&] { return ShowErrorBoxPlain("T", rec); }, 0x30, rec.Push(base::kCC_ShowErrorBoxPlain)},
        {"ShowInfoBox", [&] { return ShowInfoBox("T", rec, 1, 0); }, 0x41, rec.Push(base::kCC_ShowInfoBox)},
        {"ShowInfoText", [&] { return ShowInfoText("T"); }, 0x40, DB_GiveCode(base::kCC_ShowInfoBox)},
    };
    for (const Case& c : cases) {
        log.entries.clear();
        boxes.backend().Clear();
        boxes.Expect("T", ui::IDOK);
        EXPECT_EQ(c.call(), ui::IDOK) << c.name;
        ASSERT_EQ(boxes.backend().Boxes().size(), 1u) << c.name;
        EXPECT_EQ(boxes.backend().Boxes()[0].type, c.shownType | kBoxFlags) << c.name;
        ASSERT_EQ(log.entries.size(), 1u) << c.name;
        EXPECT_EQ(log.entries[0].chain, c.chain) << c.name;
    }
}

// The argument goes in where %1 stands.
TEST_F(MessageTest, ErrorBoxArgReplacesTheFirstPlaceholder)
{
    boxes.Expect("Datei C:\\a.txt fehlt", ui::IDOK);
    ShowErrorBoxArg("Datei %1 fehlt", Rec(11111), "C:\\a.txt");
}

// Each row holds the text to ask, whether a Cancel button is offered, the scripted answer, and the
// box text and type expected. It also holds the result, the cancel flag and the answer line
// expected in the log.
struct QuestionCase {
    const char* text;
    bool withCancel;
    int answer;
    const char* shown;
    uint32_t shownType;
    bool result;
    bool cancelled;
    const char* logged;
};

// " ?" is appended unless the text already holds a '?'. The answer is logged as "Ja", "Nein" or
// "[ABBRUCH]" under kCC_AskQuestionLog alone. Cancel returns true with the cancel flag set. Answer
// 0 means the box could not be shown, and counts as No, or as Cancel when the box offers one.
TEST_F(MessageTest, QuestionsAreLoggedWithTheirAnswer)
{
    const QuestionCase cases[] = {
        {"Datensatz löschen", false, ui::IDYES, "Datensatz löschen ?", 0x24, true, false, "Datensatz löschen ? Ja"},
        {"Datensatz löschen", false, ui::IDNO, "Datensatz löschen ?", 0x24, false, false, "Datensatz löschen ? Nein"},
        {"Weiter? (sicher)", false, ui::IDYES, "Weiter? (sicher)", 0x24, true, false, "Weiter? (sicher) Ja"},
        {"Speichern", true, ui::IDYES, "Speichern ?", 0x23, true, false, "Speichern ? Ja"},
        {"Speichern", true, ui::IDNO, "Speichern ?", 0x23, false, false, "Speichern ? Nein"},
        {"Speichern", true, ui::IDCANCEL, "Speichern ?", 0x23, true, true, "Speichern ? [ABBRUCH]"},
        // A box that could not be shown is no Yes: No, or Cancel where there is one.
        {"Datensatz löschen", false, 0, "Datensatz löschen ?", 0x24, false, false, "Datensatz löschen ? Nein"},
        {"Speichern", true, 0, "Speichern ?", 0x23, true, true, "Speichern ? [ABBRUCH]"},
    };
    for (const QuestionCase& c : cases) {
        log.entries.clear();
        boxes.backend().Clear();
        boxes.Expect(c.shown, c.answer);
        // The flag starts as the opposite of the expected value, so the check proves AskQuestion
        // wrote it.
        bool cancelled = !c.cancelled;
        const bool result = c.withCancel ? AskQuestion(c.text, &cancelled) : AskYesNo(c.text);
        const std::string name = std::string(c.text) + " / " + std::to_string(c.answer);
        EXPECT_EQ(result, c.result) << name;
        if (c.withCancel) {
            EXPECT_EQ(cancelled, c.cancelled) << name;
        }
        ASSERT_EQ(boxes.backend().Boxes().size(), 1u) << name;
        EXPECT_EQ(boxes.backend().Boxes()[0].type, c.shownType | kBoxFlags) << name;
        ASSERT_EQ(log.entries.size(), 1u) << name;  // the bare question itself is not logged
        EXPECT_EQ(log.entries[0].text, c.logged) << name;
        EXPECT_EQ(log.entries[0].chain, DB_GiveCode(base::kCC_AskQuestionLog)) << name;
    }
}

// Text 69 takes the reason as %1 and shows as type 0x31. OK returns, and Cancel exits with a
// non-zero code and destructors run. The reentry guard is reset even though the exit leaves by an
// exception.
TEST_F(MessageTest, ConfirmOrExitEndsWithAnErrorCodeOnCancel)
{
    base::LanguagePool_AddText(69, "Problem: %1\nFortsetzen?");
    boxes.Expect("Problem: Platte voll\nFortsetzen?", ui::IDOK);
    EXPECT_EQ(ConfirmOrExit("Platte voll"), ui::IDOK);
    EXPECT_EQ(boxes.backend().Boxes().back().type, 0x31 | kBoxFlags);

    boxes.Expect("Problem: Platte voll\nFortsetzen?", ui::IDCANCEL);
    try {
        ConfirmOrExit("Platte voll");
        ADD_FAILURE() << "no exit";
    } catch (const ExitCalled& e) {
        EXPECT_NE(e.code, 0u);
        EXPECT_TRUE(e.runDestructors);
    }
    EXPECT_EQ(Messages().messageActive, 0);
}

// A debug step shows only while debugSwitch is set. It is prefixed with "DEBUG: " and logged under
// kCC_ShowDebugStep.
TEST_F(MessageTest, DebugStepsOnlyWithTheSwitch)
{
    ShowDebugStep("Schritt 1");
    EXPECT_TRUE(boxes.backend().Boxes().empty());
    Messages().debugSwitch = 1;
    boxes.Expect("DEBUG: Schritt 2", ui::IDOK);
    ShowDebugStep("Schritt 2");
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].chain, DB_GiveCode(base::kCC_ShowDebugStep));
}

// In collect mode no box is shown. Each message is split at '\n' into lines that go to the sink as
// CRLF-ended text and as output lines. A trailing '\n' yields a final empty line, and each message
// flushes once, so three messages give three flushes. Questions answer yes.
TEST_F(MessageTest, CollectModeCollectsLinesInsteadOfShowing)
{
    {
        CollectModeGuard collect;
        EXPECT_EQ(ShowMessage("Zeile 1\nZeile 2\nZeile 3", Rec(11111), 0, 0), ui::IDOK);
        EXPECT_EQ(ShowMessage("Frage", Rec(11111), 4, 0), ui::IDYES);
        EXPECT_EQ(ShowMessage("Ende\n", Rec(11111), 0x31, 0), ui::IDOK);
        const base::MemoryCollectSink& sink = base::DefaultCollectSink();
        EXPECT_EQ(sink.buffer, "Zeile 1\r\nZeile 2\r\nZeile 3\r\nFrage\r\nEnde\r\n\r\n");
        EXPECT_EQ(sink.outputLines, (std::vector<std::string>{"Zeile 1", "Zeile 2", "Zeile 3", "Frage", "Ende", ""}));
        EXPECT_EQ(sink.flushes, 3);
        EXPECT_TRUE(AskYesNo("Sicher"));
        {
            // A nested guard's end leaves collect mode on and the sink open. Only the outermost
            // end closes the sink once, turns the mode off and empties the buffer.
            CollectModeGuard inner;  // nested: its end keeps collect mode on
        }
        EXPECT_EQ(Messages().collectMode, 1);
        EXPECT_EQ(base::DefaultCollectSink().closes, 0);
    }
    EXPECT_EQ(Messages().collectMode, 0);
    EXPECT_EQ(base::DefaultCollectSink().closes, 1);
    EXPECT_TRUE(base::DefaultCollectSink().buffer.empty());
    EXPECT_TRUE(boxes.backend().Boxes().empty());
    // Collected messages are not logged; the question's answer line is.
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Sicher ? Ja"}));
}

// An installed sink gets put and out per line and one flush per message. EndCollectMode closes it
// once.
TEST_F(MessageTest, InstalledCollectSinkReceivesTheLines)
{
    struct Sink : base::MessageCollectSink {
        std::vector<std::string> calls;
        void PutLine(std::string_view l) override { calls.push_back("put " + std::string(l)); }
        void AddOutputLine(std::string_view l) override { calls.push_back("out " + std::string(l)); }
        bool Flush() override
        {
            calls.push_back("flush");
            return true;
        }
        void Close() override { calls.push_back("close"); }
    } sink;
    base::SetMessageCollectSink(&sink);
    // Setting the flag directly turns collect mode on without a guard, so EndCollectMode alone has
    // to turn it off.
    Messages().collectMode = 1;
    ShowMessage("a\nb", Rec(11111), 0, 0);
    EndCollectMode();
    EndCollectMode();  // already off: nothing more to close
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"put a", "out a", "put b", "out b", "flush", "close"}));
}

// The wait cursor is switched off while the box is up, as the callback sees 0. It is switched back
// on once the box closes.
TEST_F(MessageTest, WaitCursorIsOffWhileTheBoxIsUpAndBackAfterwards)
{
    CallbackBoxes watching;
    watching.Expect("Meldung", ui::IDOK);
    int busyDuringBox = -1;
    watching.onShow = [&](const ui::BoxRequest&) { busyDuringBox = Messages().waitCursorBusy; };
    ui::MessageBoxBackend* previous = ui::SetMessageBoxBackend(&watching);
    BeginWaitCursor();
    ShowMessage("Meldung", Rec(11111), 0, 0);
    ui::SetMessageBoxBackend(previous);
    EXPECT_EQ(busyDuringBox, 0);
    EXPECT_EQ(Messages().waitCursorBusy, 1);
    EndWaitCursor();
}

// Each guard puts back the busy state it found. The deferred guard switches on only at Begin(). A
// pause with the cursor off leaves it off.
TEST_F(MessageTest, WaitCursorGuardsRestoreTheStateTheyFound)
{
    EXPECT_EQ(Messages().waitCursorBusy, 0);
    {
        WaitCursorGuard outer;
        EXPECT_EQ(Messages().waitCursorBusy, 1);
        {
            WaitCursorGuard inner;
        }
        EXPECT_EQ(Messages().waitCursorBusy, 1);  // it was on before the inner guard
        {
            WaitCursorPause pause;
            EXPECT_EQ(Messages().waitCursorBusy, 0);
        }
        EXPECT_EQ(Messages().waitCursorBusy, 1);
    }
    EXPECT_EQ(Messages().waitCursorBusy, 0);
    {
        DeferredWaitCursorGuard deferred;
        EXPECT_EQ(Messages().waitCursorBusy, 0);
        deferred.Begin();
        EXPECT_EQ(Messages().waitCursorBusy, 1);
    }
    EXPECT_EQ(Messages().waitCursorBusy, 0);
    {
        WaitCursorPause pause;  // off before: stays off
    }
    EXPECT_EQ(Messages().waitCursorBusy, 0);
    // One level deep: a second begin does not nest.
    BeginWaitCursor();
    // The busy state is a flag, not a counter, so one end clears two begins.
    BeginWaitCursor();
    EndWaitCursor();
    EXPECT_EQ(Messages().waitCursorBusy, 0);
}

// Each call to ProcessPendingMessages goes through the installed pump once and returns the pump's
// answer.
TEST_F(MessageTest, PendingMessagesGoThroughTheOnePumpAndReportItsFailure)
{
    struct CountingPump : ui::MessagePump {
        bool Pump(uint8_t*) override
        {
            ++calls;
            return answer;
        }
        int calls = 0;
        bool answer = true;
    } counting;
    ui::MessagePump* before = ui::SetMessagePump(&counting);
    EXPECT_TRUE(ProcessPendingMessages());
    counting.answer = false;
    EXPECT_FALSE(ProcessPendingMessages());
    EXPECT_EQ(counting.calls, 2);
    ui::SetMessagePump(before);
}

}  // namespace

namespace {

// Without a server client the services answer plainly and the pump is the window
// layer's.
TEST(ServerServicesDefaults, AnswerPlainlyAndPumpThroughTheWindowLayer)
{
    // The pump sets the dispatched flag and answers false, so the tests can see both passed
    // through.
    struct CountingPump : ui::MessagePump {
        int calls = 0;
        bool Pump(uint8_t* dispatched) override
        {
            ++calls;
            if (dispatched)
                *dispatched = 1;
            return false;
        }
    } pump;
    ui::MessagePump* previous = ui::SetMessagePump(&pump);
    uint8_t progress = 0;
    // Server_PumpMessages hands its progress pointer to the pump and returns the pump's answer.
    EXPECT_FALSE(Server_PumpMessages(&progress));  // the pump's answer is passed on
    EXPECT_EQ(progress, 1);
    EXPECT_FALSE(ProcessPendingMessages());
    EXPECT_EQ(pump.calls, 2);
    ui::SetMessagePump(previous);

    // Without a client the server is not active. The log entry and the logoff are only called
    // here, and no result is checked.
    EXPECT_FALSE(Server_IstAktiv());
    Server_Protokolleintrag("nirgendwohin", CallCodeRec());
    Server_Abmelden();
}

}  // namespace
