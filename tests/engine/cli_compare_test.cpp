// arcvane-cli compare and the library's figures behind it, checked against figures this test works out
// itself from the pixels of PGM files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "arcvane/engine.hpp"
#include "cli_support.h"
#include "fingerprint_generator.h"
#include "test_support.h"

#include "../status_assert.h"

namespace fs = std::filesystem;
using namespace arcvane;
using namespace clisupport;

namespace {

Image print_image(int width, int height, std::optional<int> ppi = 500)
{
    Image image;
    image.width = width;
    image.height = height;
    image.channels = 1;
    image.pixels = arcvane::tools::generate_fingerprint(width, height, 7);
    image.ppi = ppi;
    return image;
}

std::vector<uint8_t> pgm_pixels(const fs::path &path)
{
    Image image;
    EXPECT_TRUE(Succeeded(engine::read_image(path, image))) << path;
    EXPECT_EQ(image.channels, 1) << path;
    return image.pixels;
}

std::string line_of(const std::string &out, const std::string &name)
{
    const size_t at = out.find("\n" + name + ": ");
    if (at == std::string::npos)
        return {};
    const size_t start = at + name.size() + 3;
    return out.substr(start, out.find('\n', start) - start);
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

// A print against its WSQ round trip: every figure as this test works it out from the pixels of the two
// PGM files.
TEST(CliCompare, FiguresOfAWsqRoundTripAndTheDifferencePicture)
{
    testsupport::TempDir dir;
    // PNG keeps the resolution; the PGM beside it gives this test the same pixels to read.
    for (const char *name : {"print.png", "print.pgm"})
        ASSERT_TRUE(Succeeded(engine::write_image(dir.path() / name, print_image(96, 80), {})));
    ASSERT_EQ(cli(dir, {"convert", "--to", "wsq", "-o", (dir.path() / "wsq").string(), (dir.path() / "print.png").string()}).status, 0);
    ASSERT_EQ(cli(dir, {"convert", "--to", "pgm", "-o", (dir.path() / "back").string(), (dir.path() / "wsq/print.wsq").string()}).status, 0);
    const std::vector<uint8_t> a = pgm_pixels(dir.path() / "print.pgm"), b = pgm_pixels(dir.path() / "back/print.pgm");
    ASSERT_EQ(a.size(), b.size());
    size_t equal = 0;
    int largest = 0;
    double sum = 0, squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = int(a[i]) - int(b[i]);
        equal += d == 0;
        largest = std::max(largest, std::abs(d));
        sum += std::abs(d);
        squares += double(d) * d;
    }
    ASSERT_GT(largest, 0) << "WSQ at 0.75 bits a pixel loses something";
    const double psnr = 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);

    const fs::path diff = dir.path() / "diff.png";
    const CliRun run = cli(dir, {"compare", "--diff", diff.string(), (dir.path() / "print.png").string(),
                                 (dir.path() / "wsq/print.wsq").string()});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::string out = "\n" + run.out;
    EXPECT_EQ(line_of(out, "size"), "equal");
    EXPECT_EQ(line_of(out, "ppi"), "equal (500)");
    EXPECT_NE(line_of(out, "B").find("96 x 80, 8 bits, 500 ppi, lossy"), std::string::npos) << run.out;
    EXPECT_EQ(line_of(out, "equal pixels"), std::to_string(equal) + " of " + std::to_string(a.size()) + " (" +
                                                fixed(100.0 * double(equal) / double(a.size()), 3) + " %)");
    EXPECT_EQ(line_of(out, "largest difference"), std::to_string(largest));
    EXPECT_EQ(line_of(out, "mean difference"), fixed(sum / double(a.size()), 4));
    EXPECT_EQ(line_of(out, "PSNR"), fixed(psnr, 2) + " dB");

    // The difference picture: |A - B| times the printed gain, gray, with the shared resolution.
    const int gain = std::max(1, 255 / largest);
    EXPECT_EQ(line_of(out, "difference picture"), diff.string() + " (differences x " + std::to_string(gain) + ")");
    Image picture;
    ASSERT_TRUE(Succeeded(engine::read_image(diff, picture)));
    ASSERT_EQ(picture.channels, 1);
    ASSERT_EQ(picture.pixels.size(), a.size());
    EXPECT_EQ(picture.ppi, std::optional<int>(500));
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(picture.pixels[i], std::min(255, std::abs(int(a[i]) - int(b[i])) * gain)) << i;

    // An existing difference picture is kept unless --overwrite; an input is never replaced.
    const auto before = testsupport::read_bytes(dir.path() / "print.pgm");
    for (const std::string &target : {diff.string(), (dir.path() / "print.pgm").string()}) {
        const CliRun refused = cli(dir, {"compare", "--diff", target, (dir.path() / "print.pgm").string(),
                                         (dir.path() / "back/print.pgm").string()});
        EXPECT_EQ(refused.status, 2) << target;
    }
    EXPECT_EQ(testsupport::read_bytes(dir.path() / "print.pgm"), before);
    EXPECT_EQ(cli(dir, {"compare", "--overwrite", "--diff", diff.string(), (dir.path() / "print.pgm").string(),
                        (dir.path() / "back/print.pgm").string()}).status, 1);
}

// Equal pixels, other sizes, unknown resolutions, gray against colour, damage and usage, by exit status.
TEST(CliCompare, ExitStatusAndLinesForEachCase)
{
    testsupport::TempDir dir;
    const auto write = [&](const std::string &name, const Image &image) {
        EXPECT_TRUE(Succeeded(engine::write_image(dir.path() / name, image, {})));
        return (dir.path() / name).string();
    };
    const std::string print = write("print.png", print_image(40, 48));
    const std::string same = write("same.png", print_image(40, 48));
    const std::string unknown = write("unknown.pgm", print_image(40, 48, std::nullopt));
    const std::string other = write("other.png", print_image(48, 40));
    const std::string colour = write("colour.ppm", to_rgb(print_image(40, 48)));
    // A WSQ file cut before its last block: decoded with a warning.
    const std::string cut = write("cut.wsq", print_image(40, 48));
    std::vector<uint8_t> bytes = testsupport::read_bytes(cut);
    const uint8_t start_of_block[] = {0xFF, 0xA3};
    bytes.erase(std::find_end(bytes.begin(), bytes.end(), std::begin(start_of_block), std::end(start_of_block)), bytes.end());
    testsupport::write_bytes(cut, bytes);

    const struct {
        std::vector<std::string> args;
        int status;
        std::string name, line; // a line of the output, or of stderr when `name` is empty
    } cases[] = {
        {{print, same}, 0, "PSNR", "infinite (equal pixels)"},
        {{print, same}, 0, "equal pixels", "1920 of 1920 (100.000 %)"},
        {{print, same}, 0, "ppi", "equal (500)"},
        {{print, unknown}, 0, "ppi", "unknown for B"},
        {{colour, print}, 0, "largest difference", "0"},
        {{print, other}, 1, "size", "differs (40 x 48 against 48 x 40); pixels not compared"},
        {{"--diff", (dir.path() / "d.png").string(), print, other}, 1, "", "no difference picture: the sizes differ"},
        {{print, cut}, 3, "", "cut.wsq: damaged: "},
        {{print}, 2, "", "compare needs two files"},
        {{print, same, "--frobnicate"}, 2, "", "unknown option '--frobnicate'"},
        {{print, (dir.path() / "missing.png").string()}, 2, "", "missing.png: "},
        {{"--", print, same}, 0, "size", "equal"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"compare"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = cli(dir, args);
        const std::string shown = run.out + "---\n" + run.err;
        EXPECT_EQ(run.status, c.status) << shown;
        if (c.name.empty())
            EXPECT_NE(run.err.find(c.line), std::string::npos) << shown;
        else
            EXPECT_EQ(line_of("\n" + run.out, c.name), c.line) << shown;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "d.png"));
}
