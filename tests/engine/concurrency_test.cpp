// Several threads decoding and encoding different images at once give exactly what one thread gives.
// Run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "arcvane/engine.hpp"
#include "fingerprint_generator.h"

#include "../status_assert.h"

using namespace arcvane;

namespace {

struct Work {
    const char *format;
    int size;
};

std::vector<uint8_t> round_trip(const Work &work, Image &decoded)
{
    Image image;
    image.width = work.size;
    image.height = work.size + 8;
    image.channels = 1;
    image.pixels = arcvane::tools::generate_fingerprint(image.width, image.height, uint64_t(work.size));
    image.ppi = 500;
    std::vector<uint8_t> bytes;
    const Format &format = *format_by_id(work.format);
    EXPECT_TRUE(Succeeded(encode_image(image, format, {}, bytes))) << work.format;
    const DecodeOptions size{image.width, image.height, format.type8_kind}; // Type-8 data carries none
    EXPECT_TRUE(Succeeded(decode_image(bytes, format, size, decoded))) << work.format;
    return bytes;
}

TEST(Concurrency, ThreadsCodeLikeOneThread)
{
    const std::vector<Work> works = {{"wsq", 96}, {"jp2", 64}, {"png", 80}, {"tif", 72}, {"jpg", 88},
                                     {"tga", 56}, {"rgb", 40}, {"pgm", 48}, {"type8-g4", 64}, {"wsq", 128}};
    std::vector<std::vector<uint8_t>> expected(works.size());
    std::vector<Image> expected_images(works.size());
    for (size_t i = 0; i < works.size(); ++i)
        expected[i] = round_trip(works[i], expected_images[i]);

    constexpr int kThreads = 4, kRounds = 3;
    std::vector<std::vector<std::vector<uint8_t>>> got(kThreads, std::vector<std::vector<uint8_t>>(works.size()));
    std::vector<std::vector<Image>> got_images(kThreads, std::vector<Image>(works.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (size_t k = 0; k < works.size(); ++k) {
                    const size_t i = (k + size_t(t) * 3) % works.size(); // threads start at different works
                    got[size_t(t)][i] = round_trip(works[i], got_images[size_t(t)][i]);
                }
        });
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (size_t i = 0; i < works.size(); ++i) {
            EXPECT_EQ(got[size_t(t)][i], expected[i]) << works[i].format << " on thread " << t;
            EXPECT_EQ(got_images[size_t(t)][i].pixels, expected_images[i].pixels) << works[i].format;
        }
}

// Writers racing for one name without replacing: exactly one wins, the file holds its bytes whole,
// the others are refused as existing, and no temporary is left.
TEST(Concurrency, NoReplaceWritersToOneNameHaveOneWinner)
{
    namespace fs = std::filesystem;
    std::string folder_template = (fs::temp_directory_path() / "arcvane-race-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder_template.data()), nullptr);
    const fs::path folder = folder_template;
    constexpr int kWriters = 6, kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path name = folder / ("out-" + std::to_string(round) + ".dat");
        std::atomic<int> ready{0};
        std::vector<Status> results(kWriters);
        std::vector<std::thread> threads;
        for (int w = 0; w < kWriters; ++w)
            threads.emplace_back([&, w] {
                const std::vector<uint8_t> bytes(4096 + size_t(w), uint8_t(w));
                ++ready;
                while (ready.load() < kWriters) // all start together
                    std::this_thread::yield();
                results[size_t(w)] = engine::write_file_atomically(name, bytes, engine::WriteMode::no_replace);
            });
        for (std::thread &thread : threads)
            thread.join();
        int winner = -1, winners = 0;
        for (int w = 0; w < kWriters; ++w) {
            if (results[size_t(w)]) {
                winner = w;
                ++winners;
            } else {
                EXPECT_TRUE(engine::refused_as_existing(results[size_t(w)])) << results[size_t(w)].message;
            }
        }
        ASSERT_EQ(winners, 1) << "round " << round;
        std::vector<uint8_t> written;
        ASSERT_TRUE(Succeeded(engine::read_file(name, written)));
        EXPECT_EQ(written, std::vector<uint8_t>(4096 + size_t(winner), uint8_t(winner)));
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, size_t(kRounds)); // no temporary left beside the outputs
    fs::remove_all(folder);
}

} // namespace
