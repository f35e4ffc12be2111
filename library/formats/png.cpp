// The PNG decoder (the encoder is png_encode.cpp). libpng reports errors by jumping back to the setjmp
// of the function that called it. The function that holds that setjmp (read_png) keeps no objects with
// destructors of its own, and neither do the callbacks libpng calls (a jump from them leaves their frames
// too): what they fill belongs to their callers, and what the jump must not lose lives in a plain struct.
// The picture is allocated between two calls of read_png, where a failure is an ordinary Status.
#include "png.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "../core/format_rows.h"

namespace arcvane {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Deflate gives at most about 1032 bytes for one; a file far smaller than its picture needs is refused
// before the picture is allocated.
constexpr uint64_t kMaxInflateRatio = 1032;

// What libpng's progressive reader reports: the whole file is handed over at once, and rows arrive as
// the data holds them, so a file cut short still gives every row before the cut.
struct ReadState {
    Image *image = nullptr;
    StatusCode code = StatusCode::corrupt; // what a stop means
    const std::atomic<bool> *stop = nullptr;
    size_t size = 0;
    bool header_read = false; // libpng paused after the header: the picture's size and layout below
    png_uint_32 width = 0, height = 0;
    int channels = 0;
    size_t row_bytes = 0;
    size_t unread = 0;        // the bytes after the pause, to hand over again
    bool started = false;  // the header was read and the picture allocated
    bool finished = false; // the end chunk was reached
    bool failed = false;   // libpng stopped with `message`
    int passes = 1, pass = 0, rows = 0; // rows: the last row delivered in `pass`, plus one
    bool any_row = false;
    char message[256] = {};
};

void fail_jump(png_structp png, png_const_charp message)
{
    auto *state = static_cast<ReadState *>(png_get_error_ptr(png));
    if (!state->failed)
        std::snprintf(state->message, sizeof state->message, "%s", message);
    state->failed = true;
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// Stops the reading; state.message says why. (No object with a destructor may be alive in a frame
// the jump leaves.)
[[noreturn]] void stop(png_structp png, ReadState &state)
{
    state.failed = true;
    png_longjmp(png, 1);
}

void on_header(png_structp png, png_infop info)
{
    ReadState &state = *static_cast<ReadState *>(png_get_progressive_ptr(png));
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
    const uint64_t raw_row = (uint64_t(width) * png_get_channels(png, info) * uint64_t(depth) + 7) / 8 + 1;
    if (height != 0 && raw_row > (uint64_t(state.size) + 1024) * kMaxInflateRatio / height) {
        std::snprintf(state.message, sizeof state.message, "the file is far too small for a picture of %u x %u pixels",
                      unsigned(width), unsigned(height));
        state.code = StatusCode::too_large;
        stop(png, state);
    }
    if (depth == 16)
        png_set_scale_16(png);
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_alpha(png);
    state.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    state.width = width;
    state.height = height;
    state.channels = (colour & PNG_COLOR_MASK_COLOR) ? 3 : 1;
    state.row_bytes = png_get_rowbytes(png, info);
    state.header_read = true;
    // The caller allocates the picture, then hands over the rest.
    state.unread = png_process_data_pause(png, 0);
}

void on_row(png_structp png, png_bytep row, png_uint_32 number, int pass)
{
    ReadState &state = *static_cast<ReadState *>(png_get_progressive_ptr(png));
    Image &image = *state.image;
    if (state.stop && state.stop->load(std::memory_order_relaxed)) {
        std::snprintf(state.message, sizeof state.message, "%s", kStoppedText);
        state.code = StatusCode::stopped;
        stop(png, state);
    }
    if (!row || number >= png_uint_32(image.height))
        return;
    png_progressive_combine_row(png, image.pixels.data() + size_t(number) * image.row_bytes(), row);
    state.pass = pass;
    state.rows = int(number) + 1;
    state.any_row = true;
}

void on_end(png_structp png, png_infop)
{
    static_cast<ReadState *>(png_get_progressive_ptr(png))->finished = true;
}

// Hands the whole file to libpng. False when it stopped with an error.
bool read_png(png_structp png, png_infop info, ReadState &state, std::span<const uint8_t> bytes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    if (!state.header_read)
        png_set_progressive_read_fn(png, &state, on_header, on_row, on_end);
    png_process_data(png, info, const_cast<png_bytep>(bytes.data()), bytes.size());
    return true;
}

std::string latin1_to_utf8(const char *text, size_t length)
{
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = uint8_t(text[i]);
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void collect_texts(png_structp png, png_infop info, std::vector<std::string> &texts)
{
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; ++i) {
        // Writers spell the keywords in either case ("comment" is common).
        if (strcasecmp(text[i].key, "Comment") != 0 && strcasecmp(text[i].key, "Description") != 0)
            continue;
        const bool utf8 = text[i].compression == PNG_ITXT_COMPRESSION_NONE ||
                          text[i].compression == PNG_ITXT_COMPRESSION_zTXt;
        const size_t length = utf8 ? text[i].itxt_length : text[i].text_length;
        texts.push_back(utf8 ? std::string(text[i].text, length) : latin1_to_utf8(text[i].text, length));
    }
}

} // namespace

Status decode_png(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    image = Image{};
    if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        return failure(StatusCode::corrupt, "not a PNG file");
    ReadState state;
    state.image = &image;
    state.stop = options.stop;
    state.size = bytes.size();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, fail_jump, ignore_warning);
    if (!png)
        return failure(StatusCode::out_of_memory, "out of memory");
    png_infop info = png_create_info_struct(png);
    Status allocated;
    if (info && read_png(png, info, state, bytes) && state.header_read) {
        allocated = allocate_image(image, state.width, state.height, state.channels, options.max_pixels);
        if (allocated && state.row_bytes != image.row_bytes())
            allocated = failure(StatusCode::unsupported, "the pixel layout is not one libpng gives as 8-bit samples");
        state.started = allocated.ok();
        if (state.started)
            read_png(png, info, state, bytes.last(std::min(state.unread, bytes.size())));
    } else if (!info) {
        std::snprintf(state.message, sizeof state.message, "out of memory");
        state.failed = true;
    }
    std::vector<std::string> texts;
    if (state.any_row) {
        png_uint_32 x = 0, y = 0;
        int unit = 0;
        if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER)
            image.ppi = ppi_from_per_metre(x);
        collect_texts(png, info, texts);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!allocated) {
        image = Image{};
        return failure(allocated.code, "PNG: " + allocated.message);
    }
    if (!state.any_row) {
        image = Image{};
        return failure(state.failed ? state.code : StatusCode::truncated,
                       std::string("PNG: ") + (state.failed    ? state.message
                                               : state.started ? "the data ends before the first row"
                                                               : "the data ends inside the header"));
    }
    const std::string cause = state.failed ? std::string(" (") + state.message + ")" : std::string();
    const bool last_pass = state.pass + 1 == state.passes && state.rows + 1 >= image.height;
    if (!state.finished && state.passes > 1 && !last_pass)
        image.warnings.push_back({true, "the interlaced data " + std::string(state.failed ? "goes wrong" : "ends") +
                                            " in pass " + std::to_string(state.pass + 1) + " of " +
                                            std::to_string(state.passes) + cause +
                                            ": the picture lacks detail and parts of it are missing"});
    else if (!state.finished && state.passes == 1 && state.rows < image.height)
        image.warnings.push_back({true, state.failed ? "the data goes wrong after row " + std::to_string(state.rows) +
                                                           " of " + std::to_string(image.height) + cause +
                                                           ": the lower part of the picture is missing"
                                                     : missing_rows_text(state.rows, image.height, false)});
    else if (!state.finished)
        image.warnings.push_back({false, "every row was read, but the file does not end properly" + cause +
                                             "; texts after the picture may be lost"});
    collapse_gray(image);
    take_texts(image, texts);
    return {};
}

} // namespace arcvane
