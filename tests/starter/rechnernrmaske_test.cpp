// The computer-number dialog as a user works it: the real mask dialog (32174)
// headless, the login's question shown in its labels, the number typed.
#include "starter/rechnernrmaske.h"
#include "mask_typing.h"
#include "serverclient/channel/clientsocket.h"

using namespace masktyping;

namespace {

class ComputerNumberMask : public MaskTypingTest {
protected:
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
                                    Enter("1234");
                                }},
                                [] { return starter::AskComputerNumber("KASSE-2", "kasse", 3); });
    EXPECT_EQ(number, 1234);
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

}  // namespace
