// arcvane_fpgen: writes a synthetic fingerprint as WSQ (with the library's encoder) or as PGM.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arcvane/imaging.h"
#include "fingerprint_generator.h"

namespace {

// Reads the options, generates the picture in memory and writes it to the single output path,
// whose ending picks the format. A path ending in .pgm gets a text header and the raw gray bytes;
// any other goes through the WSQ encoder. The exit status is 0 on success, 1 when encoding or
// writing fails and 2 for a bad command line.
int usage()
{
    std::fprintf(stderr,
                 "usage: arcvane_fpgen [--width N] [--height N] [--seed N] [--bitrate R] [--ppi N] OUTPUT.wsq|OUTPUT.pgm\n"
                 "  defaults: 512 x 640, seed 1, bit rate 0.75, 500 ppi\n");
    return 2;
}

// The size check comes first so that the subtraction cannot wrap. Case matters: "A.PGM" does not
// match ".pgm".
bool ends_with(const std::string &s, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    int width = 512, height = 640, ppi = 500;
    unsigned long long seed = 1;
    double bitrate = 0.75;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option in last place has no value, matches no branch below and ends in usage.
        const bool has_value = i + 1 < argc;
        if (arg == "--width" && has_value)
            width = std::atoi(argv[++i]);
        else if (arg == "--height" && has_value)
            height = std::atoi(argv[++i]);
        else if (arg == "--seed" && has_value)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--bitrate" && has_value)
            bitrate = std::atof(argv[++i]);
        else if (arg == "--ppi" && has_value)
            ppi = std::atoi(argv[++i]);
        else if (!arg.empty() && arg[0] != '-' && output.empty())
            output = arg;
        else
            return usage();
    }
    // atoi turns text such as "abc" into 0, which the lower bounds catch here.
    if (output.empty() || width < 1 || height < 1 || width > 65535 || height > 65535)
        return usage();

    const auto pixels = arcvane::tools::generate_fingerprint(width, height, seed);
    if (ends_with(output, ".pgm")) {
        const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        std::string bytes = header;
        bytes.append(reinterpret_cast<const char *>(pixels.data()), pixels.size());
        return write_raw_from_memsize(output.c_str(), reinterpret_cast<const unsigned char *>(bytes.data()),
                                      int64_t(bytes.size())) == 0 ? 0 : 1;
    }
    unsigned char *stream = nullptr;
    int length = 0;
    // The encoder reports success with 1, the file writer below with 0.
    if (wsq_encode_to_memory(pixels.data(), width, height, bitrate, ppi, nullptr, &stream, &length) != 1)
        return 1;
    const int status = write_raw_from_memsize(output.c_str(), stream, length);
    // The encoder's buffer belongs to the caller and is released whether or not the write
    // succeeded.
    std::free(stream);
    return status == 0 ? 0 : 1;
}
