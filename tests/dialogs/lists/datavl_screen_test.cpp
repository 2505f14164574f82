// The record list over a few hundred records on a screen of 1280 x 1024, worked
// by keys: the dialog stands inside the work area with its buttons and scroll
// bar, End, Page Up and a search keep the highlighted row in sight (a page is
// the rows shown), and the columns stay readable after Alt+S changes the
// order. The list runs in a child of this program whose offscreen screen has
// that size; what it found it reports through its exit code and its output.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dialogs/lists/datavl.h"
#include "dialogs/lists/dbvl.h"
#include "dialogs/lists/private_runtime.h"
#include "dialogs/wartendlg.h"
#include "support/child.h"
#include "support/dialog_steps.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"
#include "support/widget_access.h"
#include "tables/definition/listsettings.h"
#include "tables/extras/extras.h"
#include "tables/write/write_fixture.h"

namespace {

constexpr const char* kScreenChild = "KV_TEST_VL_SCREEN_CHILD";
constexpr int kRecords = 300;

std::string Nr(int i)
{
    std::string s = std::to_string(i);
    return "K" + std::string(4 - s.size(), '0') + s;
}

QWidget* ControlOfModal(int id)
{
    for (QWidget* c : kvtest::ControlsOfModal(id))
        if (!c->isHidden())
            return c;
    return nullptr;
}

// A widget's rectangle on the screen.
QRect OnScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// The rows of the list window drawn with the selection's background, as the
// window paints itself: first and last pixel row (-1, -1 when none).
std::pair<int, int> HighlightedBand(QWidget* list)
{
    const QImage image = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb selected = qRgb(0, 0, 200);
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        int hits = 0;
        for (int x = 0; x < image.width(); x += 4)
            hits += image.pixel(x, y) == selected;
        if (hits * 4 * 2 > image.width()) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return {first, last};
}

// The x positions of the header's dividers: columns of pixels that are the
// divider's grey from top to bottom.
std::vector<int> Dividers(QWidget* header)
{
    const QImage image = header->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<int> out;
    for (int x = 0; x < image.width(); ++x) {
        bool line = image.height() > 0;
        for (int y = 0; y < image.height() && line; ++y)
            line = image.pixel(x, y) == qRgb(160, 160, 160);
        if (line)
            out.push_back(x);
    }
    return out;
}

class DataVLScreenChild : public writetest::WriteFixture {
protected:
    // The records are made only in the child, where the tests run.
    void SetUp() override
    {
        if (!std::getenv(kScreenChild))
            GTEST_SKIP() << "runs as the child of DataVLScreen";
        dialogs::RegisterWaitDialogTemplates();
        kunde_ = Open("Kunde", {"Nr A 6 HI VL", "Name A 20 VL SIM_NAME_1", "Ort A 12 VL"}, "Kunden");
        Use(kunde_);
        DB_VLSekundaerIndex("NAME");
        for (int i = 1; i <= kRecords; ++i)
            Make(kunde_, {Nr(i), "Name" + std::to_string(1000 - i), "Ort" + std::to_string(i % 17)});
    }

    // Runs the list to choose a record while `user` works it; the result.
    int32_t Run(std::function<void()> user)
    {
        kvtest::DialogSteps::Start({[user] {
            user();
            if (kvtest::Modal())
                kvtest::Key(Qt::Key_Escape);
        }});
        Use(kunde_);
        DataVL list;
        DB_VLArgs args;
        args.selectMode = 1;
        args.options = dialogs::kVLOptF5Chooses;
        int32_t result = -1;
        EXPECT_TRUE(DB_VL(list, result, args));
        return result;
    }

    liststest::PrivateRuntime runtime_;
    uint16_t kunde_ = 0;
};

// The whole dialog, its key buttons and its scroll bar lie in the work area.
TEST_F(DataVLScreenChild, TheDialogFitsTheWorkArea)
{
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(area.size(), QSize(1280, 1024)) << "the screen the child was given";
    QRect window, list, enter, escape, bar;
    Run([&] {
        QWidget* top = kvtest::Modal();
        window = top->frameGeometry();
        list = OnScreen(ControlOfModal(dialogs::kVLIdList));
        enter = OnScreen(ControlOfModal(dialogs::kVLIdFirstKey));
        escape = OnScreen(ControlOfModal(dialogs::kVLIdFirstKey + 1));
        for (QScrollBar* b : top->findChildren<QScrollBar*>())
            if (b->orientation() == Qt::Vertical)
                bar = OnScreen(b);
    });
    for (const auto& [what, r] : std::vector<std::pair<const char*, QRect>>{
             {"window", window}, {"list", list}, {"Auswahl", enter}, {"Abbruch", escape}, {"scroll bar", bar}}) {
        EXPECT_FALSE(r.isEmpty()) << what;
        EXPECT_TRUE(area.contains(r)) << what << " at " << r.x() << "," << r.y() << " " << r.width() << "x"
                                      << r.height();
    }
    // The list takes most of the screen, as the size rule means it to.
    EXPECT_GT(window.width(), area.width() * 3 / 4);
    EXPECT_GT(window.height(), area.height() * 3 / 4);
}

// End, Page Up and a search each leave the highlighted row where the user sees
// it, and Page Up moves by the rows shown; Enter chooses the row highlighted.
TEST_F(DataVLScreenChild, MovesKeepTheHighlightedRowInSight)
{
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    struct Seen {
        std::string what;
        QRect band;  // on the screen
        QRect list;  // the list window on the screen
    };
    std::vector<Seen> seen;
    int rowHeight = 0, rowsShown = 0;
    std::vector<std::string> chosen;
    auto look = [&](const std::string& what) {
        QWidget* list = ControlOfModal(dialogs::kVLIdList);
        const auto [first, last] = HighlightedBand(list);
        const QRect r = OnScreen(list);
        seen.push_back({what, first < 0 ? QRect() : QRect(r.x(), r.y() + first, r.width(), last - first + 1), r});
        if (first >= 0)
            rowHeight = last - first + 1;
    };
    // End, then Enter: the last record.
    EXPECT_EQ(Run([&] {
                  kvtest::Key(Qt::Key_End);
                  look("End");
                  kvtest::Key(Qt::Key_Return);
              }),
              dialogs::kVLChosen);
    chosen.push_back(Text(kunde_, 0));
    ASSERT_GT(rowHeight, 0);
    // End, Page Up, Enter: a page of rows shown above the last.
    EXPECT_EQ(Run([&] {
                  kvtest::Key(Qt::Key_End);
                  kvtest::Key(Qt::Key_PageUp);
                  look("End, Page Up");
                  QWidget* list = ControlOfModal(dialogs::kVLIdList);
                  const QRect shown = OnScreen(list).intersected(area);
                  rowsShown = shown.height() / rowHeight;
                  kvtest::Key(Qt::Key_Return);
              }),
              dialogs::kVLChosen);
    chosen.push_back(Text(kunde_, 0));
    // A search typed into the search edit.
    EXPECT_EQ(Run([&] {
                  for (const char* c : {"K", "0", "2", "8", "0"})
                      kvtest::Key(c[0] >= '0' && c[0] <= '9' ? Qt::Key_0 + (c[0] - '0') : Qt::Key_K,
                                  QString::fromLatin1(c));
                  look("search K0280");
                  kvtest::Key(Qt::Key_Return);
              }),
              dialogs::kVLChosen);
    chosen.push_back(Text(kunde_, 0));

    for (const Seen& s : seen) {
        EXPECT_FALSE(s.band.isEmpty()) << s.what << ": a row is highlighted";
        EXPECT_TRUE(area.contains(s.band)) << s.what << ": the highlighted row is on the screen";
        EXPECT_TRUE(s.list.contains(s.band)) << s.what << ": inside the list window";
    }
    ASSERT_GT(rowsShown, 10);
    EXPECT_EQ(chosen, (std::vector<std::string>{Nr(kRecords), Nr(kRecords - rowsShown), Nr(280)}))
        << "Page Up moves by the " << rowsShown << " rows shown";
}

// Alt+S sorts by name; the columns keep widths a caption and its values fit.
TEST_F(DataVLScreenChild, ColumnsStayReadableAfterTheSortKey)
{
    std::vector<int> before, after;
    const int32_t result = Run([&] {
        before = Dividers(ControlOfModal(dialogs::kVLIdHeader));
        kvtest::Key(int(Qt::ALT) | Qt::Key_S, "s");
        QApplication::processEvents();
        after = Dividers(ControlOfModal(dialogs::kVLIdHeader));
        kvtest::Key(Qt::Key_Home);
        kvtest::Key(Qt::Key_Return);
    });
    EXPECT_EQ(result, dialogs::kVLChosen);
    EXPECT_EQ(Text(kunde_, 1), "Name700") << "the first record by name";
    ASSERT_GE(before.size(), 3u);
    ASSERT_GE(after.size(), 3u);
    auto widths = [](const std::vector<int>& dividers) {
        std::vector<int> w;
        int left = 4;
        for (int x : dividers) {
            w.push_back(x + 1 - left);
            left = x + 1;
        }
        return w;
    };
    for (int w : widths(before))
        EXPECT_GE(w, 40) << "before Alt+S";
    for (int w : widths(after))
        EXPECT_GE(w, 40) << "after Alt+S";
}

// Runs the tests above in a child whose offscreen screen is 1280 x 1024.
TEST(DataVLScreen, OnAScreenOf1280x1024)
{
    kvtest::TempDir dir;
    const std::string config = dir.str() + "/screen.json";
    {
        std::ofstream out(config);
        out << R"({"screens": [{"name": "kv", "x": 0, "y": 0, "width": 1280, "height": 1024,)"
            << R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    }
    const std::string platform = "offscreen:configfile=" + config;
    kvtest::ScopedEnv qpa("QT_QPA_PLATFORM", platform.c_str());
    kvtest::ScopedEnv child(kScreenChild, "1");
    const std::string log = dir.str() + "/child.log";
    const pid_t pid = kvtest::SpawnLogged({"/proc/self/exe", "--gtest_filter=DataVLScreenChild.*"}, "", log);
    ASSERT_GT(pid, 0);
    // A bound against a hung child only; the suite waits on nothing else.
    const int code = kvtest::WaitForExit(pid, std::chrono::minutes(10));
    const std::string output = kvtest::ReadFile(log);
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

}  // namespace
