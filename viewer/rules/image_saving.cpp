#include "image_saving.h"

#include "save_rules.h"
#include "type8_rules.h"

#include <arcvane/engine.hpp>
#include <arcvane/imaging.h>

#include <QBuffer>
#include <QImageWriter>

namespace arcvane::viewer {

namespace {

SaveOutcome Failed(QString reason) { return {false, std::move(reason)}; }

SaveOutcome WriteBytes(const QString &fileName, std::span<const uint8_t> bytes)
{
    if (const arcvane::Status status = arcvane::engine::write_file_atomically(fileName.toStdString(), bytes); !status)
        return Failed(QString::fromStdString(status.message));
    return {true, {}};
}

SaveOutcome Encode(const arcvane::Image &image, const QString &fileName, const char *id,
                   const arcvane::EncodeOptions &options)
{
    std::vector<uint8_t> bytes;
    if (const arcvane::Status status = arcvane::encode_image(image, *arcvane::format_by_id(id), options, bytes); !status)
        return Failed(QString::fromStdString(status.message));
    return WriteBytes(fileName, bytes);
}

// Windows icons are the one save format only Qt writes.
SaveOutcome WriteIcon(const QImage &picture, const QString &fileName)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "ico");
    if (!writer.write(picture))
        return Failed(writer.errorString());
    return WriteBytes(fileName, {reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())});
}

// The formats the window names by a Qt-written extension, as the engine's format ids.
const char *ToolkitExtensionFormat(const QByteArray &qtFormat)
{
    return qtFormat == "png" ? "png" : qtFormat == "jpeg" ? "jpg" : qtFormat == "bmp" ? "bmp"
         : qtFormat == "tiff" ? "tif" : qtFormat == "ppm" ? "ppm" : nullptr;
}

// WSQ output takes the bit rate, resolution and comment the window gave the library; an unknown
// resolution there (-1) is written as unknown, whatever the file said.
arcvane::EncodeOptions WsqOptions()
{
    arcvane::EncodeOptions options;
    options.wsq_bitrate = get_wsq_bitrate();
    if (const int ppi = get_wsq_ppi(); ppi > 0)
        options.ppi = ppi;
    else
        options.keep_ppi = false;
    if (const char *comment = get_wsq_comment(); comment && *comment)
        options.comment = comment;
    return options;
}

SaveOutcome WriteType8(const QImage &picture, const QString &fileName, int kind, bool invert,
                       Type8SaveValues &values)
{
    const std::vector<unsigned char> gray = Type8Gray(picture, invert);
    values.width = picture.width();
    values.height = picture.height();
    values.compression = kind;
    arcvane::Image image;
    image.width = values.width;
    image.height = values.height;
    image.channels = 1;
    image.pixels.assign(gray.begin(), gray.end());
    const SaveOutcome data = Encode(image, fileName, kind == TYPE8_KIND_UNCOMPRESSED ? "type8" : "type8-g4", {});
    if (!data.saved)
        return data;
    values.sideFileName = type8::side_file_name(fileName);
    const std::string side = arcvane::engine::side_file_text(kind, values.width, values.height);
    return WriteBytes(values.sideFileName, {reinterpret_cast<const uint8_t *>(side.data()), side.size()});
}

} // namespace

arcvane::Image ColourImage(const QImage &picture, const arcvane::Image &said)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    arcvane::Image image;
    image.width = rgb.width();
    image.height = rgb.height();
    image.channels = 3;
    image.pixels.resize(image.row_bytes() * size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        std::memcpy(image.pixels.data() + size_t(y) * image.row_bytes(), rgb.constScanLine(y), image.row_bytes());
    image.ppi = said.ppi;
    image.comments = said.comments;
    image.nist_com = said.nist_com;
    return image;
}

QString LibraryOutputName(const QString &fileName, std::string_view writtenExtension)
{
    // The library's rule: a name whose extension does not start with the format's three letters (any
    // case) gets the extension appended.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString letters = dot < 0 ? QString() : fileName.mid(dot + 1, 3).toLower();
    const QString written = QString::fromLatin1(writtenExtension.data(), qsizetype(writtenExtension.size()));
    return dot >= 0 && letters == written ? fileName : fileName + u'.' + written;
}

SaveOutcome WriteImage(const QImage &picture, const QString &fileName, int index, bool invertType8,
                       Type8SaveValues &type8Values, const arcvane::Image &said)
{
    if (picture.isNull())
        return Failed(QStringLiteral("There is no image to save."));
    arcvane::EncodeOptions colour;
    colour.keep_gray = false; // the window's saves are 24-bit wherever the format allows
    if (const auto format = ToolkitWriterFormat(fileName)) {
        if (const char *id = ToolkitExtensionFormat(*format))
            return Encode(ColourImage(picture, said), fileName, id, colour);
        return WriteIcon(picture, fileName);
    }
    // BMP, TIF, PNG and JPG chosen for a name of another extension get theirs appended.
    if (const auto fallback = ToolkitFallbackFor(index))
        return Encode(ColourImage(picture, said), fileName + fallback->extension,
                      ToolkitExtensionFormat(fallback->format), colour);
    if (index >= 1 && index < SaveFormatType8Uncompressed) {
        const arcvane::Format &format = *arcvane::format_by_id(LibraryFormatId(index));
        const arcvane::EncodeOptions options = format.id == "wsq" ? WsqOptions() : colour;
        return Encode(ColourImage(picture, said), LibraryOutputName(fileName, format.written_extension()),
                      LibraryFormatId(index), options);
    }
    if (index == SaveFormatType8Uncompressed || index == SaveFormatType8Facsimile)
        return WriteType8(picture, fileName, index == SaveFormatType8Uncompressed ? TYPE8_KIND_UNCOMPRESSED
                                                                                     : TYPE8_KIND_FACSIMILE,
                          invertType8, type8Values);
    return Failed(QStringLiteral("Unknown save format %1.").arg(index));
}

} // namespace arcvane::viewer
