/*
 * Checks how dialog units become pixels for given base units, and the process-wide registry that
 * stores dialog descriptions by id.
 */
#include "ui/dialog/dialog_template.h"

#include <gtest/gtest.h>

using namespace ui;

TEST(DialogUnits, UnitsScaleWithTheBaseUnitsAndRoundHalfAwayFromZero)
{
    struct Case {
        DialogBaseUnits base;
        int units, x, y;
    };
    const DialogBaseUnits small{6, 13};  // 1.5 and 1.625 pixels per unit
    const DialogBaseUnits wide{7, 14};   // 1.75 and 1.75 pixels per unit
    // X pixels are units times base.x over 4, and Y pixels are units times base.y over 8. Halves
    // round away from zero: with small, 3 units give 4.5, so 5; in Y, 4 units give 6.5, so 7, and
    // -4 units give -6.5, so -7. With wide, 2 units give 3.5, so 4.
    const Case cases[] = {
        {small, 0, 0, 0},
        {small, 1, 2, 2},
        {small, 2, 3, 3},
        {small, 3, 5, 5},
        {small, 4, 6, 7},
        {small, 8, 12, 13},
        {small, 7, 11, 11},
        {small, 100, 150, 163},
        {small, -1, -2, -2},
        {small, -3, -5, -5},
        {small, -4, -6, -7},
        {small, -8, -12, -13},
        {small, 32767, 49151, 53246},
        {wide, 1, 2, 2},
        {wide, 2, 4, 4},
        {wide, 3, 5, 5},
        {wide, 4, 7, 7},
        {wide, 60, 105, 105},
        {wide, -2, -4, -4},
        {wide, -3, -5, -5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DialogUnitsToPixelsX(c.units, c.base), c.x) << c.base.x << " " << c.units;
        EXPECT_EQ(DialogUnitsToPixelsY(c.units, c.base), c.y) << c.base.y << " " << c.units;
    }
}

class DialogRegistry : public ::testing::Test {
protected:
    // The registry is shared by all tests, so each test clears it afterwards and the next one can
    // register the same ids again.
    void TearDown() override { ResetDialogTemplates(); }
};

TEST_F(DialogRegistry, RegistersByIdAndKeepsTheFirstOfAnId)
{
    DialogTemplate first;
    first.id = 102;
    first.caption = "Start";
    first.controls.push_back({1000, ControlKind::Static, "Aktion:"});
    ASSERT_TRUE(RegisterDialogTemplate(first));

    // The copy keeps id 102, so registering it is refused and the first caption stays.
    DialogTemplate second = first;
    second.caption = "Zweiter";
    EXPECT_FALSE(RegisterDialogTemplate(second));

    const DialogTemplate* found = FindDialogTemplate(102);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->caption, "Start");
    ASSERT_EQ(found->controls.size(), 1u);
    EXPECT_EQ(found->controls[0].text, "Aktion:");
    EXPECT_EQ(FindDialogTemplate(103), nullptr);
}

TEST_F(DialogRegistry, IdZeroIsRefused)
{
    DialogTemplate t;
    EXPECT_FALSE(RegisterDialogTemplate(t));
    EXPECT_EQ(FindDialogTemplate(0), nullptr);
}

TEST_F(DialogRegistry, FoundDescriptionStaysValidWhileOthersComeAndGo)
{
    DialogTemplate t;
    t.id = 5;
    t.caption = "fünf";
    ASSERT_TRUE(RegisterDialogTemplate(t));
    const DialogTemplate* five = FindDialogTemplate(5);
    // Registering 194 more descriptions and removing every second one must not move the stored
    // one: the pointer found earlier stays equal and readable.
    for (int id = 6; id < 200; ++id) {
        DialogTemplate other;
        other.id = id;
        ASSERT_TRUE(RegisterDialogTemplate(other));
    }
    for (int id = 6; id < 200; id += 2)
        EXPECT_TRUE(UnregisterDialogTemplate(id));
    EXPECT_EQ(FindDialogTemplate(5), five);
    EXPECT_EQ(five->caption, "fünf");

    EXPECT_TRUE(UnregisterDialogTemplate(5));
    // Removing an id that is no longer there returns false.
    EXPECT_FALSE(UnregisterDialogTemplate(5));
    EXPECT_EQ(FindDialogTemplate(5), nullptr);
}
