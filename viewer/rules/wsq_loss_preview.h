// What writing the shown picture as WSQ at a bit rate would cost: the compressed size, the ratio and the
// PSNR against the picture, and the pictures the WSQ properties dialog's preview shows (as the file
// would decode, the original, the amplified difference) for a part of the picture at a zoom.
#ifndef ARCVANE_VIEWER_WSQ_LOSS_PREVIEW_H
#define ARCVANE_VIEWER_WSQ_LOSS_PREVIEW_H

#include <QImage>
#include <QLocale>
#include <QPointF>
#include <QSize>
#include <QString>

#include <arcvane/image.hpp>

namespace arcvane::viewer {

// The 8-bit gray picture a WSQ save of `picture` encodes (the window saves colour; WSQ keeps the mean
// of red, green and blue).
arcvane::Image WsqSourcePicture(const QImage &picture);

struct WsqLoss {
    QString error;                 // why it could not be worked out; empty when the figures stand
    double bitrate = 0;
    qint64 compressedBytes = 0;    // the WSQ data (without the comments a save adds)
    double ratio = 0;              // the gray picture's bytes over the compressed ones
    arcvane::ImageDifference difference; // decoded against the source
    arcvane::Image source, decoded;
};

// Encodes `source` (8-bit gray) at `bitrate` and decodes it again; safe on any thread.
WsqLoss MeasureWsqLoss(const arcvane::Image &source, double bitrate);

// "Compressed 12,345 bytes, ratio 14.20 : 1, PSNR 38.61 dB" (or the error).
QString WsqLossCaption(const WsqLoss &loss, const QLocale &locale = QLocale());

enum class PreviewMode { AsDecoded, Original, Difference };

// The part of the picture a view of `viewSize` shows at `zoom` (shown pixels per picture pixel) about
// `centre` (picture coordinates), drawn as the mode asks; parts outside the picture are left dark gray.
// The difference is |decoded - source| x difference_gain, so the largest difference shows white.
QImage PreviewPicture(const WsqLoss &loss, PreviewMode mode, QPointF centre, double zoom, QSize viewSize);

// "Difference x 8: black = equal, white = 32 or more" ("No difference" when there is none).
QString DifferenceScaleCaption(const WsqLoss &loss);

} // namespace arcvane::viewer

#endif
