// The import of translated texts: a tab-separated translation file fed through
// the import's slots as a file import does, the texts read back through the
// loader, and the box for a number the table does not hold.
#include "tables/language/sprachimport.h"

#include <gtest/gtest.h>

#include <sstream>

#include "storage/dictionary/socketrec.h"
#include "tables/import/cimport.h"
#include "tables/language/language_fixture.h"
#include "tables/language/languagesource.h"
#include "ui/boxes/message_box.h"

namespace {

class SprachImportTest : public langtest::LanguageFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tables::BuildLanguageTable(folder_.c_str(), {{10, "Datei", 1}, {11, "Ende", 2}, {12, "Hilfe", 3}}));
    }
    // Feeds "number<TAB>text<TAB>comment" rows through the slots; the results of
    // the row ends, in order. A row end of -1 stops the import.
    std::vector<int> Import(CImport& import, const std::string& rows)
    {
        std::vector<int> results;
        import.ImportStart();
        std::istringstream in(rows);
        std::string line;
        while (std::getline(in, line)) {
            int column = 1;
            size_t start = 0;
            for (;;) {
                const size_t tab = line.find('\t', start);
                const std::string field =
                    line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
                EXPECT_EQ(import.ImportFeld(field, uint8_t(column)), 1);
                if (tab == std::string::npos)
                    break;
                start = tab + 1;
                ++column;
            }
            results.push_back(import.ImportSatz());
            if (results.back() == -1)
                break;
        }
        return results;
    }
    void LoadEnglish()
    {
        const std::string file = Profile("LandA=EN\r\n");
        boxes_.ExpectContaining("ERROR(00001)", ui::IDOK);  // the count of the untranslated rest
        ASSERT_TRUE(tables::LoadLanguageTable(3000, file.c_str(), "Sprache", folder_.c_str()));
    }
};

TEST_F(SprachImportTest, TranslatedFileUpdatesTheTextsInTheStoredForm)
{
    base::LanguagePool_SetLanguages(2, 0);
    {
        CSprachImport import(folder_.c_str());
        ASSERT_TRUE(import.IsOpen());
        EXPECT_EQ(Import(import,
                         "10\t File \tfor the menu\n"
                         "0\tno number\n"
                         "12\n"),
                  (std::vector<int>{1, 0, 0}));
        // A text of two lines with a tab.
        EXPECT_EQ(import.ImportFeld("11", 1), 1);
        EXPECT_EQ(import.ImportFeld("Line one\r\nLine \ttwo", 2), 1);
        EXPECT_EQ(import.ImportSatz(), 1);
    }
    LoadEnglish();
    EXPECT_STREQ(GetLanguageText(10), " File ");  // blanks at the ends kept
    EXPECT_STREQ(GetLanguageText(11), "Line one\r\nLine \ttwo");
    EXPECT_STREQ(GetLanguageText(12), "Hilfe");  // a row without text changes nothing
}

TEST_F(SprachImportTest, NumberNotInTheTableShowsTheBoxAndCancelStops)
{
    base::LanguagePool_SetLanguages(2, 0);
    {
        CSprachImport import(folder_.c_str());
        boxes_.Expect("Die Sprachresource mit der Nummer 99 wurde nicht in der Sprachdatei (KorvSRes.IDA) gefunden.",
                      ui::IDOK);
        boxes_.Expect("Die Sprachresource mit der Nummer 98 wurde nicht in der Sprachdatei (KorvSRes.IDA) gefunden.",
                      ui::IDCANCEL);
        EXPECT_EQ(Import(import, "99\tNinety-nine\n10\tFile\n98\tNinety-eight\n11\tnever read\n"),
                  (std::vector<int>{0, 1, -1}));
        boxes_.Verify();
    }
    LoadEnglish();
    EXPECT_STREQ(GetLanguageText(10), "File");
    EXPECT_STREQ(GetLanguageText(11), "Ende");
}

TEST_F(SprachImportTest, ImportWorksOnItsOwnTableAfterTheLoaderClosedIt)
{
    ASSERT_TRUE(tables::LoadLanguageTable(3000, nullptr, nullptr, folder_.c_str()));
    const uint16_t tables = storage::Dict().DBI_AnzahlTabellen;
    {
        CSprachImport import(folder_.c_str());
        EXPECT_EQ(Import(import, "10\tDatei neu\n"), (std::vector<int>{1}));
    }
    EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, tables);  // closed again at its end
    ASSERT_TRUE(tables::LoadLanguageTable(3000, nullptr, nullptr, folder_.c_str()));
    EXPECT_STREQ(GetLanguageText(10), "Datei neu");
}

TEST(CImportBase, SlotsAnswerAsTheBaseAndTheEndReleasesItsBuffers)
{
    struct Holding : CImport {
        void Hold() { workBuffers_[0] = SocketRec_Alloc(); }
    };
    const uint32_t before = storage::SocketRec_Count();
    {
        Holding import;
        import.ImportStart();
        EXPECT_EQ(import.ImportFeld("x", 1), 1);
        EXPECT_EQ(import.ImportSatz(), 1);
        EXPECT_EQ(import.ImportWeiter(), 1);
        import.ImportHinweis(7);
        import.Hold();
        EXPECT_EQ(storage::SocketRec_Count(), before + 1);
    }
    EXPECT_EQ(storage::SocketRec_Count(), before);
}

}  // namespace
