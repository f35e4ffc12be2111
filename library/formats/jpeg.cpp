// libjpeg reports a fatal error through error_exit, which here jumps back to the setjmp of the function
// that called it (read_jpeg, write_jpeg); those functions keep no objects with destructors of their
// own. Warnings (data cut short, damaged segments) are counted instead of printed and become the
// image's warnings.
#include "jpeg.h"

#include <jpeglib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jerror.h>

#include "../core/byte_reader.h"
#include "../core/format_rows.h"

namespace arcvane {

namespace {

constexpr size_t kMaxCommentBytes = 65533;
// Each scan of a progressive file passes over the whole picture (or one of its components), and an
// empty one takes a dozen bytes: without a bound a small file keeps the decoder passing over a large
// picture for minutes. libjpeg's own progression writes 10 scans, optimising encoders a few dozen;
// 100 empty scans over the largest picture allowed take about a second.
constexpr int kMostScans = 100;

// How far read_jpeg came, so that an error can be judged after the jump: in Header there is no
// picture, in Rows the rows given out so far stand, and in Done the row loop is over.
enum class Stage { Header, Rows, Done };

struct ErrorState {
    jpeg_error_mgr manager; // first: libjpeg hands back a pointer to it
    jpeg_progress_mgr progress;
    const std::atomic<bool> *stop;
    bool stopped;         // the jump came from a stop request
    bool too_many_scans;  // or from a scan beyond kMostScans
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    Stage stage;
    int rows_at_end;      // rows given out when the data ran out; -1 while it has not
    int damage_count;
    char damage[JMSG_LENGTH_MAX];
    char note[JMSG_LENGTH_MAX]; // the first warning about the file rather than the picture
};

// libjpeg requires that error_exit does not return. The message is formatted before the jump,
// while the state that describes the error is intact.
void fail_jump(j_common_ptr info)
{
    auto *state = reinterpret_cast<ErrorState *>(info->err);
    info->err->format_message(info, state->message);
    std::longjmp(state->jump, 1);
}

// Sorts libjpeg's warnings into three kinds for add_warnings: data that ran out, damage to the
// coded picture, and remarks about the rest of the file. The first message or row count of a kind
// is kept, and decoding goes on.
void note_message(j_common_ptr info, int level)
{
    if (level != -1) // trace messages
        return;
    auto *state = reinterpret_cast<ErrorState *>(info->err);
    const int code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF) {
        if (state->rows_at_end < 0)
            state->rows_at_end =
                info->is_decompressor ? int(reinterpret_cast<j_decompress_ptr>(info)->output_scanline) : 0;
    } else if (code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_MUST_RESYNC ||
               code == JWRN_NOT_SEQUENTIAL || code == JWRN_BOGUS_PROGRESSION) {
        if (state->damage_count++ == 0)
            info->err->format_message(info, state->damage);
    } else if (!state->note[0]) { // stray bytes, an unknown JFIF version and the like
        info->err->format_message(info, state->note);
    }
}

// Called by libjpeg between scans and rows: stops at a scan beyond kMostScans or on request.
void watch_progress(j_common_ptr info)
{
    auto *state = reinterpret_cast<ErrorState *>(info->err);
    const bool too_many = info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMostScans;
    state->too_many_scans = too_many;
    state->stopped = !too_many && state->stop && state->stop->load(std::memory_order_relaxed);
    if (!too_many && !state->stopped)
        return;
    std::snprintf(state->message, sizeof state->message, "%s",
                  too_many ? "more scans than any encoder writes (a file made to take the decoder's time)" : kStoppedText);
    std::longjmp(state->jump, 1);
}

ErrorState *quiet_errors(ErrorState &state, const std::atomic<bool> *stop = nullptr)
{
    std::memset(&state, 0, sizeof state);
    jpeg_std_error(&state.manager);
    state.manager.error_exit = fail_jump;
    state.manager.emit_message = note_message;
    state.progress.progress_monitor = watch_progress;
    state.stop = stop;
    state.rows_at_end = -1;
    return &state;
}


// CMYK as Adobe's programs store it (inverted) or plain, to red, green and blue.
void cmyk_to_rgb(const uint8_t *in, size_t width, bool inverted, uint8_t *out)
{
    // Both forms are brought to 255 = no ink, then each colour is scaled by black. Inverted C =
    // 200, K = 128 gives 200 * 128 / 255 = 100; plain C = 55, K = 127 gives the same.
    for (size_t x = 0; x < width; ++x, in += 4, out += 3) {
        const unsigned k = inverted ? in[3] : 255u - in[3];
        for (int c = 0; c < 3; ++c)
            out[c] = uint8_t((inverted ? in[c] : 255u - in[c]) * k / 255);
    }
}

// False only when no row of the picture was read.
// The orientation an EXIF segment states, or 0.
int exif_orientation(const jpeg_saved_marker_ptr marker)
{
    // 14 bytes are the 6 of the identifier and the 8 of the TIFF header, so the header reads and
    // the size - 2 below stay in range.
    if (marker->data_length < 14 || std::memcmp(marker->data, "Exif\0\0", 6) != 0)
        return 0;
    const uint8_t *tiff = marker->data + 6;
    const size_t size = marker->data_length - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 0;
    auto u16 = [&](size_t at) { return little ? get_le16(tiff + at) : get_be16(tiff + at); };
    const uint32_t ifd = little ? get_le32(tiff + 4) : get_be32(tiff + 4);
    if (ifd > size - 2)
        return 0;
    const size_t entries = u16(ifd);
    // An entry is 12 bytes; the loop stops at the last one that lies wholly in the segment,
    // whatever the entry count says.
    for (size_t e = 0; e < entries && ifd + 2 + (e + 1) * 12 <= size; ++e) {
        const size_t at = ifd + 2 + e * 12;
        // Tag 0x0112 with type 3 (a 16-bit value) holds the orientation in the entry itself, 8
        // bytes in. The value is returned unchecked; apply_exif_orientation ignores those outside
        // 2 to 8.
        if (u16(at) == 0x0112 && u16(at + 2) == 3)
            return u16(at + 8);
    }
    return 0;
}

// The texts and orientation the saved segments hold (before finishing, which frees them).
void read_segments(const jpeg_decompress_struct &info, std::vector<std::string> &texts, int &orientation)
{
    // The list holds only the comment and APP1 segments read_jpeg asked to keep. An APP1 segment
    // without EXIF gives 0, so the search goes on to the next one.
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        if (m->marker == JPEG_COM)
            texts.emplace_back(reinterpret_cast<const char *>(m->data), m->data_length);
        else if (orientation == 0)
            orientation = exif_orientation(m);
    }
}

// Filled by read_jpeg but owned by decode_jpeg, so that the jump does not skip the destructors of
// these strings.
struct Found {
    std::vector<std::string> texts;
    int orientation = 0;
    bool multiple_scans = false;
};

Status read_jpeg(jpeg_decompress_struct &info, ErrorState &state, std::span<const uint8_t> bytes, Image &image,
                 std::vector<uint8_t> &cmyk_row, uint64_t max_pixels, Found &found)
{
    if (setjmp(state.jump)) {
        if (state.stopped)
            return stopped_failure("JPEG");
        if (state.too_many_scans)
            return failure(StatusCode::too_large, std::string("JPEG: ") + state.message);
        if (state.stage == Stage::Header || info.output_scanline == 0)
            return failure(StatusCode::corrupt, std::string("JPEG: ") + state.message);
        return {}; // decode_jpeg tells what is missing
    }
    jpeg_create_decompress(&info);
    info.progress = &state.progress;
    // Whole-picture buffers (progressive files) beyond this fail instead of asking for more.
    info.mem->max_memory_to_use = long(std::min<uint64_t>(max_pixels * 8, LONG_MAX));
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    read_segments(info, found.texts, found.orientation);
    found.multiple_scans = jpeg_has_multiple_scans(&info);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    if (info.num_components == 1)
        info.out_color_space = JCS_GRAYSCALE;
    else if (cmyk)
        info.out_color_space = JCS_CMYK;
    else if (info.num_components == 3 && (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB))
        info.out_color_space = JCS_RGB;
    else
        return failure(StatusCode::unsupported, "JPEG: only gray, YCbCr, RGB and CMYK pictures are read");
    // libjpeg gives a picture whose data end early at full size, so the data must come near filling
    // it: every block takes at least one bit (a progressive file's first scan; a sequential one takes
    // two), and a file must hold the share picture_can_start asks of that.
    uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c)
        blocks += uint64_t(info.comp_info[c].width_in_blocks) * info.comp_info[c].height_in_blocks;
    if (!picture_can_start(uint64_t(info.image_width) * info.image_height * (info.num_components == 1 ? 1 : 3),
                           bytes.size(), (blocks + 7) / 8, 1))
        return failure(StatusCode::too_large, "JPEG: the file is far too small for a picture of " +
                                                  std::to_string(info.image_width) + " x " +
                                                  std::to_string(info.image_height) + " pixels");
    if (Status s = allocate_image(image, info.image_width, info.image_height, info.num_components == 1 ? 1 : 3,
                                  max_pixels);
        !s)
        return failure(s.code, "JPEG: " + s.message);
    if (cmyk)
        cmyk_row.resize(size_t(image.width) * 4);
    state.stage = Stage::Rows;
    jpeg_start_decompress(&info);
    if (info.output_width != unsigned(image.width) || info.output_height != unsigned(image.height) ||
        info.output_components != (cmyk ? 4 : image.channels))
        return failure(StatusCode::unsupported, "JPEG: libjpeg gives a layout other than the one asked for");
    while (info.output_scanline < info.output_height) {
        uint8_t *row = image.pixels.data() + size_t(info.output_scanline) * image.row_bytes();
        JSAMPROW line = cmyk ? cmyk_row.data() : row;
        if (jpeg_read_scanlines(&info, &line, 1) != 1)
            break;
        if (cmyk)
            cmyk_to_rgb(cmyk_row.data(), size_t(image.width), info.saw_Adobe_marker, row);
    }
    state.stage = Stage::Done;
    jpeg_finish_decompress(&info);
    return {};
}

// What the warnings met while reading say about the picture.
void add_warnings(const ErrorState &state, bool multiple_scans, Image &image)
{
    // A cut in the middle of the data also leaves a scan short of bits (counted as damage); without
    // that only the end-of-image marker is missing.
    if (state.rows_at_end >= 0 && state.damage_count == 0) {
        image.warnings.push_back({false, "the file ends without its end-of-image marker"});
    } else if (state.rows_at_end >= 0) {
        // With several scans each one can cover the whole picture, so the number of rows given out
        // does not say which are missing.
        image.warnings.push_back(
            {true, multiple_scans ? std::string("the data ends before the last scan: the picture lacks detail "
                                                "and parts of it may be missing")
                                  : missing_rows_text(state.rows_at_end, image.height, false)});
    } else if (state.damage_count > 0) {
        image.warnings.push_back({true, std::string("the data is damaged (") + state.damage +
                                            (state.damage_count > 1 ? ", and " + std::to_string(state.damage_count - 1) +
                                                                          " more faults"
                                                                    : std::string()) +
                                            "): parts of the picture are wrong"});
    }
    if (state.note[0])
        image.warnings.push_back({false, state.note});
}

struct WriteSettings {
    bool gray;
    std::optional<int> ppi;
    int quality;
    const std::vector<std::string> *texts;
    uint8_t *scratch;
};

Status write_jpeg(jpeg_compress_struct &info, ErrorState &state, unsigned char **buffer, unsigned long *size,
                  const Image &image, const WriteSettings &settings)
{
    if (setjmp(state.jump))
        return failure(StatusCode::bad_argument, std::string("JPEG: ") + state.message);
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = JDIMENSION(image.width);
    info.image_height = JDIMENSION(image.height);
    info.input_components = settings.gray ? 1 : 3;
    info.in_color_space = settings.gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, settings.quality, TRUE);
    info.write_JFIF_header = TRUE;
    info.density_unit = settings.ppi ? 1 : 0; // 1: dots per inch; 0: an aspect ratio only
    info.X_density = info.Y_density = UINT16(settings.ppi.value_or(1));
    jpeg_start_compress(&info, TRUE);
    for (const std::string &text : *settings.texts)
        jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET *>(text.data()), unsigned(text.size()));
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(row_to_write(image, int(info.next_scanline), settings.gray, settings.scratch));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return {};
}

} // namespace

// Builds the turned picture by looking up the source of every output pixel; orientations 5 to 8
// swap the sides. For 6, a 3 x 2 picture becomes 2 x 3 and output (0, 0) comes from source (0, 1),
// the bottom left: a quarter turn clockwise. 1 and values out of range change nothing.
void apply_exif_orientation(Image &image, int orientation)
{
    if (orientation < 2 || orientation > 8)
        return;
    const size_t w = size_t(image.width), h = size_t(image.height), c = size_t(image.channels);
    const bool swap = orientation >= 5;
    std::vector<uint8_t> turned(image.pixels.size());
    const size_t out_w = swap ? h : w, out_h = swap ? w : h;
    for (size_t y = 0; y < out_h; ++y)
        for (size_t x = 0; x < out_w; ++x) {
            size_t sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x, sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y, sy = x; break;
            case 6: sx = y, sy = h - 1 - x; break;
            case 7: sx = w - 1 - y, sy = h - 1 - x; break;
            default: sx = w - 1 - y, sy = x; break; // 8
            }
            std::memcpy(&turned[(y * out_w + x) * c], &image.pixels[(sy * w + sx) * c], c);
        }
    image.pixels = std::move(turned);
    image.width = int(out_w);
    image.height = int(out_h);
}

Status decode_jpeg(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    image = Image{};
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF)
        return failure(StatusCode::corrupt, "not a JPEG file");
    jpeg_decompress_struct info{};
    ErrorState state;
    info.err = &quiet_errors(state, options.stop)->manager;
    std::vector<uint8_t> cmyk_row;
    Found found;
    Status status = read_jpeg(info, state, bytes, image, cmyk_row, options.max_pixels, found);
    if (status && (info.density_unit == 1 || info.density_unit == 2) && info.X_density > 0)
        image.ppi = ppi_from_per_inch(info.X_density * (info.density_unit == 2 ? 2.54 : 1.0));
    const int rows = int(info.output_scanline);
    jpeg_destroy_decompress(&info);
    if (!status) {
        image = Image{};
        return status;
    }
    if (state.stage == Stage::Rows && state.rows_at_end < 0) // an error stopped the rows
        image.warnings.push_back({true, "row " + std::to_string(rows + 1) + " of " + std::to_string(image.height) +
                                            " could not be decoded (" + state.message +
                                            "): the picture below it is missing"});
    add_warnings(state, found.multiple_scans, image);
    try {
        apply_exif_orientation(image, found.orientation);
    } catch (const std::bad_alloc &) {
        image = Image{};
        return failure(StatusCode::out_of_memory, "out of memory");
    }
    collapse_gray(image);
    take_texts(image, found.texts);
    image.lossy = true;
    return {};
}

Status encode_jpeg(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes)
{
    bytes.clear();
    if (Status s = check_encodable(image); !s)
        return s;
    if (image.width > 65500 || image.height > 65500)
        return failure(StatusCode::too_large, "JPEG holds at most 65500 x 65500 pixels");
    const std::vector<std::string> texts = texts_to_write(image, options);
    for (const std::string &text : texts)
        if (text.size() > kMaxCommentBytes)
            return failure(StatusCode::bad_argument, "a text of " + std::to_string(text.size()) +
                                                         " bytes does not fit a JPEG comment (at most " +
                                                         std::to_string(kMaxCommentBytes) + ")");
    const std::optional<int> ppi = ppi_to_write(image, options);
    if (ppi && *ppi > 65535)
        return failure(StatusCode::bad_argument, "JPEG states at most 65535 pixels per inch");
    std::vector<uint8_t> scratch(size_t(image.width) * 3);
    const WriteSettings settings{write_as_gray(image, options), ppi, std::clamp(options.jpeg_quality, 1, 100), &texts,
                                 scratch.data()};
    jpeg_compress_struct info{};
    ErrorState state;
    info.err = &quiet_errors(state)->manager;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    Status status = write_jpeg(info, state, &buffer, &size, image, settings);
    jpeg_destroy_compress(&info);
    if (status) {
        try {
            bytes.assign(buffer, buffer + size);
        } catch (const std::bad_alloc &) {
            status = failure(StatusCode::out_of_memory, "out of memory");
        }
    }
    std::free(buffer);
    return status;
}

} // namespace arcvane
