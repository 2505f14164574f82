// Read-only mode checks and the folder getters.
#include "base/messages/message_fixture.h"

#include <string>

#include "base/folders/folders.h"
#include "base/messages/callcodes_messages.h"
#include "base/messages/readonly.h"

namespace {

using kvtest::ExitCalled;
using kvtest::kBoxFlags;
using kvtest::MessageFixture;

// Fixture whose SetUp turns read-only mode off, empties the folder table, and sets the program
// folder to drive C with "\Prog\Suite\". It also loads language texts 806 to 808, and the expected
// box texts below are built from them.
class ReadOnlyTest : public MessageFixture {
protected:
    void SetUp() override
    {
        MessageFixture::SetUp();
        base::SetReadOnlyMode(false);
        base::ResetFolderTable();
        base::SetFolderEntry(base::kFolderProgram, 'C', "\\Prog\\Suite\\");
        base::LanguagePool_AddText(806, "Nur Lesen (%1)");
        base::LanguagePool_AddText(807, "Nur Lesen (%1): %2 nicht erlaubt");
        base::LanguagePool_AddText(808, "%1 ist im Nur-Lese-Modus nicht möglich.");
    }
    void TearDown() override
    {
        // Read-only mode and the folder table are reset again, so a test that turned the mode on
        // cannot carry it into the next test in the same binary.
        base::SetReadOnlyMode(false);
        base::ResetFolderTable();
        MessageFixture::TearDown();
    }
};

TEST_F(ReadOnlyTest, FormatFolderPath)
{
    struct Case {
        const char* before;
        uint8_t drive;
        const char* folder;
        const char* expected;
    };
    const Case cases[] = {
        {"", 'C', "\\Prog\\Suite\\", "C:\\Prog\\Suite\\"},
        {"", 'c', "\\Prog", "c:\\Prog\\"},
        {"", 0, "\\Prog\\", "\\Prog\\"},  // a network start: no drive
        {"", 0, "", ""},                  // nothing at all
        {"", '1', "\\a\\", "\\a\\"},      // no letter, no drive
        {"", '[', "\\a\\", "\\a\\"},
        {"", 'Z', "", "Z:\\"},
        {"Pfad=", 'D', "\\x\\", "Pfad=D:\\x\\"},
        {"", 0, "/srv/kv/", "/srv/kv/"},  // a host path ends in its own separator
        {"", 0, "/srv/kv", "/srv/kv\\"},
    };
    // FormatFolderPath appends to what the string already holds, as "Pfad=" shows. A drive is
    // written with a colon only when it is a letter; '1' and '[' are dropped, and lower case is
    // kept. A backslash is added unless the text already ends in a backslash or a slash. An empty
    // folder with no drive stays empty, while drive 'Z' with an empty folder gives "Z:\".
    for (const Case& c : cases) {
        CStr200 t(c.before);
        FormatFolderPath(t, c.drive, c.folder);
        // The drive is streamed as int so that a failure shows it as a number, not as a raw
        // character.
        EXPECT_STREQ(t.GetText(), c.expected) << c.folder << " / " << int(c.drive);
    }
}

TEST_F(ReadOnlyTest, GettersAppendTheirFolder)
{
    // Each getter reads only its own folder entry. The base folder is set with drive 0 to check
    // that its getter returns the folder with no drive prefix.
    base::SetFolderEntry(base::kFolderWork, 'D', "\\Arbeit\\");
    base::SetFolderEntry(base::kFolderTemp, 'E', "\\Temp\\");
    base::SetFolderEntry(base::kFolderBase, 0, "\\Basis\\");
    base::SetFolderEntry(base::kFolderData, 'F', "\\Daten\\");
    struct Case {
        void (*get)(CStr200&);
        const char* expected;
    };
    const Case cases[] = {
        {GetProgramFolder, "C:\\Prog\\Suite\\"}, {GetWorkFolder, "D:\\Arbeit\\"},
        {GetTempFolder, "E:\\Temp\\"},           {GetBaseFolder, "\\Basis\\"},
        {GetDataFolder, "F:\\Daten\\"},
    };
    for (const Case& c : cases) {
        CStr200 t;
        c.get(t);
        EXPECT_STREQ(t.GetText(), c.expected);
    }
}

TEST_F(ReadOnlyTest, ChecksDoNothingWhileReadOnlyModeIsOff)
{
    // With the mode off, RefuseIfReadOnlyMode returns false and AbortIfReadOnlyMode returns
    // normally, even for a null name. Neither produces a box or a log entry.
    EXPECT_FALSE(RefuseIfReadOnlyMode("Datensatz speichern"));
    AbortIfReadOnlyMode("Datei anlegen");
    AbortIfReadOnlyMode(nullptr);
    EXPECT_TRUE(boxes.backend().Boxes().empty());
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(ReadOnlyTest, RefuseShowsMessage808AsInformation)
{
    base::SetReadOnlyMode(true);
    // The expected text is text 808 with the action name put in for %1, then a blank line and the
    // call code. The script answers the box with OK.
    boxes.Expect("Datensatz speichern ist im Nur-Lese-Modus nicht möglich.\n\nAufruf-Code=52225", ui::IDOK);
    EXPECT_TRUE(RefuseIfReadOnlyMode("Datensatz speichern"));
    // The type combines 0x40 with the fixture's kBoxFlags. The abort test expects 0x30 here, so
    // this part of the type tells the two boxes apart.
    EXPECT_EQ(boxes.backend().Boxes()[0].type, 0x40 | kBoxFlags);
}

TEST_F(ReadOnlyTest, AbortShowsAnErrorAndEndsWithAnErrorCode)
{
    base::SetReadOnlyMode(true);
    struct Case {
        const char* name;
        const char* text;
    };
    // A named action gets text 807 with the program folder and the name. A null name gets text 806
    // with only the folder. Each case has its own call code.
    const Case cases[] = {
        {"Index neu aufbauen", "Nur Lesen (C:\\Prog\\Suite\\): Index neu aufbauen nicht erlaubt\n\nAufruf-Code=52223"},
        {nullptr, "Nur Lesen (C:\\Prog\\Suite\\)\n\nAufruf-Code=52224"},
    };
    for (const Case& c : cases) {
        boxes.Expect(c.text, ui::IDOK);
        // AbortIfReadOnlyMode ends by exiting, which in this fixture throws ExitCalled. Reaching
        // ADD_FAILURE therefore means no exit happened, and the exit code must be nonzero.
        try {
            AbortIfReadOnlyMode(c.name);
            ADD_FAILURE() << "no exit";
        } catch (const ExitCalled& e) {
            EXPECT_NE(e.code, 0u);
        }
        // back() is used because each loop pass adds one more box to the backend.
        EXPECT_EQ(boxes.backend().Boxes().back().type, 0x30 | kBoxFlags);
    }
}

}  // namespace
