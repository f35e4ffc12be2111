#include "image_saving.h"

#include "save_rules.h"
#include "type8_rules.h"

#include <arcvane/imaging.h>

#include <QFile>
#include <QImageWriter>
#include <QSaveFile>

namespace arcvane::viewer {

namespace {

// The encoders release the block a variable holds before storing the next one, so the two
// variables live as long as the program.
unsigned char *Type8UncompressedBytes = nullptr;
unsigned char *Type8FacsimileBytes = nullptr;

SaveOutcome Failed(QString reason) { return {false, std::move(reason)}; }

SaveOutcome WriteWithQt(const QImage &image, const QString &fileName, const QByteArray &format)
{
    QImageWriter writer(fileName, format);
    if (writer.write(image))
        return {true, {}};
    return Failed(writer.errorString());
}

QString LibraryFailure(int status)
{
    switch (status) {
    case -2:
        return QStringLiteral("The file could not be created.");
    case -3:
        return QStringLiteral("The file could not be written completely.");
    case IMG_WRITE_FAILED: {
        const char *message = nullptr;
        get_last_error_message(&message);
        return message ? QString::fromUtf8(message) : QStringLiteral("The image could not be written.");
    }
    default:
        return QStringLiteral("The image could not be encoded (status %1).").arg(status);
    }
}

SaveOutcome WriteWithLibrary(const QImage &image, const QString &fileName, int index)
{
    const std::vector<unsigned char> planes = PlanarRgb(image);
    const int status = write_image_file(fileName.toUtf8().constData(), index, image.width(), image.height(),
                                        planes.data());
    if (status == 1)
        return {true, {}};
    return Failed(LibraryFailure(status));
}

SaveOutcome WriteFile(const QString &fileName, const QByteArray &bytes)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Failed(file.errorString());
    return {true, {}};
}

SaveOutcome WriteType8(const QImage &image, const QString &fileName, int kind, bool invert, Type8SaveValues &values)
{
    const std::vector<unsigned char> gray = Type8Gray(image, invert);
    values.width = image.width();
    values.height = image.height();
    values.compression = kind;

    unsigned char **output = kind == TYPE8_KIND_UNCOMPRESSED ? &Type8UncompressedBytes : &Type8FacsimileBytes;
    int length = 0;
    const int status = kind == TYPE8_KIND_UNCOMPRESSED
                           ? type8_encode_uncompressed(gray.data(), values.width, values.height, output, &length)
                           : type8_encode_facsimile(gray.data(), values.width, values.height, output, &length);
    if (status != 1 || !*output || length < 0)
        return Failed(QStringLiteral("The Type-8 encoder failed."));

    const SaveOutcome image8 = WriteFile(fileName, QByteArray(reinterpret_cast<const char *>(*output), length));
    if (!image8.saved)
        return image8;
    values.sideFileName = type8::side_file_name(fileName);
    return WriteFile(values.sideFileName, Type8SideFileText(kind, values.width, values.height));
}

} // namespace

SaveOutcome WriteImage(const QImage &image, const QString &fileName, int index, bool invertType8,
                       Type8SaveValues &type8Values)
{
    if (image.isNull())
        return Failed(QStringLiteral("There is no image to save."));
    if (const auto format = ToolkitWriterFormat(fileName))
        return WriteWithQt(image, fileName, *format);
    // The library accepts BMP, TIF, PNG and JPG without writing them: Qt writes them, under the name
    // the library would have used.
    if (const auto fallback = ToolkitFallbackFor(index))
        return WriteWithQt(image, fileName + fallback->extension, fallback->format);
    if (index >= 1 && index < SaveFormatType8Uncompressed)
        return WriteWithLibrary(image, fileName, index);
    if (index == SaveFormatType8Uncompressed || index == SaveFormatType8Facsimile)
        return WriteType8(image, fileName, index == SaveFormatType8Uncompressed ? TYPE8_KIND_UNCOMPRESSED
                                                                                   : TYPE8_KIND_FACSIMILE,
                          invertType8, type8Values);
    return Failed(QStringLiteral("Unknown save format %1.").arg(index));
}

} // namespace arcvane::viewer
