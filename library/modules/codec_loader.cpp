// The command line's side of the codec modules (codec_module.h): the library's decode and encode
// functions of those formats, each loading its module the first time it is called. A module lies in
// the folder ARCVANE_CODEC_MODULE_DIR names relative to the program's own (the installed layout's
// <libdir>/arcvane beside <bindir>, and the same place under the build tree). A module that is missing
// or does not fit gives every call a failure that names it and why, never a crash.
//
// The functions are weak: a module links the archive these are in for the library code its codec
// uses, and its codec's own definitions take the place of these.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "codec_module.h"
#include "../formats/gif.h"
#include "../formats/jpeg.h"
#include "../formats/jpeg2000.h"
#include "../formats/png.h"
#include "../formats/tiff.h"

namespace arcvane {

namespace {

enum Codec { kJpeg, kPng, kTiff, kGif, kJpeg2000, kCodecs };

struct Module {
    Module(const char *name, const char *format) : name(name), format(format) {}
    const char *name; // of the module and its file, name.so
    const char *format;
    std::once_flag once;
    const codec_module::Entries *entries = nullptr;
    std::string failure; // why the module could not be used
};

Module modules[kCodecs] = {
    {"jpeg", "JPEG"}, {"png", "PNG"}, {"tiff", "TIFF"}, {"gif", "GIF"}, {"jpeg2000", "JPEG 2000"},
};

// The folder of the running program, resolved through links; empty when it cannot be told.
std::string program_folder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string program(path, size_t(length));
    return program.substr(0, program.rfind('/') + 1);
}

void load(Module &module)
{
    const std::string folder = program_folder();
    if (folder.empty()) {
        module.failure = "the program's own folder cannot be told (no /proc/self/exe)";
        return;
    }
    // The folder is the program's real one, so its ".." steps can be taken by name.
    const std::string path =
        std::filesystem::path(folder + ARCVANE_CODEC_MODULE_DIR "/" + module.name + ".so").lexically_normal().string();
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        module.failure = why ? why : path + ": cannot be loaded";
        return;
    }
    const auto *entries = static_cast<const codec_module::Entries *>(dlsym(handle, codec_module::kEntriesSymbol));
    if (!entries || !entries->name || std::strcmp(entries->name, module.name) != 0)
        module.failure = path + ": not this program's " + module.name + " module";
    else if (!entries->version || std::strcmp(entries->version, ARCVANE_VERSION) != 0 ||
             !(entries->layout == codec_module::Layout{}))
        module.failure = path + ": a codec module of another version (" + (entries->version ? entries->version : "?") +
                         ") or build; this program is " ARCVANE_VERSION;
    else
        module.entries = entries; // kept loaded for the rest of the process
    if (!module.entries)
        dlclose(handle);
}

const Module &loaded(Codec codec)
{
    Module &module = modules[codec];
    std::call_once(module.once, load, std::ref(module));
    return module;
}

Status unavailable(const Module &module)
{
    return failure(StatusCode::unsupported,
                   std::string(module.format) + " needs the program's codec module, which cannot be used: " + module.failure);
}

Status decode_with(Codec codec, int which, std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    const Module &module = loaded(codec);
    if (!module.entries || !module.entries->decode[which])
        return unavailable(module);
    return module.entries->decode[which](bytes, options, image);
}

Status encode_with(Codec codec, int which, const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes)
{
    const Module &module = loaded(codec);
    if (!module.entries || !module.entries->encode[which])
        return unavailable(module);
    return module.entries->encode[which](image, options, bytes);
}

} // namespace

#define ARCVANE_WEAK __attribute__((weak))

ARCVANE_WEAK Status decode_jpeg(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    return decode_with(kJpeg, 0, bytes, options, image);
}
ARCVANE_WEAK Status encode_jpeg(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes)
{
    return encode_with(kJpeg, 0, image, options, bytes);
}
ARCVANE_WEAK Status decode_png(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    return decode_with(kPng, 0, bytes, options, image);
}
ARCVANE_WEAK Status decode_tiff(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    return decode_with(kTiff, 0, bytes, options, image);
}
ARCVANE_WEAK Status encode_tiff(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes)
{
    return encode_with(kTiff, 0, image, options, bytes);
}
ARCVANE_WEAK Status decode_gif(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    return decode_with(kGif, 0, bytes, options, image);
}
ARCVANE_WEAK Status decode_jp2(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    return decode_with(kJpeg2000, 0, bytes, options, image);
}
ARCVANE_WEAK Status decode_jpc(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    return decode_with(kJpeg2000, 1, bytes, options, image);
}
ARCVANE_WEAK Status encode_jp2(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes)
{
    return encode_with(kJpeg2000, 0, image, options, bytes);
}
ARCVANE_WEAK Status encode_jpc(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes)
{
    return encode_with(kJpeg2000, 1, image, options, bytes);
}

} // namespace arcvane
