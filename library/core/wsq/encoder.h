// The WSQ encoder proper: a gray raster in, a complete stream out.
#ifndef ARCVANE_WSQ_ENCODER_H
#define ARCVANE_WSQ_ENCODER_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "status.h"

namespace arcvane::wsq {

// comment: null for none; a NIST_COM text is merged into the attribute comment, anything else (an
// empty text included) follows it as a comment segment of its own.
Status encode(const uint8_t *pixels, int width, int height, float bitrate, int ppi, const char *comment,
              std::vector<uint8_t> &stream);
// The same with any number of texts: the first NIST_COM text is merged into the attribute comment,
// every other text follows as a comment segment of its own, in order.
Status encode(const uint8_t *pixels, int width, int height, float bitrate, int ppi,
              std::span<const std::string> texts, std::vector<uint8_t> &stream);

} // namespace arcvane::wsq

#endif
