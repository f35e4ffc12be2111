#include "wsq_loss_preview.h"

#include "image_saving.h"

#include <QPainter>

#include <cmath>

namespace arcvane::viewer {

namespace {

QImage GrayView(const arcvane::Image &image)
{
    // The library's rows are packed; QImage's scan lines are 4-byte aligned: a copy row by row.
    QImage out(image.width, image.height, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height; ++y)
        std::copy_n(image.pixels.data() + size_t(y) * image.row_bytes(), image.row_bytes(), out.scanLine(y));
    return out;
}

} // namespace

arcvane::Image WsqSourcePicture(const QImage &picture)
{
    if (picture.isNull())
        return {};
    return arcvane::to_gray(ColourImage(picture));
}

WsqLoss MeasureWsqLoss(const arcvane::Image &source, double bitrate)
{
    WsqLoss loss;
    loss.bitrate = bitrate;
    loss.source = source;
    const arcvane::Format &wsq = *arcvane::format_by_id("wsq");
    arcvane::EncodeOptions options;
    options.wsq_bitrate = bitrate;
    std::vector<uint8_t> bytes;
    if (const arcvane::Status status = arcvane::encode_image(source, wsq, options, bytes); !status) {
        loss.error = QString::fromStdString(status.message);
        return loss;
    }
    if (const arcvane::Status status = arcvane::decode_image(bytes, wsq, {}, loss.decoded); !status) {
        loss.error = QString::fromStdString(status.message);
        return loss;
    }
    loss.compressedBytes = qint64(bytes.size());
    loss.ratio = double(source.pixels.size()) / double(bytes.size());
    loss.difference = arcvane::compare_images(source, loss.decoded);
    return loss;
}

QString WsqLossCaption(const WsqLoss &loss, const QLocale &locale)
{
    if (!loss.error.isEmpty())
        return QStringLiteral("No WSQ preview: ") + loss.error;
    const double psnr = loss.difference.psnr();
    return QStringLiteral("Compressed %1 bytes, ratio %2 : 1, PSNR %3")
        .arg(locale.toString(loss.compressedBytes), locale.toString(loss.ratio, 'f', 2),
             std::isinf(psnr) ? QStringLiteral("infinite (no loss)")
                              : locale.toString(psnr, 'f', 2) + QStringLiteral(" dB"));
}

QImage PreviewPicture(const WsqLoss &loss, PreviewMode mode, QPointF centre, double zoom, QSize viewSize)
{
    QImage view(viewSize, QImage::Format_RGB32);
    view.fill(QColor(64, 64, 64));
    if (!loss.error.isEmpty() || loss.source.pixels.empty() || zoom <= 0 || viewSize.isEmpty())
        return view;
    const arcvane::Image shown =
        mode == PreviewMode::Original    ? loss.source
        : mode == PreviewMode::AsDecoded ? loss.decoded
                                         : arcvane::difference_image(loss.source, loss.decoded,
                                                                     arcvane::difference_gain(loss.difference));
    QPainter painter(&view);
    // Picture point `centre` at the view's middle; each picture pixel a zoom x zoom square.
    painter.translate(viewSize.width() / 2.0 - centre.x() * zoom, viewSize.height() / 2.0 - centre.y() * zoom);
    painter.scale(zoom, zoom);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom < 1);
    painter.drawImage(QPointF(0, 0), GrayView(shown));
    return view;
}

QString DifferenceScaleCaption(const WsqLoss &loss)
{
    const int largest = loss.difference.max_difference;
    if (!loss.error.isEmpty() || largest == 0)
        return QStringLiteral("No difference");
    const int gain = arcvane::difference_gain(loss.difference);
    return QStringLiteral("Difference x %1: black = equal, white = %2 or more (largest %3)")
        .arg(gain)
        .arg((255 + gain - 1) / gain)
        .arg(largest);
}

} // namespace arcvane::viewer
