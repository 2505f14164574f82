// The fuzz drivers of the image readers over their inputs and a fixed sequence of
// mutations. KV_IMAGE_FUZZ_RUNS sets the number of mutations per driver for longer
// runs by hand; KV_IMAGE_FUZZ_INPUTS=dir writes the starting inputs for a libFuzzer run.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "image_fuzz.h"
#include "support/campaign_size.h"

namespace {

uint64_t Runs(uint32_t inTests) { return kvtest::CampaignCount("KV_IMAGE_FUZZ_RUNS", inTests); }

TEST(ImageFuzz, Bmp) { image_fuzz::RunMutations(kImageTypeBMP, 20240611, Runs(1500)); }
TEST(ImageFuzz, Icon) { image_fuzz::RunMutations(kImageTypeIcon, 20240612, Runs(1500)); }
TEST(ImageFuzz, Gif) { image_fuzz::RunMutations(kImageTypeGIF, 20240613, Runs(1000)); }
TEST(ImageFuzz, Png) { image_fuzz::RunMutations(kImageTypePNG, 20240614, Runs(800)); }
TEST(ImageFuzz, Jpeg) { image_fuzz::RunMutations(kImageTypeJPEG, 20240615, Runs(500)); }
TEST(ImageFuzz, Tiff) { image_fuzz::RunMutations(kImageTypeTIFF, 20240616, Runs(800)); }

TEST(ImageFuzz, WriteStartInputs)
{
    const char* dir = std::getenv("KV_IMAGE_FUZZ_INPUTS");
    if (dir == nullptr)
        GTEST_SKIP() << "KV_IMAGE_FUZZ_INPUTS names the folder for the starting inputs of a libFuzzer run";
    for (int type = kImageTypeBMP; type <= kImageTypeTIFF; ++type) {
        const std::filesystem::path folder = std::filesystem::path(dir) / std::to_string(type);
        std::filesystem::create_directories(folder);
        int i = 0;
        for (const auto& input : image_fuzz::StartInputs(type)) {
            std::ofstream f(folder / ("input" + std::to_string(i++)), std::ios::binary);
            f.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
            ASSERT_TRUE(f.good());
        }
    }
}

}  // namespace
