// Arbitrary bytes through read_image_file under every extension the library knows.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "arcvane/imaging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const extensions[] = {"wsq", "jp2", "jpc", "pbm", "pgm", "ppm", "bin", "tif", "tga",
                                             "cel", "rgb", "gif", "psd", "iff", "pcx", "png", "xyz"};
    static const std::string base = "/tmp/arcvane_fuzz_" + std::to_string(getpid()) + ".";
    if (size == 0)
        return 0;
    // The first byte picks the extension (and the Type-8 parameters); the rest is the file.
    const char *extension = extensions[data[0] % (sizeof extensions / sizeof *extensions)];
    set_type8_params(1 + data[0] % 64, 1 + (data[0] >> 3), data[0] & 1);
    const std::string name = base + extension;
    if (write_raw_from_memsize(name.c_str(), data + 1, int64_t(size - 1)) != 0)
        return 0;
    int width = 0, height = 0;
    unsigned char *pixels = nullptr;
    if (read_image_file(name.c_str(), &width, &height, &pixels) == 1 && width > 0 && height > 0) {
        unsigned sum = 0;
        for (size_t i = 0; i < size_t(width) * size_t(height) * 3; i += 4096)
            sum += pixels[i];
        asm volatile("" : : "r"(sum));
    }
    std::remove(name.c_str());
    return 0;
}
