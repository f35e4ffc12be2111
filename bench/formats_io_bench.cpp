// Reading and writing a 2000 x 2000 RGB picture as Targa, SGI and PPM: the decoders over bytes in
// memory, the writers into a file, and the read entry from a file to planes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "arcvane/imaging.h"
#include "core/file_io.h"
#include "core/raster_image.h"
#include "formats/pnm.h"
#include "formats/sgi.h"
#include "formats/targa.h"

namespace {

constexpr int kSide = 2000;
constexpr int64_t kPictureBytes = int64_t(kSide) * kSide * 3;

std::string bench_file(const char *name)
{
    return (std::filesystem::temp_directory_path() / (std::string("arcvane_bench_") + name)).string();
}

// A 24-bit bottom-up record with some variety in every byte.
struct Picture {
    raster_image image;
    Picture()
    {
        raster_image_init(&image);
        image.width = kSide;
        image.height = kSide;
        image.bits_per_pixel = 24;
        image.rows_padded = 1;
        raster_image_alloc(&image);
        for (size_t i = 0; i < size_t(image.row_bytes) * image.height; ++i)
            image.pixels[i] = uint8_t(i * 13 + i / 7001);
    }
    ~Picture() { raster_image_free(&image); }
};

arcvane::Image colour_picture()
{
    arcvane::Image image;
    image.width = image.height = kSide;
    image.channels = 3;
    image.pixels.resize(static_cast<size_t>(kPictureBytes));
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint8_t(i * 29 + i / 5003);
    return image;
}

// The file a writer makes of the picture, written once per benchmark.
std::vector<uint8_t> written(int (*writer)(const char *, const raster_image *), const char *name)
{
    static Picture picture;
    const std::string file = bench_file(name);
    writer(file.c_str(), &picture.image);
    std::vector<uint8_t> bytes;
    arcvane::load_file_bytes(file.c_str(), bytes);
    std::filesystem::remove(file);
    return bytes;
}

template <int (*Decode)(const uint8_t *, size_t, raster_image *)>
void decode_record(benchmark::State &state, const std::vector<uint8_t> &file)
{
    for (auto _ : state) {
        raster_image image;
        raster_image_init(&image);
        image.rows_padded = 1;
        Decode(file.data(), file.size(), &image);
        benchmark::DoNotOptimize(image.pixels);
        raster_image_free(&image);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPictureBytes);
}

void write_record(benchmark::State &state, int (*writer)(const char *, const raster_image *), const char *name)
{
    Picture picture;
    const std::string file = bench_file(name);
    for (auto _ : state)
        writer(file.c_str(), &picture.image);
    state.SetBytesProcessed(int64_t(state.iterations()) * kPictureBytes);
    std::filesystem::remove(file);
}

void read_entry(benchmark::State &state, const char *name, const std::vector<uint8_t> &bytes)
{
    const std::string file = bench_file(name);
    write_raw_from_memsize(file.c_str(), bytes.data(), int64_t(bytes.size()));
    for (auto _ : state) {
        int width = 0, height = 0;
        unsigned char *pixels = nullptr;
        read_image_file(file.c_str(), &width, &height, &pixels);
        benchmark::DoNotOptimize(pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPictureBytes);
    std::filesystem::remove(file);
}

void BM_TargaDecode(benchmark::State &state) { decode_record<decode_tga>(state, written(write_tga, "decode.tga")); }
void BM_SgiDecode(benchmark::State &state) { decode_record<decode_sgi>(state, written(write_sgi_rgb, "decode.rgb")); }
void BM_TargaWriteFile(benchmark::State &state) { write_record(state, write_tga, "write.tga"); }
void BM_SgiWriteFile(benchmark::State &state) { write_record(state, write_sgi_rgb, "write.rgb"); }

void BM_PpmDecode(benchmark::State &state)
{
    std::vector<uint8_t> file;
    arcvane::encode_ppm(colour_picture(), {}, file);
    for (auto _ : state) {
        arcvane::Image image;
        arcvane::decode_ppm(file, {}, image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPictureBytes);
}

void BM_PpmEncode(benchmark::State &state)
{
    const arcvane::Image picture = colour_picture();
    for (auto _ : state) {
        std::vector<uint8_t> file;
        arcvane::encode_ppm(picture, {}, file);
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPictureBytes);
}

void BM_ReadEntryTarga(benchmark::State &state) { read_entry(state, "entry.tga", written(write_tga, "entry.tga")); }
void BM_ReadEntrySgi(benchmark::State &state) { read_entry(state, "entry.rgb", written(write_sgi_rgb, "entry.rgb")); }

void BM_ReadEntryPpm(benchmark::State &state)
{
    std::vector<uint8_t> file;
    arcvane::encode_ppm(colour_picture(), {}, file);
    read_entry(state, "entry.ppm", file);
}

} // namespace

BENCHMARK(BM_TargaDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SgiDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PpmDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargaWriteFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SgiWriteFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PpmEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEntryTarga)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEntrySgi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEntryPpm)->Unit(benchmark::kMillisecond);
