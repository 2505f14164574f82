// The font dialog, worked as a user works it: it opens seeded with the format,
// the user's choice comes back with what the dialog does not choose kept, and
// Cancel chooses nothing.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "support/font_dialog_driver.h"
#include "ui/app/application.h"
#include "ui/boxes/font_dialog.h"

namespace {

using kvtest::FontDialogUser;
using ui::richtext::CharFormat;

TEST(FontDialog, OpensWithTheFormatAndOkWithoutChangesKeepsIt)
{
    ASSERT_TRUE(ui::HasApplication());
    CharFormat initial;
    initial.halfPoints = 22;
    initial.underline = true;
    initial.strike = true;
    initial.color = 0x0000FF;
    // The user's actions are set up before ChooseCharFormat runs, because the answer only comes
    // back from that call; `seen` records what the dialog showed when it opened.
    auto seen = FontDialogUser::WhenOpen([](QFontDialog& d) { FontDialogUser::PressOk(d); });
    const std::optional<CharFormat> chosen = ui::ChooseCharFormat(initial);
    ASSERT_TRUE(seen->opened);
    // The size is shown in points: 22 half points appear as "11".
    EXPECT_EQ(seen->size, "11");
    EXPECT_TRUE(seen->underline);
    EXPECT_TRUE(seen->strike);
    ASSERT_TRUE(chosen);
    // Fields the dialog has no control for, such as the colour, must come back unchanged.
    EXPECT_EQ(*chosen, initial) << "the default face stays the default, the colour stays";
}

TEST(FontDialog, TheUsersSizeAndEffectsComeBack)
{
    CharFormat initial;
    initial.color = 0x00FF00;
    auto seen = FontDialogUser::WhenOpen([](QFontDialog& d) {
        FontDialogUser::TypeSize(d, "18");
        FontDialogUser::Click(FontDialogUser::Box(d, "Underline"));
        FontDialogUser::PressOk(d);
    });
    const std::optional<CharFormat> chosen = ui::ChooseCharFormat(initial);
    ASSERT_TRUE(seen->opened);
    // A format whose size was left unset opens at 12 points.
    EXPECT_EQ(seen->size, "12");
    ASSERT_TRUE(chosen);
    // The typed 18 points comes back as 18 * 2 = 36 half points.
    EXPECT_EQ(chosen->halfPoints, 36);
    EXPECT_TRUE(chosen->underline);
    EXPECT_FALSE(chosen->strike);
    EXPECT_FALSE(chosen->italic);
    EXPECT_EQ(chosen->color, 0x00FF00);
}

TEST(FontDialog, EscapeChoosesNothing)
{
    CharFormat initial;
    auto seen = FontDialogUser::WhenOpen([](QFontDialog& d) {
        FontDialogUser::TypeSize(d, "30");
        // The size typed before Escape must not leak into any result.
        FontDialogUser::PressEscape(d);
    });
    EXPECT_EQ(ui::ChooseCharFormat(initial), std::nullopt);
    EXPECT_TRUE(seen->opened);
}

TEST(FontDialog, NothingIsChosenOffTheApplicationThread)
{
    // The answer starts engaged, so std::nullopt afterwards proves the thread overwrote it.
    std::optional<CharFormat> answer = CharFormat{};
    std::thread t([&] { answer = ui::ChooseCharFormat(CharFormat{}); });
    t.join();
    EXPECT_EQ(answer, std::nullopt);
}

}  // namespace
