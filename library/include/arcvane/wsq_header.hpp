// What a WSQ stream says about itself, for showing to a user: every comment segment, the frame
// header and the tables and blocks it holds, read without decoding the picture.
#ifndef ARCVANE_WSQ_HEADER_HPP
#define ARCVANE_WSQ_HEADER_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Everything declared here is the library's public interface, exported from the shared library.
#pragma GCC visibility push(default)

namespace arcvane::wsq {

struct HeaderInfo {
    bool frame_present = false;
    int black = 0, white = 0, width = 0, height = 0;
    double shift = 0, scale = 0;
    int encoder = 0, implementation = 0;
    std::vector<std::string> comments; // the text of every comment segment, in stream order
    size_t comments_before_first_block = 0; // how many of them come before the first block
    int transform_tables = 0, quantization_tables = 0, huffman_tables = 0, blocks = 0;
    bool end_marker = false; // the stream ends with its end-of-image marker
    std::string stopped;     // why the walk stopped before the end-of-image marker; empty when it did not
};

// Walks the marker segments of a stream; never reads outside [data, data + size).
HeaderInfo read_header_info(const uint8_t *data, size_t size);

// The "NAME value" lines of a NIST_COM comment, in order; empty when the text is not one.
std::vector<std::pair<std::string, std::string>> nist_comment_fields(const std::string &text);

// Why a stream does not decode ("missing start-of-image marker", ...); empty when it decodes.
std::string decode_failure_reason(const uint8_t *data, size_t size);

} // namespace arcvane::wsq

#pragma GCC visibility pop

#endif
