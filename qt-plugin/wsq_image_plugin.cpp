#include "wsq_image_plugin.h"

#include <QIODevice>
#include <QImage>
#include <QVariant>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "arcvane/wsq_header.hpp"
#include "core/wsq/nist_comment.h"
#include "core/wsq/wsq.h"

namespace {

constexpr double kMetresPerInch = 0.0254;
constexpr double kDefaultBitrate = 0.75;
// Quality 1..100 spans 0.03..3 bits per pixel: 25 is the usual 0.75, 75 the near-lossless 2.25.
constexpr double kBitratePerQualityStep = 0.03;

struct FreeDeleter {
    void operator()(unsigned char *p) const { std::free(p); }
};
using Block = std::unique_ptr<unsigned char, FreeDeleter>;

// QImageWriter::setText joins its entries as "Key: value" paragraphs.
QString description_entry(const QString &description, const QString &key)
{
    for (const QString &entry : description.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        if (colon > 0 && entry.left(colon).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return entry.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

bool WsqImageHandler::canRead(QIODevice *device)
{
    return device && device->peek(2) == QByteArray("\xFF\xA0", 2);
}

bool WsqImageHandler::canRead() const
{
    if (!canRead(device()))
        return false;
    setFormat("wsq");
    return true;
}

bool WsqImageHandler::read(QImage *image)
{
    const QByteArray stream = device()->readAll();
    if (stream.size() > INT_MAX)
        return false;
    const auto *data = reinterpret_cast<const unsigned char *>(stream.constData());
    unsigned char *raw = nullptr;
    int width = 0, height = 0, depth = 0, ppi = -1, lossy = 0, encoder = 0, implementation = 0;
    const int status = wsq_decode_mem(&raw, &width, &height, &depth, &ppi, &lossy, &encoder, &implementation, data,
                                      int(stream.size()));
    const Block pixels(raw);
    QImage decoded;
    if (status != 0 || !QImageIOHandler::allocateImage(QSize(width, height), QImage::Format_Grayscale8, &decoded))
        return false;
    for (int y = 0; y < height; ++y)
        std::memcpy(decoded.scanLine(y), pixels.get() + size_t(y) * size_t(width), size_t(width));
    if (ppi > 0) {
        const int dots_per_metre = int(std::lround(ppi / kMetresPerInch));
        decoded.setDotsPerMeterX(dots_per_metre);
        decoded.setDotsPerMeterY(dots_per_metre);
    }
    QStringList plain;
    for (const std::string &comment : arcvane::wsq::read_header_info(data, size_t(stream.size())).comments) {
        const QString text = QString::fromUtf8(comment.data(), qsizetype(comment.size()));
        if (arcvane::wsq::is_nist_comment(comment.data(), comment.size()))
            decoded.setText(QString::fromLatin1(arcvane::wsq::kNistComment), text);
        else
            plain << text;
    }
    if (!plain.isEmpty())
        decoded.setText(QStringLiteral("Comment"), plain.join(QLatin1Char('\n')));
    *image = decoded;
    return true;
}

bool WsqImageHandler::write(const QImage &source)
{
    if (source.isNull())
        return false;
    const QImage gray = source.convertToFormat(QImage::Format_Grayscale8);
    const int width = gray.width(), height = gray.height();
    std::vector<unsigned char> packed(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(packed.data() + size_t(y) * size_t(width), gray.constScanLine(y), size_t(width));

    double bitrate = quality_ >= 0 ? std::max(quality_, 1) * kBitratePerQualityStep : kDefaultBitrate;
    bool ok = false;
    if (const double given = description_entry(description_, QStringLiteral("Bitrate")).toDouble(&ok); ok)
        bitrate = given;
    int ppi = int(std::lround(source.dotsPerMeterX() * kMetresPerInch));
    if (const int given = description_entry(description_, QStringLiteral("PPI")).toInt(&ok); ok)
        ppi = given;
    QString comment = description_entry(description_, QStringLiteral("Comment"));
    if (comment.isEmpty())
        comment = source.text(QStringLiteral("Comment"));
    const QByteArray comment_bytes = comment.toUtf8();

    unsigned char *raw = nullptr;
    int length = 0;
    const int status = wsq_encode_buffer(&raw, &length, float(bitrate), packed.data(), width, height, 8, ppi,
                                         comment_bytes.isEmpty() ? nullptr : comment_bytes.constData());
    const Block stream(raw);
    return status == 0 && device()->write(reinterpret_cast<const char *>(stream.get()), length) == length;
}

bool WsqImageHandler::supportsOption(ImageOption option) const
{
    return option == Quality || option == Description || option == ImageFormat;
}

QVariant WsqImageHandler::option(ImageOption option) const
{
    switch (option) {
    case Quality:
        return quality_;
    case Description:
        return description_;
    case ImageFormat:
        return QImage::Format_Grayscale8;
    default:
        return {};
    }
}

void WsqImageHandler::setOption(ImageOption option, const QVariant &value)
{
    if (option == Quality)
        quality_ = value.toInt();
    else if (option == Description)
        description_ = value.toString();
}

QImageIOPlugin::Capabilities WsqImagePlugin::capabilities(QIODevice *device, const QByteArray &format) const
{
    if (format == "wsq")
        return CanRead | CanWrite;
    if (!format.isEmpty() || !device || !device->isOpen())
        return {};
    Capabilities capabilities;
    if (device->isReadable() && WsqImageHandler::canRead(device))
        capabilities |= CanRead;
    if (device->isWritable())
        capabilities |= CanWrite;
    return capabilities;
}

QImageIOHandler *WsqImagePlugin::create(QIODevice *device, const QByteArray &format) const
{
    auto *handler = new WsqImageHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("wsq") : format);
    return handler;
}
