#include "wsq_image_plugin.h"

#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "arcvane/image.hpp"
#include "arcvane/wsq_header.hpp"

namespace {

constexpr double kMetresPerInch = 0.0254;
constexpr double kDefaultBitrate = 0.75;
// Quality 1..100 spans 0.03..3 bits per pixel: 25 is the usual 0.75, 75 the near-lossless 2.25.
constexpr double kBitratePerQualityStep = 0.03;

// What QImage gives every image it makes: the screen's dots per inch, or 100 in a program without a
// screen. Read as "not stated" by the writer, and left on a picture whose stream states none.
int qt_default_dots_per_metre()
{
    return QImage(1, 1, QImage::Format_Grayscale8).dotsPerMeterX();
}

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

// The picture's size as the frame header states it; invalid when the stream has no frame header.
QSize stated_size(const QByteArray &stream)
{
    const arcvane::wsq::HeaderInfo header =
        arcvane::wsq::read_header_info(reinterpret_cast<const uint8_t *>(stream.constData()), size_t(stream.size()));
    return header.frame_present ? QSize(header.width, header.height) : QSize();
}

// The tables and comments before the frame header stay well within this.
constexpr qint64 kHeaderPeekBytes = qint64(1) << 20;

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
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(stream.constData()), size_t(stream.size()));
    // Qt's allocation limit holds for the decode too: a small stream may claim a huge picture, refused
    // by the decoder before its pixels are allocated (a gray pixel is a byte).
    arcvane::DecodeOptions options;
    if (const int megabytes = QImageReader::allocationLimit(); megabytes > 0)
        options.max_pixels = std::min(options.max_pixels, uint64_t(megabytes) << 20);
    arcvane::Image decoded;
    if (!arcvane::decode_image(bytes, *arcvane::format_by_id("wsq"), options, decoded))
        return false;
    QImage picture;
    if (!QImageIOHandler::allocateImage(QSize(decoded.width, decoded.height), QImage::Format_Grayscale8, &picture))
        return false;
    for (int y = 0; y < decoded.height; ++y)
        std::memcpy(picture.scanLine(y), decoded.pixels.data() + size_t(y) * decoded.row_bytes(), decoded.row_bytes());
    if (decoded.ppi) {
        const int dots_per_metre = int(std::lround(*decoded.ppi / kMetresPerInch));
        picture.setDotsPerMeterX(dots_per_metre);
        picture.setDotsPerMeterY(dots_per_metre);
    }
    // Texts a reader and the image both carry: the comments, the NIST_COM text, and what decoding
    // recovered from ("Damaged" when the picture is incomplete).
    QStringList paragraphs;
    auto put = [&](const QString &key, const QString &value) {
        picture.setText(key, value);
        paragraphs << key + QStringLiteral(": ") + value;
    };
    QStringList comments;
    for (const std::string &comment : decoded.comments)
        comments << QString::fromUtf8(comment.data(), qsizetype(comment.size()));
    if (!comments.isEmpty())
        put(QStringLiteral("Comment"), comments.join(QLatin1Char('\n')));
    if (!decoded.nist_com.empty()) {
        const std::string text = arcvane::nist_com_text(decoded.nist_com);
        put(QStringLiteral("NIST_COM"), QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    QStringList damage, notes;
    for (const arcvane::Warning &w : decoded.warnings)
        (w.damage ? damage : notes) << QString::fromUtf8(w.text.data(), qsizetype(w.text.size()));
    if (!damage.isEmpty())
        put(QStringLiteral("Damaged"), damage.join(QStringLiteral("; ")));
    if (!notes.isEmpty())
        put(QStringLiteral("Note"), notes.join(QStringLiteral("; ")));
    read_description_ = paragraphs.join(QStringLiteral("\n\n"));
    *image = picture;
    return true;
}

bool WsqImageHandler::write(const QImage &source)
{
    if (source.isNull())
        return false;
    const QImage gray = source.convertToFormat(QImage::Format_Grayscale8);
    arcvane::Image image;
    image.width = gray.width();
    image.height = gray.height();
    image.channels = 1;
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        std::memcpy(image.pixels.data() + size_t(y) * image.row_bytes(), gray.constScanLine(y), image.row_bytes());

    arcvane::EncodeOptions options;
    options.wsq_bitrate = quality_ >= 0 ? std::max(quality_, 1) * kBitratePerQualityStep : kDefaultBitrate;
    bool ok = false;
    if (const double given = description_entry(description_, QStringLiteral("Bitrate")).toDouble(&ok); ok)
        options.wsq_bitrate = given;
    // Every QImage starts at Qt's default resolution whether or not its source said so: that value is
    // taken as "not stated", and the stream says -1 unless the writer's "PPI" text gives one.
    const int stated = int(std::lround(source.dotsPerMeterX() * kMetresPerInch));
    if (source.dotsPerMeterX() != qt_default_dots_per_metre() && stated > 0)
        image.ppi = stated;
    if (const int given = description_entry(description_, QStringLiteral("PPI")).toInt(&ok); ok)
        image.ppi = given;
    QString comment = description_entry(description_, QStringLiteral("Comment"));
    if (comment.isEmpty())
        comment = source.text(QStringLiteral("Comment"));
    std::vector<std::string> texts;
    if (const QString nist = source.text(QStringLiteral("NIST_COM")); !nist.isEmpty())
        texts.push_back(nist.toUtf8().toStdString());
    if (!comment.isEmpty())
        texts.push_back(comment.toUtf8().toStdString());
    arcvane::take_texts(image, texts);

    std::vector<uint8_t> stream;
    return arcvane::encode_image(image, *arcvane::format_by_id("wsq"), options, stream) &&
           device()->write(reinterpret_cast<const char *>(stream.data()), qint64(stream.size())) == qint64(stream.size());
}

bool WsqImageHandler::supportsOption(ImageOption option) const
{
    return option == Quality || option == Description || option == ImageFormat || option == Size;
}

QVariant WsqImageHandler::option(ImageOption option) const
{
    switch (option) {
    case Quality:
        return quality_;
    case Description:
        return read_description_.isEmpty() ? description_ : read_description_;
    case ImageFormat:
        return QImage::Format_Grayscale8;
    case Size: {
        QIODevice *stream = device();
        if (!stream || !stream->isReadable())
            return {};
        const QSize size = stated_size(stream->peek(std::min(stream->bytesAvailable(), kHeaderPeekBytes)));
        return size.isValid() ? QVariant(size) : QVariant();
    }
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
