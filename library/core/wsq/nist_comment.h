// The NIST_COM attribute comment: "NAME value" lines joined by line feeds, the first line being
// "NIST_COM <number of lines>".
#ifndef ARCVANE_WSQ_NIST_COMMENT_H
#define ARCVANE_WSQ_NIST_COMMENT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arcvane::wsq {

inline constexpr char kNistComment[] = "NIST_COM";

// The attributes the encoder writes, in its order: they describe one WSQ encoding of the picture, so
// they stay with that stream and are left out of the texts other formats store.
inline constexpr std::string_view kEncodingAttributes[] = {"PIX_WIDTH", "PIX_HEIGHT",  "PIX_DEPTH",
                                                           "PPI",       "LOSSY",       "COLORSPACE",
                                                           "COMPRESSION", "WSQ_BITRATE"};
bool is_encoding_attribute(std::string_view name);

bool is_nist_comment(const char *text, size_t length);
// The "NAME value" lines of any comment text, in order (a line without a value has an empty one).
std::vector<std::pair<std::string, std::string>> comment_lines(const char *text, size_t length);
// The PPI attribute, or -1 when there is none or it is not a number.
int nist_comment_ppi(const char *text, size_t length);

// The attribute comment of an encoded image. A caller comment that is itself a NIST_COM text keeps
// its other lines; ours replace lines of the same name or are appended.
std::string make_nist_comment(int width, int height, int ppi, float bitrate, const char *caller_comment);

} // namespace arcvane::wsq

#endif
