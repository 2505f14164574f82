// The computer-number dialog as a user works it: the real mask dialog (32174)
// headless, the login's question shown in its labels, the number typed.
#include "starter/dialogs/rechnernrmaske.h"
#include "platform/byteorder.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/login/loginrecords.h"
#include "starter/dialogs/starterdialogs.h"
#include "support/mask_typing.h"

#include <QClipboard>
#include <QVariant>

#include "ui/app/beep.h"

using namespace masktyping;

namespace {

class ComputerNumberMask : public MaskTypingTest {
protected:
    ComputerNumberMask() { starter::RegisterStarterDialogTemplates(); }
    ~ComputerNumberMask() override { serverclient::ServerClient().RechnerNr = 0; }
};

// Clears the number field and types a number, then OK.
void Enter(const std::string& number)
{
    Fill(1395, number);
    Click(ui::IDOK);
}

TEST_F(ComputerNumberMask, ShowsTheQuestionAndTakesTheNumberTypedAgainAfterAZero)
{
    serverclient::ServerClient().RechnerNr = 7;
    std::vector<std::string> shown;
    const uint16_t number =
        Run({[&] {
                 EXPECT_EQ(QApplication::activeModalWidget()->windowTitle().toStdString(), "Rechnernummer festlegen");
                 shown = {Label(1396), Label(1398), Label(1399), Label(1397)};
                 Enter("0");
             },
             [&] { Enter("42"); }},
            [] { return starter::AskComputerNumber("KASSE-2\t", "kasse", 12); });
    EXPECT_EQ(number, 42);
    EXPECT_EQ(shown, (std::vector<std::string>{"7", "KASSE-2?", "kasse", "12"}));
}

TEST_F(ComputerNumberMask, WithoutAPreviousNumberNoHolderIsShown)
{
    std::vector<std::string> shown;
    const uint16_t number = Run({[&] {
                                    shown = {Label(1396), Label(1398), Label(1399), Label(1397)};
                                    Enter("123");
                                }},
                                [] { return starter::AskComputerNumber("KASSE-2", "kasse", 3); });
    EXPECT_EQ(number, 123);
    EXPECT_EQ(shown, (std::vector<std::string>{"0", "", "", "3"}));
}

TEST_F(ComputerNumberMask, CancelGivesNoNumber)
{
    struct Case {
        const char* what;
        int key;
    } cases[] = {{"Abbrechen", 0}, {"Escape", Qt::Key_Escape}};
    for (const Case& c : cases) {
        const uint16_t number = Run({[&] {
                                        Fill(1395, "5");
                                        if (c.key)
                                            Key(c.key);
                                        else
                                            Click(ui::IDCANCEL);
                                    }},
                                    [] { return starter::AskComputerNumber("", "", 1); });
        EXPECT_EQ(number, 0) << c.what;
    }
}

// Keys only: the field offers the first free number; Tab walks the field, OK
// and "Abbrechen" (the hidden box is passed by) and back; a number beyond
// 999 is refused as it is typed, with the range message; Return confirms.
TEST_F(ComputerNumberMask, WorkedWithKeysOnly)
{
    std::vector<int> tabs, backTabs;
    std::string offered, typed;
    const uint16_t number = Run({[&] {
                                    EXPECT_EQ(FocusedId(), 1395);
                                    offered = Shown(1395);
                                    for (int i = 0; i < 3; ++i) {
                                        Key(Qt::Key_Tab);
                                        tabs.push_back(FocusedId());
                                    }
                                    for (int i = 0; i < 3; ++i) {
                                        Key(Qt::Key_Backtab);
                                        backTabs.push_back(FocusedId());
                                    }
                                    Key(Qt::Key_End);
                                    Key(Qt::Key_Backspace);
                                    Type("9999");
                                    typed = Shown(1395);
                                    Key(Qt::Key_Return);
                                }},
                                [] { return starter::AskComputerNumber("KASSE-2", "kasse", 7); });
    EXPECT_EQ(offered, "7");
    EXPECT_EQ(tabs, (std::vector<int>{ui::IDOK, ui::IDCANCEL, 1395}));
    EXPECT_EQ(backTabs, (std::vector<int>{ui::IDCANCEL, ui::IDOK, 1395}));
    EXPECT_EQ(typed, "999");
    EXPECT_EQ(number, 999);
    EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"Die Zahl ist zu gro\xDF: h\xF6"
                                                      "chstens 999 ist m\xF6glich."}));
}

// The login request carries the computer number modulo 1000: the dialog takes
// no number it could not carry. A number from 1000 on is refused at the digit
// that makes it too large, with the range message; what the field shows is
// what the dialog hands on and what the request carries.
TEST_F(ComputerNumberMask, TakesOnlyNumbersTheLoginCarries)
{
    struct Case {
        const char* typed;
        const char* shown;
        uint16_t number;
        bool message;
    } const cases[] = {
        {"999", "999", 999, false},
        {"1000", "100", 100, true},
        {"1535", "153", 153, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        boxes_.texts.clear();
        std::string shown;
        const uint16_t number = Run({[&] {
                                        Fill(1395, c.typed);
                                        shown = Shown(1395);
                                        Key(Qt::Key_Return);
                                    }},
                                    [] { return starter::AskComputerNumber("KASSE-2", "kasse", 7); });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(boxes_.texts, c.message ? std::vector<std::string>{"Die Zahl ist zu gro\xDF: h\xF6"
                                                                     "chstens 999 ist m\xF6glich."}
                                          : std::vector<std::string>{});
        serverclient::Workstation ws;
        ws.computerName = "KASSE-2";
        ws.computerNumber = number;
        serverclient::LoginRequest req;
        serverclient::BuildLoginRequest(req, ZugangsdatenRec(), ws, false);
        std::vector<uint8_t> plain(req.bytes, req.bytes + sizeof req.bytes);
        ASSERT_TRUE(Server_Verwuerfeln(&plain[serverclient::LoginRequest::kScrambledFrom],
                                       &plain[serverclient::LoginRequest::kScrambleHeader.offset],
                                       serverclient::LoginRequest::kScrambledLength, kSelektorAnmeldung));
        EXPECT_EQ(platform::LoadLE16(&plain[serverclient::LoginRequest::kRechnerNr.offset]), c.number);
    }
}

// What is no digit is refused alike whether it is typed or pasted: with a
// beep, and for a character code page 1252 lacks with the word on what the
// field takes; the field keeps the number it showed and hands it on.
TEST_F(ComputerNumberMask, WhatIsNoDigitIsRefusedTypedOrPasted)
{
    struct Case {
        const char* input;  // UTF-8
        bool pasted;
        const char* message;  // part of the one box, nullptr: none
    } const cases[] = {
        {"x", false, nullptr},
        {"x", true, nullptr},
        {"\xC5\x81", false, "Windows-1252"},
        {"\xC5\x81", true, "Windows-1252"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + (c.pasted ? " pasted" : " typed"));
        boxes_.texts.clear();
        std::string shown;
        int beeps = 0;
        const uint16_t number = Run({[&] {
                                        Fill(1395, "12");
                                        const auto before = ui::SetBeepHandler([&beeps] { ++beeps; });
                                        const QString input = QString::fromUtf8(c.input);
                                        if (c.pasted) {
                                            QApplication::clipboard()->setText(input);
                                            Key(Qt::Key_V | int(Qt::ControlModifier));
                                        } else {
                                            Key(input.at(0).toUpper().unicode(), input);
                                        }
                                        QApplication::processEvents();
                                        ui::SetBeepHandler(before);
                                        shown = Shown(1395);
                                        Key(Qt::Key_Return);
                                    }},
                                    [] { return starter::AskComputerNumber("KASSE-2", "kasse", 7); });
        EXPECT_EQ(shown, "12");
        EXPECT_EQ(beeps, 1);
        EXPECT_EQ(number, 12);
        if (c.message != nullptr) {
            ASSERT_EQ(boxes_.texts.size(), 1u);
            EXPECT_NE(boxes_.texts[0].find(c.message), std::string::npos) << boxes_.texts[0];
        } else {
            EXPECT_TRUE(boxes_.texts.empty());
        }
    }
}

}  // namespace
