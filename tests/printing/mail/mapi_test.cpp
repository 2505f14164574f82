// The mail class's destructor: it releases the mail library once and frees its
// text arrays.
#include "printing/mail/mapi.h"

#include <gtest/gtest.h>

#include "base/memory/memmanager_fixture.h"
#include "platform/error.h"

using printing::MapiLibrary;

namespace {

class MapiTest : public memtest::MemFixture {
protected:
    ~MapiTest() override { MapiLibrary = nullptr; }
};

TEST_F(MapiTest, DestroyingReleasesTheLibraryClearsItsHandleAndFreesTheArrays)
{
    const uint32_t before = mm_->LiveCount();
    platform::LibraryHandle library = platform::LoadLibrary("libz.so.1");
    ASSERT_NE(library, nullptr);
    {
        CMapi mail;
        for (CMem* texts : {&mail.receivers, &mail.copyReceivers, &mail.attachments, &mail.attachmentNames})
            ASSERT_TRUE(texts->Init(64, 4, 0, memtest::Ctx(), "Mail"));
        EXPECT_EQ(mm_->LiveCount(), before + 4);
        MapiLibrary = library;
    }
    EXPECT_EQ(MapiLibrary, nullptr);
    EXPECT_EQ(mm_->LiveCount(), before);
    // The one reference of this test was released with the mail object.
    EXPECT_FALSE(platform::FreeLibrary(nullptr));
    EXPECT_EQ(platform::GetLastError(), platform::kErrInvalidHandle);
}

TEST_F(MapiTest, WithoutALoadedLibraryNothingIsReleased)
{
    {
        CMapi mail;
    }
    EXPECT_EQ(MapiLibrary, nullptr);
}

TEST(Library, AMissingLibraryIsNotLoaded)
{
    EXPECT_EQ(platform::LoadLibrary("/nonexistent/libmissing.so"), nullptr);
    EXPECT_EQ(platform::GetLastError(), 126u);
}

}  // namespace
