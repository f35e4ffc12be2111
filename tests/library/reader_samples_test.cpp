// The sample files of the raster readers (written by ImageMagick and netpbm, or built by hand for
// the Animator formats) all open through the read entry; they also seed the readers' fuzz targets.
#include <gtest/gtest.h>

#include <filesystem>

#include "reader_test_support.h"

TEST(ReaderSamples, EverySampleOpensThroughTheReadEntry)
{
    const std::filesystem::path folder = std::filesystem::path(ARCVANE_FIXTURE_DIR) / "readers";
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << folder << " is missing";
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const readertest::Rgb rgb = readertest::read_through_entry(entry.path().string());
        EXPECT_GT(rgb.width, 0) << entry.path();
        EXPECT_GT(rgb.height, 0) << entry.path();
        ++count;
    }
    EXPECT_GE(count, 15);
}
