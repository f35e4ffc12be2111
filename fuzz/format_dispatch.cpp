// Arbitrary bytes through the format table's dispatch: signature sniffing, every library decoder by
// the format the bytes name (or the first byte picks one), the resolution parsers of every format, the
// WSQ header reader, and a re-encode of modest results into the same format.
#include <span>
#include <string>
#include <vector>

#include "arcvane/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace arcvane;
    const std::span<const uint8_t> bytes(data, size);
    std::vector<const Format *> readable;
    for (const Format &f : formats()) {
        (void)stated_ppi(bytes, f);
        if (f.readable())
            readable.push_back(&f);
    }
    const Format *format = sniff_format(bytes);
    if (!format || !format->readable())
        format = size ? readable[data[0] % readable.size()] : readable.front();

    DecodeOptions options;
    if (size >= 4) { // Type-8 data takes its size from beside the file; here from the last bytes
        options.type8_width = 1 + data[size - 1] % 128;
        options.type8_height = 1 + data[size - 2] % 128;
        options.type8_kind = data[size - 3] & 1;
    }
    Image image;
    const Status decoded = decode_image(bytes, *format, options, image);
    if (!decoded && (decoded.message.empty() || decoded.offset.value_or(0) > size))
        std::abort(); // a failure says what and, when it says where, a place inside the file
    if (decoded && format->writable() && uint64_t(image.width) * uint64_t(image.height) <= (uint64_t(1) << 16)) {
        std::vector<uint8_t> encoded;
        (void)encode_image(image, *format, {}, encoded);
    }
    WsqInfo header;
    (void)decode_wsq_info(bytes, header);
    return 0;
}
