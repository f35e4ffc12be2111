// Expanding an indexed raster to 24 bits: the last step of every indexed reader.
#include <benchmark/benchmark.h>

#include "core/raster_image.h"
#include "formats/pixel_convert.h"

static void BM_ExpandIndexedToTruecolor(benchmark::State &state)
{
    raster_image source;
    raster_image_init(&source);
    source.width = 2000;
    source.height = 2000;
    source.bits_per_pixel = 8;
    source.rows_padded = 1;
    raster_image_alloc(&source);
    for (size_t i = 0; i < size_t(source.row_bytes) * source.height; ++i)
        source.pixels[i] = uint8_t(i * 7);
    for (auto _ : state) {
        raster_image destination;
        raster_image_init(&destination);
        expand_to_truecolor(&source, &destination);
        benchmark::DoNotOptimize(destination.pixels);
        raster_image_free(&destination);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * source.width * source.height * 3);
    raster_image_free(&source);
}
BENCHMARK(BM_ExpandIndexedToTruecolor)->Unit(benchmark::kMillisecond);
