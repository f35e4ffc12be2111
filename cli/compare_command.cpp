// arcvane-cli compare A B [--diff OUT.png] [--overwrite]: how far two pictures lie apart.
//
// Prints, one "name: value" line each: the two files (size, depth, ppi, lossy or damaged), whether the
// sizes and resolutions agree, and for pictures of one size the share of equal pixels, the largest and
// the mean absolute difference of one sample and the PSNR. --diff writes |A - B|, amplified so that the
// largest difference shows white, as a PNG (through a temporary file; an existing file is kept unless
// --overwrite). Exit status: 0 same size and every pixel equal, 1 the pictures differ (size or pixels),
// 2 usage error, an input not read or the difference picture not written, 3 compared, but an input was
// read despite damage (said on stderr).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "arcvane/engine.hpp"
#include "cli_commands.h"

namespace fs = std::filesystem;

namespace arcvane::cli {

namespace {

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string ppi_text(const std::optional<int> &ppi) { return ppi ? std::to_string(*ppi) + " ppi" : "ppi unknown"; }

void describe(const char *label, const std::string &path, const Image &image)
{
    std::cout << label << ": " << printable(path) << ": " << image.width << " x " << image.height << ", "
              << 8 * image.channels << " bits, " << ppi_text(image.ppi) << (image.lossy ? ", lossy" : "")
              << (image.damaged() ? ", damaged" : "") << "\n";
}

std::string resolution_line(const Image &a, const Image &b)
{
    if (a.ppi && b.ppi)
        return *a.ppi == *b.ppi ? "equal (" + std::to_string(*a.ppi) + ")"
                                : "differ (" + std::to_string(*a.ppi) + " against " + std::to_string(*b.ppi) + ")";
    if (!a.ppi && !b.ppi)
        return "unknown for both";
    return std::string("unknown for ") + (a.ppi ? "B" : "A");
}

bool same_file(const std::string &a, const std::string &b)
{
    std::error_code error;
    return fs::equivalent(a, b, error);
}

} // namespace

int run_compare(const std::vector<std::string> &args)
{
    std::vector<std::string> files;
    std::string diff_path;
    bool overwrite = false, options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (!options_done && args[i] == "--") {
            options_done = true;
        } else if (!options_done && args[i] == "--diff") {
            if (i + 1 == args.size())
                return usage("--diff needs a file name");
            diff_path = args[++i];
        } else if (!options_done && args[i] == "--overwrite") {
            overwrite = true;
        } else if (!options_done && args[i].size() > 1 && args[i][0] == '-') {
            return usage("unknown option '" + printable(args[i]) + "' for compare");
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2)
        return usage("compare needs two files");

    Image images[2];
    for (int k = 0; k < 2; ++k) {
        if (Status read = engine::read_image(files[size_t(k)], images[k]); !read) {
            std::cerr << "arcvane-cli: " << printable(files[size_t(k)]) << ": " << printable(read.message) << "\n";
            return 2;
        }
    }
    const Image &a = images[0], &b = images[1];
    bool damaged = false;
    for (int k = 0; k < 2; ++k) {
        if (images[k].damaged()) {
            damaged = true;
            std::cerr << "arcvane-cli: " << printable(files[size_t(k)]) << ": "
                      << printable(engine::warnings_text(images[k].warnings)) << "\n";
        }
    }
    describe("A", files[0], a);
    describe("B", files[1], b);
    std::cout << "ppi: " << resolution_line(a, b) << "\n";

    const ImageDifference d = compare_images(a, b);
    if (!d.comparable) {
        std::cout << "size: differs (" << a.width << " x " << a.height << " against " << b.width << " x " << b.height
                  << "); pixels not compared\n";
        if (!diff_path.empty())
            std::cerr << "arcvane-cli: no difference picture: the sizes differ\n";
        return damaged ? 3 : 1;
    }
    std::cout << "size: equal\n"
              << "equal pixels: " << d.equal_pixels << " of " << d.pixels << " ("
              << fixed(100.0 * double(d.equal_pixels) / double(d.pixels), 3) << " %)\n"
              << "largest difference: " << d.max_difference << "\n"
              << "mean difference: " << fixed(d.mean_difference, 4) << "\n"
              << "PSNR: " << (std::isinf(d.psnr()) ? std::string("infinite (equal pixels)") : fixed(d.psnr(), 2) + " dB")
              << "\n";

    if (!diff_path.empty()) {
        std::error_code error;
        if (same_file(diff_path, files[0]) || same_file(diff_path, files[1])) {
            std::cerr << "arcvane-cli: " << printable(diff_path) << ": the difference picture would replace an input\n";
            return 2;
        }
        const auto exists = [&] {
            std::cerr << "arcvane-cli: " << printable(diff_path) << ": exists; --overwrite replaces it\n";
            return 2;
        };
        if (fs::symlink_status(diff_path, error).type() != fs::file_type::not_found && !overwrite)
            return exists();
        const int gain = difference_gain(d);
        const Image picture = difference_image(a, b, gain);
        const auto mode = write_mode(overwrite);
        if (Status written = engine::write_image_as(diff_path, picture, *format_by_id("png"), {}, mode); !written) {
            if (engine::refused_as_existing(written))
                return exists();
            std::cerr << "arcvane-cli: " << printable(diff_path) << ": " << printable(written.message) << "\n";
            return 2;
        }
        std::cout << "difference picture: " << printable(diff_path) << " (differences x " << gain << ")\n";
    }
    if (damaged)
        return 3;
    return d.equal_pixels == d.pixels ? 0 : 1;
}

} // namespace arcvane::cli
