// The Type-8 entries of imaging.h: decoded images the library keeps until its next decode, encoded
// blocks handed back through the caller's variable (released on the next call), and the described
// messages on stderr. The codec itself (formats/type8) keeps nothing and prints nothing.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "arcvane/imaging.h"
#include "../formats/type8.h"

static_assert(TYPE8_KIND_UNCOMPRESSED == arcvane::kType8Uncompressed && TYPE8_KIND_FACSIMILE == arcvane::kType8Facsimile);

namespace {

constexpr const char *kFacsimileBufferMessage =
    "%s: Type-8 ANSI/EIA-538-1988 facsimile compression algorithm (FAX Group 4 standard) output_buffer "
    "failed.\n";

// The decoded image handed out by both decoders; each decode releases the previous one.
unsigned char *g_output_image = nullptr;

unsigned char *new_output_image(int width, int height)
{
    std::free(g_output_image);
    g_output_image = nullptr;
    size_t pixels = 0, packed = 0;
    if (!arcvane::type8_plane_sizes(width, height, pixels, packed))
        return nullptr;
    g_output_image = static_cast<unsigned char *>(std::malloc(pixels));
    if (!g_output_image)
        std::fputs("Error: malloc for type8_output_image failed\n", stderr);
    return g_output_image;
}

// Releases the block the caller's output variable holds, encodes, and hands the new block over.
int encode(int kind, const unsigned char *gray, int width, int height, unsigned char **output, int *length)
{
    if (!output || !length)
        return 0;
    std::free(*output);
    *output = nullptr;
    *length = 0;
    std::vector<uint8_t> bytes;
    try {
        if (!arcvane::type8_encode(kind, gray, width, height, bytes))
            return 0;
    } catch (const std::bad_alloc &) {
        if (kind == TYPE8_KIND_FACSIMILE)
            std::fprintf(stderr, kFacsimileBufferMessage, "type8_encode_facsimile");
        else
            std::fputs("Error: malloc for output_type8_bytes failed\n", stderr);
        return 0;
    }
    auto *block = static_cast<unsigned char *>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!block) {
        std::fputs("Error: malloc for output_type8_bytes failed\n", stderr);
        return 0;
    }
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    *output = block;
    *length = int(bytes.size());
    return 1;
}

} // namespace

extern "C" unsigned char *type8_decode_uncompressed(const unsigned char *data, int length, int width, int height)
{
    unsigned char *image = new_output_image(width, height);
    if (!image)
        return nullptr;
    arcvane::type8_decode_into(TYPE8_KIND_UNCOMPRESSED, data, length > 0 ? size_t(length) : 0, width, height, image);
    return image;
}

extern "C" unsigned char *type8_decode_facsimile(const unsigned char *data, int length, int width, int height)
{
    unsigned char *image = new_output_image(width, height);
    if (!image)
        return nullptr;
    if (!arcvane::type8_decode_into(TYPE8_KIND_FACSIMILE, data, length > 0 ? size_t(length) : 0, width, height,
                                    image)) {
        std::fprintf(stderr, kFacsimileBufferMessage, "type8_decode_facsimile");
        return nullptr;
    }
    return image;
}

extern "C" int type8_encode_uncompressed(const unsigned char *gray, int width, int height, unsigned char **output,
                                         int *length)
{
    return encode(TYPE8_KIND_UNCOMPRESSED, gray, width, height, output, length);
}

extern "C" int type8_encode_facsimile(const unsigned char *gray, int width, int height, unsigned char **output,
                                      int *length)
{
    return encode(TYPE8_KIND_FACSIMILE, gray, width, height, output, length);
}
