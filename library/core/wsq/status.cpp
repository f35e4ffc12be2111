#include "status.h"

namespace arcvane::wsq {

const char *status_message(int status)
{
    switch (status) {
    case kOk: return "no error";
    case kErrTruncated: return "stream ends inside a segment";
    case kErrNoSoi: return "missing start-of-image marker";
    case kErrBadMarker: return "unexpected or unknown marker";
    case kErrBadSegmentLength: return "segment length does not fit the stream";
    case kErrBadTransformTable: return "invalid transform table";
    case kErrBadQuantTable: return "invalid quantization table";
    case kErrBadHuffmanTable: return "invalid Huffman table";
    case kErrBadFrameHeader: return "invalid frame header";
    case kErrImageTooLarge: return "image size too large";
    case kErrMissingTable: return "a table needed for decoding is missing";
    case kErrBadHuffmanCode: return "invalid Huffman code in block data";
    case kErrDataOverrun: return "Huffman code runs past the block data";
    case kErrTooManyCoefficients: return "block data holds more coefficients than the subbands";
    case kErrBadSymbol: return "invalid symbol in block data";
    case kErrNoBlock: return "stream ends before the first block";
    case kErrOutOfMemory: return "out of memory";
    case kErrBadArgument: return "invalid image arguments";
    case kErrBadBitrate: return "invalid bit rate";
    case kErrCommentTooLong: return "comment too long for one segment";
    default: return "unknown error";
    }
}

} // namespace arcvane::wsq

#include <cstdio>

#include "wsq.h"
