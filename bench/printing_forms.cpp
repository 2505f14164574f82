// A 100-page job of the print server with the same picture on every page (a
// form page whose picture element names a JPEG file of 1200 x 800 pixels),
// printed to PDF, beside the toolkit decoding the same file once and drawing
// it on 100 pages of its PDF writer. Both sides include reading the file.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_printing_forms
//     --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//   (one command line)
//
// Pair to compare: ServerFormPictures with QtPictures.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "images/muimage.h"
#include "printing/druck/druck.h"
#include "printing/server/formdruck.h"

namespace {

constexpr int kPages = 100;

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "bench_printing_forms";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static QGuiApplication app(argc, argv);
    }
}

std::string Path(const char* name, const char* ext)
{
    return "/tmp/kv_bench_forms_" + std::to_string(getpid()) + "_" + name + ext;
}

// A photo-like picture (smooth gradients and some detail) as a JPEG file.
const std::string& PictureFile()
{
    static const std::string path = [] {
        const std::string p = Path("bild", ".jpg");
        CMUImage image(1200, 800, 24);
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 1200; ++x)
                image.SetPixelColorRef(x, y,
                                       images::MakeColorRef(static_cast<uint8_t>(x / 5), static_cast<uint8_t>(y / 4),
                                                            static_cast<uint8_t>((x * y) >> 9)));
        image.WriteToPath(p, kImageTypeJPEG);
        return p;
    }();
    return path;
}

std::vector<uint8_t> FormWithPicture()
{
    std::vector<uint8_t> f(64, 0);
    f[14] = 1;
    f[36] = 64;
    auto put = [&](const std::vector<uint8_t>& b) { f.insert(f.end(), b.begin(), b.end()); };
    const std::string& file = PictureFile();
    const uint16_t length = static_cast<uint16_t>(20 + file.size() + 1);
    // Picture at (200, 300), 1200 wide, plain, rotation 0.
    put({0, 200, 0, 44, 1, 4, 0, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
    put({0, 0, 0xB0, 0x04, 0, 0, 0, 0, 0, 0, 0});
    f.insert(f.end(), file.begin(), file.end());
    f.push_back(0);
    return f;
}

class FormServer : public MU_CDruckServer {
public:
    void BuildDocument(uint16_t) override
    {
        const std::vector<uint8_t> bytes = FormWithPicture();
        for (int i = 0; i < kPages; ++i) {
            PageRec* page = NewPage(nullptr);
            page->kind = 1012;
            auto* form = new MU_FormularDatenForm;
            form->Assign(bytes);
            page->data = form;
        }
    }
};

void ServerFormPictures(benchmark::State& state)
{
    EnsureApplication();
    const std::string path = Path("server", ".pdf");
    PictureFile();
    for (auto _ : state) {
        FormServer server;
        CDruck druck;
        druck.SetPrintJob(&server);
        server.job_ = 1;
        auto device = ui::OpenPdfDevice(path, ui::PageSetup());
        CPrintInfo info;
        druck.OnBeginPrinting(*device, info);
        druck.RunPageLoop(nullptr, *device, info, nullptr);
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::remove(path.c_str());
}

void QtPictures(benchmark::State& state)
{
    EnsureApplication();
    const std::string path = Path("qt", ".pdf");
    const QString file = QString::fromStdString(PictureFile());
    for (auto _ : state) {
        const QImage image(file);
        QPdfWriter writer(QString::fromStdString(path));
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QPainter painter(&writer);
        // 1200 x 800 units of 0.1 mm at 300 dpi, 300 units below the top.
        const QRectF target(200 * 300 / 254.0, 300 * 300 / 254.0, 1200 * 300 / 254.0, 800 * 300 / 254.0);
        for (int page = 0; page < kPages; ++page) {
            if (page)
                writer.newPage();
            painter.drawImage(target, image);
        }
        painter.end();
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::remove(path.c_str());
}

}  // namespace

BENCHMARK(ServerFormPictures)->Unit(benchmark::kMillisecond);
BENCHMARK(QtPictures)->Unit(benchmark::kMillisecond);
