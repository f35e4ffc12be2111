// libtiff works on a handle over our own read, write and seek functions; its messages go to handlers
// of that handle only (never to the process-wide ones, never to stderr) and are kept as the reason of
// a failure or the text of a damage warning.
#include "tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "codec_support.h"
#include "packbits.h"
#include "../core/format_rows.h"

namespace arcvane {

namespace {

// Rows rendered at a time, so the 32-bit working picture stays small.
constexpr size_t kChunkBytes = size_t(16) << 20;

struct MemoryFile {
    std::span<const uint8_t> in;      // reading
    std::vector<uint8_t> *out = nullptr; // writing
    uint64_t at = 0;
    int errors = 0;
    char message[512] = {};
};

uint64_t file_size(const MemoryFile &f) { return f.out ? f.out->size() : f.in.size(); }

tmsize_t read_proc(thandle_t handle, void *buffer, tmsize_t length)
{
    auto &f = *static_cast<MemoryFile *>(handle);
    if (f.out || length < 0)
        return -1;
    const uint64_t count = std::min<uint64_t>(uint64_t(length), f.at < f.in.size() ? f.in.size() - f.at : 0);
    if (count)
        std::memcpy(buffer, f.in.data() + f.at, size_t(count));
    f.at += count;
    return tmsize_t(count);
}

tmsize_t write_proc(thandle_t handle, void *buffer, tmsize_t length)
{
    auto &f = *static_cast<MemoryFile *>(handle);
    if (!f.out || length < 0)
        return -1;
    try {
        if (f.at + uint64_t(length) > f.out->size())
            f.out->resize(size_t(f.at + uint64_t(length)));
    } catch (...) {
        return -1;
    }
    if (length)
        std::memcpy(f.out->data() + f.at, buffer, size_t(length));
    f.at += uint64_t(length);
    return length;
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence)
{
    auto &f = *static_cast<MemoryFile *>(handle);
    const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.at : file_size(f);
    if (offset > (uint64_t(1) << 62) || base > (uint64_t(1) << 62))
        return toff_t(-1);
    f.at = base + offset;
    return f.at;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return file_size(*static_cast<MemoryFile *>(handle)); }
int map_proc(thandle_t, tdata_t *, toff_t *) { return 0; }
void unmap_proc(thandle_t, tdata_t, toff_t) {}

int keep_error(TIFF *, void *user, const char *module, const char *format, va_list arguments)
{
    auto &f = *static_cast<MemoryFile *>(user);
    if (f.errors++ == 0) {
        const int used = std::snprintf(f.message, sizeof f.message, "%s: ", module ? module : "TIFF");
        std::vsnprintf(f.message + std::max(used, 0), sizeof f.message - size_t(std::max(used, 0)), format, arguments);
    }
    return 1; // handled: the process-wide handler is not called
}

int drop_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct CloseTiff {
    void operator()(TIFF *tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, CloseTiff>;

TiffHandle open_memory(MemoryFile &file, const char *mode, tmsize_t max_allocation)
{
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep_error, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, drop_warning, nullptr);
    if (max_allocation > 0)
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, max_allocation);
    TIFF *tif = TIFFClientOpenExt("memory", mode, &file, read_proc, write_proc, seek_proc, close_proc, size_proc,
                                  map_proc, unmap_proc, options);
    TIFFOpenOptionsFree(options);
    return TiffHandle(tif);
}

Status fail(std::string reason, StatusCode code = StatusCode::corrupt)
{
    return failure(code, std::move(reason));
}

struct EndRendering {
    void operator()(TIFFRGBAImage *image) const { TIFFRGBAImageEnd(image); }
};

// Group 3 and Group 4 fax and their run-length forms.
bool fax_coding(uint16_t compression)
{
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
           compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

// The least bytes a stored row of `row` bytes codes to: whole when uncompressed, in runs of 128 for
// PackBits, and a 256th for the others but the fax codings (LZW, Deflate and JPEG code a blank
// picture to about a thousandth, within the share picture_can_start asks).
uint64_t least_coded_row(uint16_t compression, uint64_t row)
{
    if (compression == COMPRESSION_NONE)
        return row;
    return compression == COMPRESSION_PACKBITS ? packbits_min_bytes(row) : (row + 255) / 256;
}

// The bytes of the file that strips or tiles cover, each counted once however many point at them.
// Only entries the file holds make spans (libtiff gives those past its arrays as 0).
uint64_t bytes_covered(TIFF *tif, uint32_t count, uint64_t file_size)
{
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(tif, i), length = TIFFGetStrileByteCount(tif, i);
        if (offset < file_size && length > 0)
            spans.emplace_back(offset, offset + std::min(length, file_size - offset));
    }
    std::sort(spans.begin(), spans.end());
    uint64_t covered = 0, reached = 0;
    for (const auto &[begin, end] : spans) {
        if (end > reached)
            covered += end - std::max(begin, reached);
        reached = std::max(reached, end);
    }
    return covered;
}

// Whether the page's strips or tiles may stand for the picture its header claims: the bytes they
// cover hold the share picture_can_start asks of its rows.
Status check_stored_size(TIFF *tif, uint64_t file_size, uint32_t width, uint32_t height, int channels)
{
    uint16_t planar = PLANARCONFIG_CONTIG, samples = 1, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const bool tiled = TIFFIsTiled(tif);
    const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1, row = TIFFScanlineSize64(tif);
    if (row == 0)
        return fail("TIFF: the page's layout cannot be read");
    const uint64_t covered = bytes_covered(tif, tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif), file_size);
    // The fax codings give a blank row in a bit: eight rows count as one of a byte.
    const uint64_t rows = uint64_t(height) * planes;
    const bool fax = fax_coding(compression);
    if (!picture_can_start(uint64_t(width) * height * uint64_t(channels), covered, fax ? (rows + 7) / 8 : rows,
                           fax ? 1 : least_coded_row(compression, row)))
        return fail("TIFF: the file is far too small for a picture of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels",
                    StatusCode::too_large);
    return {};
}

// Renders the current page through libtiff's RGBA interface, a band of rows at a time, until done or
// asked to stop.
Status render(TIFF *tif, MemoryFile &file, const DecodeOptions &options, Image &image)
{
    char reason[1024] = {};
    TIFFRGBAImage rgba{};
    if (!TIFFRGBAImageOK(tif, reason) || !TIFFRGBAImageBegin(&rgba, tif, 0, reason))
        return fail(std::string("TIFF: ") + reason);
    const std::unique_ptr<TIFFRGBAImage, EndRendering> end(&rgba);
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    const size_t width = size_t(image.width);
    uint32_t band = uint32_t(std::clamp<size_t>(kChunkBytes / (4 * width), 1, size_t(image.height)));
    uint32_t rows_per_strip = 0;
    if (!TIFFIsTiled(tif) && TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip) && rows_per_strip > 0 &&
        rows_per_strip < band)
        band -= band % rows_per_strip; // whole strips per band: none is decoded twice
    std::vector<uint32_t> raster;
    try {
        raster.resize(width * band);
    } catch (const std::bad_alloc &) {
        return fail("out of memory", StatusCode::out_of_memory);
    }
    const bool alpha = rgba.alpha != 0;
    for (uint32_t top = 0; top < uint32_t(image.height); top += band) {
        if (stop_requested(options))
            return stopped_failure("TIFF");
        const uint32_t rows = std::min(band, uint32_t(image.height) - top);
        rgba.row_offset = int(top);
        rgba.col_offset = 0;
        if (!TIFFRGBAImageGet(&rgba, raster.data(), uint32_t(width), rows))
            return fail(std::string("TIFF: ") + (file.message[0] ? file.message : "the picture cannot be read"));
        uint8_t *out = image.pixels.data() + size_t(top) * image.row_bytes();
        for (size_t i = 0; i < width * rows; ++i) {
            const uint32_t p = raster[i];
            const unsigned a = TIFFGetA(p);
            uint8_t rgb[3] = {uint8_t(TIFFGetR(p)), uint8_t(TIFFGetG(p)), uint8_t(TIFFGetB(p))};
            if (alpha && a > 0 && a < 255) // libtiff gives colour multiplied by the alpha
                for (uint8_t &c : rgb)
                    c = uint8_t(std::min(255u, (c * 255u + a / 2) / a));
            if (image.channels == 1) {
                *out++ = rgb[0];
            } else {
                std::memcpy(out, rgb, 3);
                out += 3;
            }
        }
    }
    return {};
}

} // namespace

Status decode_tiff(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    image = Image{};
    if (bytes.size() < 8 || !((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M')))
        return fail("not a TIFF file");
    MemoryFile file;
    file.in = bytes;
    const TiffHandle tif = open_memory(file, "rm", tmsize_t(std::min<uint64_t>(options.max_pixels * 8, uint64_t(1) << 31)));
    if (!tif)
        return fail(std::string("TIFF: ") + (file.message[0] ? file.message : "the file cannot be opened"));
    uint32_t width = 0, height = 0;
    uint16_t photometric = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    const bool gray = TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric) &&
                      (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    // Checked before allocating, within the pixel bound (beyond it allocate_image refuses the size).
    if (width != 0 && height != 0 && uint64_t(width) * height <= options.max_pixels)
        if (Status s = check_stored_size(tif.get(), bytes.size(), width, height, gray ? 1 : 3); !s)
            return s;
    if (Status s = allocate_image(image, width, height, gray ? 1 : 3, options.max_pixels); !s)
        return fail("TIFF: " + s.message, s.code);
    const int errors_before = file.errors;
    if (Status s = render(tif.get(), file, options, image); !s) {
        image = Image{};
        return s;
    }
    if (file.errors > errors_before)
        image.warnings.push_back({true, "parts of the picture could not be read (" + std::string(file.message) +
                                            "): they are left black"});
    float resolution = 0;
    uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &resolution)) {
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
        if (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)
            image.ppi = ppi_from_per_inch(double(resolution) * (unit == RESUNIT_CENTIMETER ? 2.54 : 1.0));
    }
    const char *description = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_IMAGEDESCRIPTION, &description) && description)
        take_texts(image, split_texts(description));
    const tdir_t pages = TIFFNumberOfDirectories(tif.get());
    if (pages > 1)
        image.warnings.push_back({false, "first of " + std::to_string(pages) + " pages shown"});
    collapse_gray(image);
    return {};
}

Status encode_tiff(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes)
{
    bytes.clear();
    if (Status s = check_encodable(image); !s)
        return s;
    const std::string description = join_texts(texts_to_write(image, options));
    if (description.find('\0') != std::string::npos)
        return fail("a TIFF description cannot hold a zero byte", StatusCode::bad_argument);
    const bool gray = write_as_gray(image, options);
    const std::optional<int> ppi = ppi_to_write(image, options);
    MemoryFile file;
    file.out = &bytes;
    std::vector<uint8_t> row(size_t(image.width) * 3);
    {
        const TiffHandle tif = open_memory(file, "w", 0);
        if (!tif)
            return fail(std::string("TIFF: ") + (file.message[0] ? file.message : "cannot start the file"), StatusCode::out_of_memory);
        TIFF *t = tif.get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(gray ? 1 : 3));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
        TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        if (ppi) {
            TIFFSetField(t, TIFFTAG_XRESOLUTION, float(*ppi));
            TIFFSetField(t, TIFFTAG_YRESOLUTION, float(*ppi));
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
        }
        if (!description.empty())
            TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
        for (int y = 0; y < image.height && file.errors == 0; ++y) {
            const size_t length = gray ? size_t(image.width) : size_t(image.width) * 3;
            const uint8_t *source = row_to_write(image, y, gray, row.data());
            if (source != row.data())
                std::memcpy(row.data(), source, length);
            if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0 && file.errors == 0)
                file.errors = 1;
        }
        if (file.errors == 0 && !TIFFFlush(t) && file.errors == 0)
            file.errors = 1;
    }
    if (file.errors > 0) {
        bytes.clear();
        return fail(std::string("TIFF: ") + (file.message[0] ? file.message : "the file could not be written"),
                    StatusCode::bad_argument);
    }
    return {};
}

} // namespace arcvane
