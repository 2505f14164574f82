// The image classes against Qt's QImage reader and writer on the same files
// (and on the same bytes in memory):
// decoding and encoding a 2000 x 2000 picture in each format (icons: 255 x 255, the
// largest an icon file holds), and turning a 2000 x 2000 picture by 90 degrees
// against QImage::transformed. Each pair runs side by side; run with
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// and compare the medians of a pair (ours / Qt).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTransform>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include <unistd.h>

#include "images/muimage.h"

using images::ImageMemoryStream;

namespace {

constexpr int kSide = 2000;
constexpr int kIconSide = 255;

// One row of the comparison: our type code, the format name that Qt's reader and writer take, the
// file extension, and the bit depth and side length of the test picture.
struct Format {
    int32_t type;
    const char* qtName;
    const char* extension;
    uint16_t bits;
    int side;
};

// GIF files hold palette pictures; the others are taken in true colour.
const Format kFormats[] = {
    {kImageTypeBMP, "BMP", "bmp", 24, kSide},   {kImageTypeGIF, "GIF", "gif", 8, kSide},
    {kImageTypeJPEG, "JPEG", "jpg", 24, kSide}, {kImageTypePNG, "PNG", "png", 24, kSide},
    {kImageTypeTIFF, "TIFF", "tif", 24, kSide}, {kImageTypeIcon, "ICO", "ico", 8, kIconSide},
};

// A folder of this run's files, removed at the end.
struct BenchFolder {
    // The folder name carries the process id, so two runs at the same time write to folders of
    // their own.
    BenchFolder() : path(std::filesystem::temp_directory_path() / ("kv_bench_images_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~BenchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

const std::filesystem::path& Folder()
{
    // The folder is made on the first call. When the program exits, the static's destructor
    // removes it with every picture written into it.
    static const BenchFolder folder;
    return folder.path;
}

// A picture of smooth shades with some noise, as photographs and scans are.
std::unique_ptr<CMUImage> Picture(int side, uint16_t bits)
{
    auto image = std::make_unique<CMUImage>(side, side, bits);
    // The generator has a constant seed, so every call yields the same pixels for the same side
    // and depth.
    std::mt19937 rng(7);
    if (bits <= 8) {
        uint8_t* pal = image->GetPalette();
        // Sets the first three of the four bytes in each of the 256 palette entries and leaves the
        // fourth as the constructor left it.
        for (int i = 0; i < 256; ++i) {
            pal[4 * i] = uint8_t(i);
            pal[4 * i + 1] = uint8_t(255 - i);
            pal[4 * i + 2] = uint8_t(i * 7);
        }
    }
    for (int y = 0; y < side; ++y) {
        // Rows are stepped by GetRowWidth rather than by side times bytes per pixel, so any bytes
        // at the end of a row are passed over.
        uint8_t* row = image->GetBits() + size_t(y) * image->GetRowWidth();
        for (int x = 0; x < side; ++x) {
            const int noise = int(rng() % 9);
            if (bits <= 8) {
                // The index rises every 8 columns and every 16 rows, plus noise/4 (0 to 2), and
                // wraps at 256. For example, x = 100, y = 40 and noise 8 give 12 + 2 + 2 = 16.
                row[x] = uint8_t((x / 8 + y / 16 + noise / 4) & 0xFF);
            } else {
                // The channels ramp across x, down y and along the diagonal, each plus noise of 0
                // to 8, and uint8_t wraps. For example, at x = 1999 the ramp is 254, and noise 8
                // turns it into 262 mod 256 = 6.
                row[3 * x] = uint8_t(x * 255 / side + noise);
                row[3 * x + 1] = uint8_t(y * 255 / side + noise);
                row[3 * x + 2] = uint8_t((x + y) * 127 / side + noise);
            }
        }
    }
    return image;
}

// The file of a format, written once by our writer; both readers decode it.
std::string FileOf(const Format& f)
{
    const std::string path = (Folder() / (std::string("picture.") + f.extension)).string();
    // The file is written once per run and reused. Both readers decode the bytes our writer
    // produced, and later calls only return the path.
    if (!std::filesystem::exists(path)) {
        auto image = Picture(f.side, f.bits);
        if (!image->WriteToPath(path, f.type))
            std::abort();
    }
    return path;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The same picture as a QImage for Qt's writer.
QImage QtPicture(const Format& f)
{
    QImage image;
    // Qt loads the file our writer made, so Qt's encoder starts from the same pixels. If the load
    // fails, the image stays null.
    image.load(QString::fromStdString(FileOf(f)), f.qtName);
    return image;
}

void BM_DecodeOurs(benchmark::State& state, Format f)
{
    const std::string path = FileOf(f);
    for (auto _ : state) {
        // The image is built and released within each round, so the timing includes allocating and
        // freeing its pixels.
        CMUImage image(path, f.type);
        // The benchmark loop stops at its next check after SkipWithError, so the current round
        // still runs to its end.
        if (!image.IsValid())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(image.GetBits());
    }
}

void BM_DecodeQt(benchmark::State& state, Format f)
{
    const QString path = QString::fromStdString(FileOf(f));
    for (auto _ : state) {
        QImage image(path, f.qtName);
        if (image.isNull())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_EncodeOurs(benchmark::State& state, Format f)
{
    auto image = Picture(f.side, f.bits);
    // Every round overwrites the same output file.
    const std::string path = (Folder() / (std::string("ours_out.") + f.extension)).string();
    for (auto _ : state)
        if (!image->WriteToPath(path, f.type))
            state.SkipWithError("write failed");
}

void BM_EncodeQt(benchmark::State& state, Format f)
{
    const QImage image = QtPicture(f);
    const QString path = QString::fromStdString((Folder() / (std::string("qt_out.") + f.extension)).string());
    // Checked against Qt's list of writers, which reports names in lower case. A format that Qt
    // cannot write is reported as skipped rather than timed.
    if (!QImageWriter::supportedImageFormats().contains(QByteArray(f.qtName).toLower())) {
        state.SkipWithError("Qt has no writer for this format");
        return;
    }
    for (auto _ : state)
        if (!image.save(path, f.qtName, f.type == kImageTypeJPEG ? 75 : -1))
            state.SkipWithError("write failed");
}

// The coders alone: the same bytes from memory and into memory, without the
// file system (our file writes also flush to the disk; Qt's do not).
void BM_DecodeMemoryOurs(benchmark::State& state, Format f)
{
    const std::string bytes = ReadAll(FileOf(f));
    for (auto _ : state) {
        // A fresh stream over the same bytes in each round, so every read starts at the beginning.
        ImageMemoryStream in(bytes);
        CMUImage image;
        if (!image.ReadByType(in, f.type))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(image.GetBits());
    }
}

void BM_DecodeMemoryQt(benchmark::State& state, Format f)
{
    const std::string bytes = ReadAll(FileOf(f));
    // The bytes are copied into a QByteArray once, outside the timed loop.
    const QByteArray data(bytes.data(), qsizetype(bytes.size()));
    for (auto _ : state) {
        QImage image;
        if (!image.loadFromData(data, f.qtName))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_EncodeMemoryOurs(benchmark::State& state, Format f)
{
    auto image = Picture(f.side, f.bits);
    for (auto _ : state) {
        // A new output stream in each round, so the encoded bytes do not pile up from round to
        // round.
        ImageMemoryStream out;
        if (!image->WriteByType(out, f.type))
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(out.Bytes().data());
    }
}

void BM_EncodeMemoryQt(benchmark::State& state, Format f)
{
    const QImage image = QtPicture(f);
    if (!QImageWriter::supportedImageFormats().contains(QByteArray(f.qtName).toLower())) {
        state.SkipWithError("Qt has no writer for this format");
        return;
    }
    for (auto _ : state) {
        QByteArray data;
        // The buffer writes into data, which is new in each round.
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, f.qtName, f.type == kImageTypeJPEG ? 75 : -1))
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(data.data());
    }
}

void BM_Rotate90Ours(benchmark::State& state)
{
    // The picture is square, so each 90-degree turn keeps its size, and every round turns the
    // result of the round before.
    auto image = Picture(kSide, uint16_t(state.range(0)));
    for (auto _ : state)
        image->Rotate(90);
}

void BM_Rotate90Qt(benchmark::State& state)
{
    // Qt's side uses a plain filled image rather than the noisy picture. At 8 bits it gets an
    // indexed format with a 256-entry colour table.
    QImage image(kSide, kSide, state.range(0) == 24 ? QImage::Format_RGB888 : QImage::Format_Indexed8);
    if (state.range(0) != 24)
        image.setColorCount(256);
    image.fill(0);
    for (auto _ : state) {
        // transformed returns a new image, which is assigned back, so each round turns the
        // previous result.
        image = image.transformed(QTransform().rotate(90));
        benchmark::DoNotOptimize(image.constBits());
    }
}

void RegisterAll()
{
    // Eight benchmarks per format, for six formats, with names of the form Kind/Format/side so the
    // two sides of a pair sit together. The two rotation benchmarks follow, making 50
    // registrations.
    for (const Format& f : kFormats) {
        benchmark::RegisterBenchmark((std::string("Decode/") + f.qtName + "/ours").c_str(), BM_DecodeOurs, f)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Decode/") + f.qtName + "/Qt").c_str(), BM_DecodeQt, f)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Encode/") + f.qtName + "/ours").c_str(), BM_EncodeOurs, f)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Encode/") + f.qtName + "/Qt").c_str(), BM_EncodeQt, f)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("DecodeMemory/") + f.qtName + "/ours").c_str(), BM_DecodeMemoryOurs,
                                     f)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("DecodeMemory/") + f.qtName + "/Qt").c_str(), BM_DecodeMemoryQt, f)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("EncodeMemory/") + f.qtName + "/ours").c_str(), BM_EncodeMemoryOurs,
                                     f)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("EncodeMemory/") + f.qtName + "/Qt").c_str(), BM_EncodeMemoryQt, f)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("Rotate90/ours", BM_Rotate90Ours)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Rotate90/Qt", BM_Rotate90Qt)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);
}

// Registration runs during static initialisation, before the benchmark main reads its flags and
// runs the list.
const bool g_registered = (RegisterAll(), true);

}  // namespace
