// PNG output of a 500 ppi fingerprint: encode time and file size for each zlib level and row filter
// set, to choose the library's PNG defaults. Level 6 with every filter is what Qt's PNG writer did.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arcvane/image.hpp"
#include "core/file_io.h"
#include "fingerprint_generator.h"
#include "formats/png.h"

namespace {

// A conformance fingerprint when the folder is there, else a synthetic one of the same kind.
const arcvane::Image &fingerprint()
{
    static const arcvane::Image image = [] {
        arcvane::Image decoded;
        std::vector<uint8_t> bytes;
        const std::string file = std::string(ARCVANE_CONFORMANCE_DIR) + "/wsq/fp-13.wsq";
        if (std::filesystem::exists(file) && arcvane::load_file_bytes(file.c_str(), bytes) &&
            arcvane::decode_image(bytes, *arcvane::format_by_id("wsq"), {}, decoded))
            return decoded;
        decoded = arcvane::Image{};
        decoded.width = 800;
        decoded.height = 750;
        decoded.channels = 1;
        decoded.pixels = arcvane::tools::generate_fingerprint(decoded.width, decoded.height, 13);
        return decoded;
    }();
    return image;
}

void BM_PngEncode(benchmark::State &state)
{
    const arcvane::Image &image = fingerprint();
    arcvane::EncodeOptions options;
    options.png_level = int(state.range(0));
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        if (const arcvane::Status status = arcvane::encode_png(image, options, bytes, int(state.range(1))); !status)
            state.SkipWithError(status.message.c_str());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = double(bytes.size());
    state.counters["pixels"] = double(image.pixels.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.pixels.size()));
}
BENCHMARK(BM_PngEncode)
    ->ArgNames({"level", "filters"})
    ->ArgsProduct({{1, 2, 3, 4, 5, 6, 7, 8, 9},
                   {arcvane::kPngFilterNone, arcvane::kPngFilterSub, arcvane::kPngFilterUp, arcvane::kPngFilterPaeth,
                    arcvane::kPngFiltersAll}})
    ->Unit(benchmark::kMillisecond);

} // namespace
