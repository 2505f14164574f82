// The list of file names.
#include "dialogs/lists/cfilevl.h"

#include <gtest/gtest.h>

// Checks that CFileVL's rows are 1-based over the names AddName appends: row 1 is the first name,
// and row 0 or a row past the count gives empty text whatever the purpose argument. AddName fails
// once 200 names are held, leaving lastRow at 200. A search for "zz" moves currentRow to 200, the
// row of names[199].
TEST(CFileVL, RowsAreTheNamesFilledFromOutside)
{
    CFileVL list;
    EXPECT_EQ(list.lastRow, 0u);
    ASSERT_TRUE(list.AddName("C:\\Daten\\a.txt"));
    ASSERT_TRUE(list.AddName("b.txt"));
    EXPECT_EQ(list.lastRow, 2u);
    CStr1000 text;
    list.GetRowText(text, 2, 0);
    EXPECT_STREQ(text.GetText(), "b.txt");
    list.GetRowText(text, 1, 1);
    EXPECT_STREQ(text.GetText(), "C:\\Daten\\a.txt");
    list.GetRowText(text, 0, 0);
    EXPECT_STREQ(text.GetText(), "");
    list.GetRowText(text, 201, 0);
    EXPECT_STREQ(text.GetText(), "");
    for (int i = 2; i < CFileVL::kMaxNames; ++i)
        ASSERT_TRUE(list.AddName("x"));
    EXPECT_FALSE(list.AddName("zuviel"));
    EXPECT_EQ(list.lastRow, 200u);
    // The names are searchable as any list's rows.
    list.names[199].Assign("zzz");
    list.SetRowsPerPage(10);
    list.SetSearchText("zz");
    EXPECT_EQ(list.currentRow, 200u);
}
