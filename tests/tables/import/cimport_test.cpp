// The base class of the imports: its default operations and the closing of the
// import files it holds.
#include "tables/import/cimport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/devices/twain.h"
#include "platform/error.h"
#include "support/tempdir.h"

namespace {

class DateiImport : public CImport {
public:
    void Oeffnen(const std::string& pfad)
    {
        importFiles_.push_back(platform::CreateFile(pfad, platform::kFileRead, 0, platform::kOpenExisting, 0));
    }
    const std::vector<platform::FileHandle>& Dateien() const { return importFiles_; }
};

TEST(CImportTest, DefaultsTakeEverything)
{
    CImport i;
    i.ImportStart();
    EXPECT_EQ(i.ImportFeld("Text", 1), 1);
    EXPECT_EQ(i.ImportSatz(), 1);
    EXPECT_EQ(i.ImportWeiter(), 1);
    i.ImportHinweis(7);
}

TEST(CImportTest, SourcesAreClosedOnceAndTheFilesAreFreeAgain)
{
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "a.txt", "a");
    kvtest::WriteFile(dir / "b.txt", "b");
    DateiImport i;
    i.Oeffnen(dir / "a.txt");
    i.Oeffnen(dir / "b.txt");
    const std::vector<platform::FileHandle> h = i.Dateien();
    ASSERT_EQ(h.size(), 2u);
    // Held exclusively while the import holds them.
    EXPECT_EQ(platform::CreateFile(dir / "a.txt", platform::kFileRead, 0, platform::kOpenExisting, 0),
              platform::kInvalidFileHandle);
    i.QuellenSchliessen();
    EXPECT_TRUE(i.Dateien().empty());
    for (platform::FileHandle f : h) {
        EXPECT_FALSE(platform::CloseFile(f));
        EXPECT_EQ(platform::GetLastError(), 6u);
    }
    i.QuellenSchliessen();  // nothing left
    const platform::FileHandle again =
        platform::CreateFile(dir / "a.txt", platform::kFileRead, 0, platform::kOpenExisting, 0);
    EXPECT_NE(again, platform::kInvalidFileHandle);
    platform::CloseFile(again);
}

platform::GlobalHandle TextBlock(const std::string& text)
{
    platform::GlobalHandle b = platform::GlobalAlloc(text.size());
    std::memcpy(platform::GlobalLock(b), text.data(), text.size());
    platform::GlobalUnlock(b);
    return b;
}

// Two memory blocks are taken as sources and read; a third, a null handle and one
// held already are refused and stay the caller's; closing the sources frees each
// block once, and the end of the import frees what is still held.
TEST(CImportTest, MemorySourcesAreHeldReadAndFreedOnce)
{
    const size_t before = platform::GlobalBlocksInUse();
    platform::GlobalHandle a = TextBlock("Nr;Text\r\n1;Eins");
    platform::GlobalHandle b = TextBlock("2;Zwei");
    platform::GlobalHandle c = TextBlock("3;Drei");
    {
        CImport i;
        EXPECT_EQ(i.SpeicherQuelleDaten(0), std::nullopt);
        EXPECT_EQ(i.SpeicherQuelle(a), std::optional<std::string_view>("Nr;Text\r\n1;Eins"));
        EXPECT_EQ(i.SpeicherQuelle(a), std::nullopt) << "held already";
        EXPECT_EQ(i.SpeicherQuelle(nullptr), std::nullopt);
        EXPECT_EQ(i.SpeicherQuelle(b), std::optional<std::string_view>("2;Zwei"));
        EXPECT_EQ(i.SpeicherQuelle(c), std::nullopt) << "two sources at most";
        EXPECT_EQ(i.SpeicherQuelleDaten(1), std::optional<std::string_view>("2;Zwei"));
        EXPECT_EQ(i.SpeicherQuelleDaten(2), std::nullopt);
        i.QuellenSchliessen();
        EXPECT_EQ(platform::GlobalBlocksInUse(), before + 1) << "only the refused block is left";
        EXPECT_EQ(i.SpeicherQuelleDaten(0), std::nullopt);
        i.QuellenSchliessen();  // nothing left to free
        // A place freed takes a block again; the import's end frees it.
        EXPECT_EQ(i.SpeicherQuelle(c), std::optional<std::string_view>("3;Drei"));
    }
    EXPECT_EQ(platform::GlobalBlocksInUse(), before);
}

// An import over memory and files releases both kinds.
TEST(CImportTest, MemoryAndFileSourcesAreReleasedTogether)
{
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "a.txt", "a");
    const size_t before = platform::GlobalBlocksInUse();
    {
        DateiImport i;
        i.Oeffnen(dir / "a.txt");
        ASSERT_TRUE(i.SpeicherQuelle(TextBlock("x")));
    }
    EXPECT_EQ(platform::GlobalBlocksInUse(), before);
    const platform::FileHandle again =
        platform::CreateFile(dir / "a.txt", platform::kFileRead, 0, platform::kOpenExisting, 0);
    EXPECT_NE(again, platform::kInvalidFileHandle);
    platform::CloseFile(again);
}

}  // namespace
