// Damaged files through the re-entrant core and the engine: every failure and every warning comes back
// to the caller, and nothing reaches stderr (only the C interface prints, as it is described to).
#include <gtest/gtest.h>

#include "arcvane/engine.hpp"
#include "fingerprint_generator.h"
#include "test_support.h"

#include "../status_assert.h"

namespace fs = std::filesystem;
using namespace arcvane;

namespace {

std::vector<uint8_t> encoded(const char *id)
{
    Image print;
    print.width = 64;
    print.height = 48;
    print.channels = 1;
    print.pixels = arcvane::tools::generate_fingerprint(64, 48, 3);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(Succeeded(encode_image(print, *format_by_id(id), {}, bytes))) << id;
    return bytes;
}

TEST(Quiet, DamagedFilesOfEveryFormatSayNothingOnStderr)
{
    testsupport::TempDir dir;
    for (const Format &format : formats()) {
        if (!format.writable())
            continue;
        const std::vector<uint8_t> whole = encoded(std::string(format.id).c_str());
        // Cut short, cut to its header, and its body overwritten.
        std::vector<uint8_t> scrambled = whole;
        for (size_t i = scrambled.size() / 3; i < scrambled.size(); i += 7)
            scrambled[i] ^= 0x5A;
        const std::vector<std::vector<uint8_t>> damaged = {
            {whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)},
            {whole.begin(), whole.begin() + std::ptrdiff_t(std::min<size_t>(whole.size(), 20))},
            scrambled,
        };
        for (size_t k = 0; k < damaged.size(); ++k) {
            SCOPED_TRACE(std::string(format.id) + " damage " + std::to_string(k));
            const fs::path path = dir.path() / ("damaged" + std::to_string(k) + "." +
                                                std::string(format.written_extension()));
            testsupport::write_bytes(path, damaged[k]);
            if (format.type8_kind >= 0) {
                const std::string side = engine::side_file_text(format.type8_kind, 64, 48);
                testsupport::write_bytes(engine::side_file_path(path), {side.begin(), side.end()});
            }
            testing::internal::CaptureStderr();
            Image image;
            const Status read = engine::read_image(path, image);
            const std::string printed = testing::internal::GetCapturedStderr();
            EXPECT_EQ(printed, "");
            EXPECT_TRUE(read || !read.message.empty());
        }
    }
}

} // namespace
