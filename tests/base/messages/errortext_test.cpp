// Error descriptions, the standard error box and the fatal exit.
#include "base/messages/message_fixture.h"

#include <string>

#include "base/messages/callcodes_messages.h"
#include "platform/error.h"

namespace {

using kvtest::ExitCalled;
using kvtest::kBoxFlags;
using kvtest::MessageFixture;

class ErrorTextTest : public MessageFixture {};

// The platform's own text for a code is used to build the expected strings, so the tests hold
// whatever language the system texts are in.
std::string Sys(uint32_t code) { return platform::ErrorSystemText(code); }

// Known Win32, Winsock and HRESULT codes map to their symbolic names, and code 0 to ERROR_SUCCESS.
// 0xFFFFFFFF and an unassigned code such as 4711 both fall back to the name "ERROR_UNKNWON".
TEST_F(ErrorTextTest, SymbolicNames)
{
    struct Case {
        uint32_t code;
        const char* name;
    };
    const Case cases[] = {
        {0, "ERROR_SUCCESS"},
        {2, "ERROR_FILE_NOT_FOUND"},
        {5, "ERROR_ACCESS_DENIED"},
        {32, "ERROR_SHARING_VIOLATION"},
        {33, "ERROR_LOCK_VIOLATION"},
        {10054, "WSAECONNRESET"},
        {0x80070005u, "E_ACCESSDENIED"},
        {0x80110601u, "COMQC_E_NO_QUEUEABLE_INTERFACES"},
        {0xFFFFFFFFu, "ERROR_UNKNWON"},
        {4711, "ERROR_UNKNWON"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetWinErrorName(c.code), c.name) << c.code;
}

// A description is the system text, a newline, then the code and its name in parentheses. Codes
// below 0x80000000 print in decimal and the others in hex. 0x80070005 carries the system text of
// code 5, while unknown high codes have an empty system text.
TEST_F(ErrorTextTest, OSErrorDescriptionsForATableOfCodes)
{
    struct Case {
        uint32_t code;
        std::string systemText;
        const char* codeText;
        const char* name;
    };
    const Case cases[] = {
        {2, Sys(2), "2", "ERROR_FILE_NOT_FOUND"},
        {5, Sys(5), "5", "ERROR_ACCESS_DENIED"},
        {32, Sys(32), "32", "ERROR_SHARING_VIOLATION"},
        {33, Sys(33), "33", "ERROR_LOCK_VIOLATION"},
        {0x80070005u, Sys(5), "0x80070005", "E_ACCESSDENIED"},  // wraps code 5
        {0x80000000u, "", "0x80000000", "ERROR_UNKNWON"},
        {0x80110601u, "", "0x80110601", "COMQC_E_NO_QUEUEABLE_INTERFACES"},
        {0xFFFFFFFFu, "", "0xFFFFFFFF", "ERROR_UNKNWON"},
        {4711, "", "4711", "ERROR_UNKNWON"},
    };
    // Without a system text for code 2 the rows would only compare empty strings, so the test
    // stops early.
    ASSERT_FALSE(Sys(2).empty());
    for (const Case& c : cases) {
        CStr1000 t("Fehler: ");
        AppendOSErrorDescription(t, c.code);
        const std::string expected = "Fehler: " + c.systemText + "\n (Microsoft-Fehlercode: " + c.codeText +
                                     ", Microsoft-Fehlerbezeichnung (zur Internet-Suche): " + c.name + ")";
        EXPECT_EQ(t.GetText(), expected) << c.code;
    }
}

// Code 0 stands for the thread's last error: 32 set beforehand shows as "Fehlercode: 32,". A chain
// of 0 adds no "Aufrufcode" line.
TEST_F(ErrorTextTest, CodeZeroDescribesTheThreadsLastError)
{
    platform::SetLastError(32);
    CStr1000 t;
    AppendOSErrorDescription(t, 0);
    EXPECT_NE(t.FindStr("Fehlercode: 32,"), -1) << t.GetText();
    platform::SetLastError(33);
    const std::string text = GetOSErrorText(0, nullptr, 0);
    EXPECT_NE(text.find(Sys(33)), std::string::npos) << text;
    EXPECT_EQ(text.find("Aufrufcode"), std::string::npos) << text;
}

// Text 59 frames the error when a file name is given, and text 60 when it is not. An empty name
// counts as no name. 0x80000000 goes into the frame as the decimal 2147483648 and adds no system
// text.
TEST_F(ErrorTextTest, OSErrorTextFramedByTexts59And60)
{
    base::LanguagePool_AddText(59, "Fehler %1 bei %2:\n");
    base::LanguagePool_AddText(60, "Fehler %1:\n");
    EXPECT_EQ(GetOSErrorText(2, "C:\\a.txt", 0), "Fehler 2 bei C:\\a.txt:\n" + Sys(2));
    EXPECT_EQ(GetOSErrorText(2, nullptr, 0), "Fehler 2:\n" + Sys(2));
    EXPECT_EQ(GetOSErrorText(2, "", 0), "Fehler 2:\n" + Sys(2));
    EXPECT_EQ(GetOSErrorText(0x80000000u, nullptr, 0), "Fehler 2147483648:\n");

    // The chain is built by pushing 23456 onto 12345, and the text lists it oldest first:
    // "12345->23456".
    const uint64_t chain = DB_GiveCode2(23456, DB_GiveCode(12345));
    EXPECT_EQ(GetOSErrorText(32, nullptr, chain), "Fehler 32:\n" + Sys(32) + "\n\nAufrufcode: 12345->23456");
}

// With text 59 set to an empty string there is no frame: the system text comes first, then a blank
// line and the file name.
TEST_F(ErrorTextTest, OSErrorTextWithoutFrameWhenText59IsEmpty)
{
    base::LanguagePool_AddChain(59, {{0, ""}});
    EXPECT_EQ(GetOSErrorText(2, "C:\\a.txt", 0), Sys(2) + "\n\nC:\\a.txt");
    EXPECT_EQ(GetOSErrorText(2, nullptr, 0), Sys(2));
}

TEST_F(ErrorTextTest, OSErrorTextUnloadedFramesAnswerTheirErrorTexts)
{
    // Until the table is loaded, text 59 answers "ERROR(00059)", which counts as a
    // text; the frame has no %1, so the code follows on a line of its own.
    EXPECT_EQ(GetOSErrorText(2, nullptr, 0), "ERROR(00060)\r\n2" + Sys(2));
}

// Access denied, code 5, adds text 61 after the system text.
TEST_F(ErrorTextTest, AccessDeniedAddsText61)
{
    base::LanguagePool_AddText(60, "%1: ");
    base::LanguagePool_AddText(61, "\nKeine Berechtigung.");
    EXPECT_EQ(GetOSErrorText(5, nullptr, 0), "5: " + Sys(5) + "\nKeine Berechtigung.");
}

// For 12003 the server's last response follows under "Zusatzliche Informationen". Each run of
// control characters becomes one space: "\r\n" is one run, and "\x07\x1b" another before "[2J!".
TEST_F(ErrorTextTest, ServersResponseIsShownWithoutControlCharacters)
{
    base::LanguagePool_AddText(60, "%1: ");
    base::SetInternetLastResponse("550 Zugriff\r\nverweigert\x07\x1b[2J!");
    const std::string text = GetOSErrorText(12003, nullptr, 0);
    const std::string tail = "\n\nZusatzliche Informationen: 550 Zugriff verweigert [2J!";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // The description of the same code ends with the same cleaned response.
    CStr1000 t;
    AppendOSErrorDescription(t, 12003);
    const std::string desc = t.GetText();
    EXPECT_EQ(desc.substr(desc.size() - tail.size()), tail);

    // At most 200 bytes of it.
    base::SetInternetLastResponse(std::string(500, 'x'));
    // A 500-byte response is cut to 200 bytes. The 15 skipped is the length of "Informationen: ".
    const std::string longText = GetOSErrorText(12003, nullptr, 0);
    EXPECT_EQ(longText.substr(longText.find("Informationen: ") + 15), std::string(200, 'x'));
}

// The file error layout is "Fehlerbeschreibung:", the code, then "Dateiname:" and the path only
// when one is given, then the system text and, for a non-zero chain, the call codes. The hex code
// 0x80070005 shows the system text of code 5.
TEST_F(ErrorTextTest, FileErrorDescriptionFallbacks)
{
    CStr1000 t;
    AppendFileErrorDescription(2, t, "C:\\x.dat", 0);
    EXPECT_EQ(t.GetText(), "Fehlerbeschreibung:\n2\nDateiname:\nC:\\x.dat\n\n" + Sys(2));
    t.Clear();
    AppendFileErrorDescription(0x80070005u, t, nullptr, DB_GiveCode(12345));
    EXPECT_EQ(t.GetText(), "Fehlerbeschreibung:\n0x80070005\n\n" + Sys(5) + "\n\nAufrufcode: 12345");
}

// While texts 1703 and 1704 are not loaded, a fixed fallback sentence names the file kind and the
// command. Once both are loaded, text 1703 is used with the text 1704 as %1 and the command as %2.
TEST_F(ErrorTextTest, FileAccessErrorNamesFileKindAndCommand)
{
    CStr1000 t;
    AppendFileAccessError(t, 1703, 1704, true, "GetProfile", 32, "C:\\k.ini", 0);
    EXPECT_EQ(t.GetText(),
              "Achtung - Beim Zugriff auf die Die KorvandiStarter Datei ist ein Fehler aufgetreten "
              "(GetProfile-Befehl).\n\nFehlerbeschreibung:\n32\nDateiname:\nC:\\k.ini\n\n" +
                  Sys(32));
    base::LanguagePool_AddText(1703, "Fehler mit %1 (%2)");
    base::LanguagePool_AddText(1704, "der INI-Datei");
    t.Clear();
    AppendFileAccessError(t, 1703, 1704, false, "WriteProfile", 33, nullptr, 0);
    EXPECT_EQ(t.GetText(), "Fehler mit der INI-Datei (WriteProfile)\n\nFehlerbeschreibung:\n33\n\n" + Sys(33));
    t.Clear();
    // With 1702 and 1705 unloaded and false passed, the fallback sentence has an empty file kind.
    AppendFileAccessError(t, 1702, 1705, false, "Open", 2, nullptr, 0);
    EXPECT_EQ(std::string(t.GetText())
                  .rfind("Achtung - Beim Zugriff auf die Die  Datei ist ein Fehler aufgetreten "
                         "(Open-Befehl).\n\n",
                         0),
              0u)
        << t.GetText();
}

// The box is an error box of type 0x30. Its one log entry has kCC_ShowErrorBox pushed onto
// kCC_ShowFileAccessError.
TEST_F(ErrorTextTest, ShowFileAccessErrorShowsAnErrorBox)
{
    boxes.ExpectContaining("(GetProfile-Befehl)", ui::IDOK);
    ShowFileAccessError(1704, "GetProfile", 2, "C:\\k.ini", 0);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].chain, DB_GiveCode2(base::kCC_ShowErrorBox, DB_GiveCode(base::kCC_ShowFileAccessError)));
    EXPECT_EQ(boxes.backend().Boxes()[0].type, 0x30 | kBoxFlags);
}

// Causes 1, 11 and 14 have names. 0, 15 and negative causes fall back to "Unbekannte Ursache",
// each with its number.
TEST_F(ErrorTextTest, FileExceptionCauses)
{
    struct Case {
        int cause;
        const char* expected;
    };
    const Case cases[] = {
        {1, "Fehler in einer Unterfunktion (generic error) : (Nr. 1)"},
        {11, "Zugriffskonflikt (sharingViolation) : (Nr. 11)"},
        {14, "Dateiende erreicht (endOfFile) : (Nr. 14)"},
        {0, "Unbekannte Ursache : (Nr. 0)"},
        {15, "Unbekannte Ursache : (Nr. 15)"},
        {-3, "Unbekannte Ursache : (Nr. -3)"},
    };
    for (const Case& c : cases) {
        CStr1000 t;
        AppendFileExceptionCause(c.cause, t);
        EXPECT_STREQ(t.GetText(), c.expected);
    }
}

// These texts build the numbered and internal error boxes. 21 and 22 frame internal errors, 23 is
// the "Meldung Nr." line, and 290 and 500 are the message bodies the tests use.
class ErrorBoxTest : public ErrorTextTest {
protected:
    void SetUp() override
    {
        ErrorTextTest::SetUp();
        base::LanguagePool_AddText(21, "Interner Fehler!\n");
        base::LanguagePool_AddText(22, "\nProgramm fortsetzen?");
        base::LanguagePool_AddText(23, "Meldung Nr. %1\n");
        base::LanguagePool_AddText(290, "Code %1");
        base::LanguagePool_AddText(500, "Datei %1 fehlt");
    }
    const uint64_t chain = DB_GiveCode2(23456, DB_GiveCode(12345));
    // The record carries only the two-code chain 12345->23456, which every box of this fixture
    // shows.
    const CallCodeRec rec = CallCodeRec::CallCodeRec_CodeOnly(chain);
};

// Kinds -1 and 1 give the numbered error box and 2 the plain one. Kind 3 gives an info box of type
// 0x40 that pushes kCC_ShowInfoBox. Kinds 4 and 99 show and log nothing, yet still answer IDOK.
TEST_F(ErrorBoxTest, StandardBoxByKind)
{
    struct Case {
        int32_t kind;
        const char* text;  // null: nothing shown
        uint32_t shownType;
        uint16_t pushed;
    };
    // Text 23 with %1 = 500 gives the "Meldung Nr." line. Text 500 with %1 = "a.dat" follows, then
    // a blank line and the chain.
    const char* numbered = "Meldung Nr. 500\nDatei a.dat fehlt\n\nAufruf-Code=12345->23456";
    const char* plain = "Datei a.dat fehlt\n\nAufruf-Code=12345->23456";
    const Case cases[] = {
        {-1, numbered, 0x30, base::kCC_ShowErrorBox},
        {1, numbered, 0x30, base::kCC_ShowErrorBox},
        {2, plain, 0x30, base::kCC_ShowErrorBox},
        {3, plain, 0x40, base::kCC_ShowInfoBox},
        {4, nullptr, 0, 0},
        {99, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        boxes.backend().Clear();
        log.entries.clear();
        if (c.text)
            boxes.Expect(c.text, ui::IDOK);
        EXPECT_EQ(ShowErrorNumber(500, c.kind, rec, "a.dat"), ui::IDOK) << c.kind;
        if (c.text) {
            ASSERT_EQ(boxes.backend().Boxes().size(), 1u) << c.kind;
            EXPECT_EQ(boxes.backend().Boxes()[0].type, c.shownType | kBoxFlags) << c.kind;
            ASSERT_EQ(log.entries.size(), 1u);
            EXPECT_EQ(log.entries[0].chain, rec.Push(c.pushed)) << c.kind;
        } else {
            EXPECT_TRUE(boxes.backend().Boxes().empty()) << c.kind;
            EXPECT_TRUE(log.entries.empty()) << c.kind;
        }
        boxes.Verify();
    }
    EXPECT_EQ(base::InternalErrorCount(), 0);  // none of these kinds counts
}

// Inserts %1 to %5 may appear in any order in the text: "%5 %4 %3 %2 %1" with a to e gives "e d c
// b a".
TEST_F(ErrorBoxTest, AllFiveInsertsAndTheChainLine)
{
    base::LanguagePool_AddText(501, "%5 %4 %3 %2 %1");
    CStr1000 t;
    BuildErrorNumberText(t, 501, base::kErrorKindError, rec, "a", "b", "c", "d", "e");
    EXPECT_STREQ(t.GetText(), "e d c b a");
    // The chain of the record in the box is the one passed in, oldest code first.
    boxes.Expect("e d c b a\n\nAufruf-Code=12345->23456", ui::IDOK);
    ShowErrorNumber(501, base::kErrorKindError, rec, "a", "b", "c", "d", "e");
    // An empty chain shows as one code 00000.
    boxes.Expect("e d c b a\n\nAufruf-Code=00000", ui::IDOK);
    ShowErrorNumber(501, base::kErrorKindError, CallCodeRec(), "a", "b", "c", "d", "e");
}

// Each internal error is counted. The first eleven show a plain error box. From the twelfth on,
// text 22 adds the question and the box type becomes 0x31. OK continues, and Cancel ends the
// program through the exit hook with a non-zero code and destructors run.
TEST_F(ErrorBoxTest, TwelfthInternalErrorAsksAndItsCancelExitsWithAnErrorCode)
{
    // The body is text 21, text 23 with 290, then text 290 with 17, and finally the chain.
    const std::string text = "Interner Fehler!\nMeldung Nr. 290\nCode 17\n\nAufruf-Code=12345->23456";
    for (int i = 0; i < 11; ++i)
        boxes.Expect(text, ui::IDOK);
    boxes.Expect(text + "\nProgramm fortsetzen?", ui::IDOK);
    boxes.Expect(text + "\nProgramm fortsetzen?", ui::IDCANCEL);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(DB_InternerFehler(17, rec), ui::IDOK);
    EXPECT_EQ(base::InternalErrorCount(), 12);
    try {
        DB_InternerFehler(17, rec);
        ADD_FAILURE() << "no exit";
    } catch (const ExitCalled& e) {
        EXPECT_NE(e.code, 0u);
        EXPECT_TRUE(e.runDestructors);
    }
    const auto& shown = boxes.backend().Boxes();
    ASSERT_EQ(shown.size(), 13u);
    // The box at index 10 is the eleventh and still plain; index 11 is the first that asks.
    EXPECT_EQ(shown[10].type, 0x30 | kBoxFlags);
    EXPECT_EQ(shown[11].type, 0x31 | kBoxFlags);
    // The asking box goes to the log with the record's own chain.
    EXPECT_EQ(log.entries[11].chain, chain);
}

// The three numbers are joined by "  /  " and the third shows its sign as "+3". The call counts as
// an internal error.
TEST_F(ErrorBoxTest, InternalErrorWithThreeNumbersAndAText)
{
    boxes.ExpectContaining("Code -1  /  2  /  +3  /  Block 7\n\nAufruf-Code=", ui::IDOK);
    DB_InternerFehlerText(-1, 2, 3, "Block 7", rec);
    EXPECT_EQ(base::InternalErrorCount(), 1);
}

// Text 842 takes the two inserts and gets " ?" appended. Yes answers true and No answers false.
TEST_F(ErrorBoxTest, YesNoQuestionByNumber)
{
    base::LanguagePool_AddText(842, "Ordner %1 fehlt in %2. Anlegen");
    boxes.Expect("Ordner Daten fehlt in C:\\. Anlegen ?", ui::IDYES);
    boxes.Expect("Ordner Daten fehlt in C:\\. Anlegen ?", ui::IDNO);
    EXPECT_TRUE(AskYesNoNumber(842, "Daten", "C:\\"));
    EXPECT_FALSE(AskYesNoNumber(842, "Daten", "C:\\"));
}

// The fatal exit shows a fixed text, logs off once and exits at once with a non-zero code, without
// running destructors. Its log chain has kCC_ShowErrorBox pushed onto kCC_FatalSystemErrorExit.
TEST_F(ErrorTextTest, FatalExitShowsLogsOffAndEndsAtOnceWithAnErrorCode)
{
    boxes.Expect(
        "Aufgrund eines nicht behebbaren Hardware- oder Windows-Systemfehlers muß Korvandi 3.0 beendet "
        "werden.",
        ui::IDOK);
    try {
        FatalSystemErrorExit();
    } catch (const ExitCalled& e) {
        EXPECT_NE(e.code, 0u);
        EXPECT_FALSE(e.runDestructors);
    }
    EXPECT_EQ(log.logoffs, 1);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].chain, DB_GiveCode2(base::kCC_ShowErrorBox, DB_GiveCode(base::kCC_FatalSystemErrorExit)));
}

}  // namespace
