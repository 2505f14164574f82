// The base class of the imports: its default operations and the closing of the
// import files it holds.
#include "tables/import/cimport.h"

#include <gtest/gtest.h>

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

}  // namespace
