// The start values of the framework's global objects.
#include <gtest/gtest.h>

#include "base/callcode/callcode.h"
#include "base/startup/callcodes_startup.h"
#include "base/startup/globals.h"

namespace {

TEST(Globals, StartValues)
{
    EXPECT_EQ(DBI_AktTabelle, kNoTable);
    EXPECT_EQ(kNoTable, 260);
    EXPECT_STREQ(DB_CallCodeText(LZCC), "52165");
    EXPECT_STREQ(DB_CallCodeText(LUCC), "52166");
    EXPECT_STREQ(DB_CallCodeText(LUOCC), "52167");
    EXPECT_STREQ(DBI_MainBuffer.name, "DBI_MainBuffer");
    EXPECT_STREQ(DBI_GlobalBlock.name, "DBI_GlobalBlock");
    EXPECT_EQ(DBI_MainBuffer.self, &DBI_MainBuffer);
    EXPECT_EQ(DBI_GlobalBlock.self, &DBI_GlobalBlock);
    EXPECT_EQ(DocumentCacheHolder.self, &DocumentCacheHolder);
    EXPECT_TRUE(StartLogName.IsEmpty());
    EXPECT_EQ(SessionNr, 0);
    EXPECT_EQ(sizeof Zugangsdaten, 273u);
}

TEST(Globals, BufferOwnerFreesOnlyWhatIsAllocated)
{
    // Nothing allocated: nothing to free, nothing reported.
    CDBIBufferOwner::FreeAll();
    EXPECT_FALSE(DBI_MainBuffer.HasBlock());
    EXPECT_FALSE(DBI_GlobalBlock.HasBlock());
}

}  // namespace
