// Status values of the WSQ codec. Every failure is a distinct negative number so that a caller (or a
// bug report) can tell what went wrong; status_message() gives the one-line text for stderr.
#ifndef ARCVANE_WSQ_STATUS_H
#define ARCVANE_WSQ_STATUS_H

namespace arcvane::wsq {

enum Status : int {
    kOk = 0,
    kErrTruncated = -1,          // the stream ends inside a segment
    kErrNoSoi = -2,              // the stream does not start with the start-of-image marker
    kErrBadMarker = -3,          // a marker that is not allowed where it stands
    kErrBadSegmentLength = -4,   // a segment length that does not fit its contents or the stream
    kErrBadTransformTable = -5,  // filter lengths or coefficients that cannot be used
    kErrBadQuantTable = -6,
    kErrBadHuffmanTable = -7,    // table id out of range, too many codes, or an impossible code set
    kErrBadFrameHeader = -8,     // zero size, a second frame header, or a scale that is not finite
    kErrImageTooLarge = -9,
    kErrMissingTable = -10,      // a block or the reconstruction needs a table the stream never gave
    kErrBadHuffmanCode = -11,    // a bit pattern that is no code of the block's table
    kErrDataOverrun = -12,       // a code or its extra bits run past the block's data
    kErrTooManyCoefficients = -13,
    kErrBadSymbol = -14,         // a decoded symbol outside the WSQ alphabet
    kErrNoBlock = -15,           // the stream ends before any block
    kErrOutOfMemory = -16,
    kErrBadArgument = -17,       // encoder: null pixels, a size below 1, a depth other than 8
    kErrBadBitrate = -18,
    kErrCommentTooLong = -19,    // a comment that does not fit one segment
};

const char *status_message(int status);

} // namespace arcvane::wsq

#endif
