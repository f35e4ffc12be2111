// Reading and writing a 2000 x 2000 RGB picture as Targa, SGI and PPM: the decoders over bytes in
// memory, the writers into a file, and the read entry from a file to planes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "arcvane/image.hpp"
#include "arcvane/imaging.h"
#include "core/file_io.h"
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

// An RGB image with some variety in every byte.
const arcvane::Image &picture()
{
    static const arcvane::Image image = [] {
        arcvane::Image made;
        made.width = made.height = kSide;
        made.channels = 3;
        made.pixels.resize(size_t(kPictureBytes));
        for (size_t i = 0; i < made.pixels.size(); ++i)
            made.pixels[i] = uint8_t(i * 13 + i / 7001);
        return made;
    }();
    return image;
}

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

using Encoder = arcvane::Format::Encoder;

// The file an encoder makes of the picture.
std::vector<uint8_t> written(Encoder encode)
{
    std::vector<uint8_t> bytes;
    encode(picture(), {}, bytes);
    return bytes;
}

void decode_file(benchmark::State &state, arcvane::Format::Decoder decode, const std::vector<uint8_t> &file)
{
    for (auto _ : state) {
        arcvane::Image image;
        decode(file, {}, image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPictureBytes);
}

// Encoding into a file, as the writers always did.
void write_file(benchmark::State &state, Encoder encode, const char *name)
{
    const std::string file = bench_file(name);
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        encode(picture(), {}, bytes);
        write_raw_from_memsize(file.c_str(), bytes.data(), int64_t(bytes.size()));
    }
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

void BM_TargaDecode(benchmark::State &state) { decode_file(state, arcvane::decode_tga, written(arcvane::encode_tga)); }
void BM_SgiDecode(benchmark::State &state) { decode_file(state, arcvane::decode_sgi, written(arcvane::encode_sgi)); }
void BM_TargaWriteFile(benchmark::State &state) { write_file(state, arcvane::encode_tga, "write.tga"); }
void BM_SgiWriteFile(benchmark::State &state) { write_file(state, arcvane::encode_sgi, "write.rgb"); }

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

void BM_ReadEntryTarga(benchmark::State &state) { read_entry(state, "entry.tga", written(arcvane::encode_tga)); }
void BM_ReadEntrySgi(benchmark::State &state) { read_entry(state, "entry.rgb", written(arcvane::encode_sgi)); }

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
