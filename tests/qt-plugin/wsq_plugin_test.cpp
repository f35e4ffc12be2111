// The WSQ image plugin through Qt's own image I/O: format lists, real files, round trips with the
// writer's options, detection by content, and damaged streams. QT_PLUGIN_PATH names the plugin folder
// (the build tree here; the package test points it at the installed tree).
#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QtTest>

#include <cmath>

namespace {

QImage ridges(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            row[x] = uchar(128 + 100 * std::sin(std::hypot(x - width / 2.0, y - height / 2.5) / 2.3));
    }
    return image;
}

QByteArray write_wsq(const QImage &image, int quality = -1, const QList<QPair<QString, QString>> &texts = {})
{
    QByteArray stream;
    QBuffer buffer(&stream);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "wsq");
    writer.setQuality(quality);
    for (const auto &[key, text] : texts)
        writer.setText(key, text);
    if (!writer.write(image))
        qWarning() << "writing failed:" << writer.errorString();
    return stream;
}

// Reads without naming the format, so the plugin must recognise the stream by its content.
QImage read_detected(const QByteArray &stream, QByteArray *format = nullptr)
{
    QBuffer buffer;
    buffer.setData(stream);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (format)
        *format = reader.format();
    return reader.read();
}

} // namespace

class WsqPluginTest : public QObject {
    Q_OBJECT

private slots:
    void isListedWithItsMimeType()
    {
        QVERIFY(QImageReader::supportedImageFormats().contains("wsq"));
        QVERIFY(QImageWriter::supportedImageFormats().contains("wsq"));
        QVERIFY(QImageReader::supportedMimeTypes().contains("image/x-wsq"));
    }

    void readsRealFilesAsGrayWithTheirResolution()
    {
        const QDir dir(QStringLiteral(ARCVANE_CONFORMANCE_DIR "/wsq"));
        if (!dir.exists())
            QSKIP("conformance folder ../shared/conformance/wsq is absent");
        const struct {
            const char *name;
            int ppi;
        } files[] = {{"fp-8", 255}, {"sample", 500}};
        for (const auto &file : files) {
            QImageReader reader(dir.filePath(QString::fromLatin1(file.name) + QStringLiteral(".wsq")));
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(image.format(), QImage::Format_Grayscale8);
            QCOMPARE(image.dotsPerMeterX(), int(std::lround(file.ppi / 0.0254)));
            QVERIFY(image.text(QStringLiteral("NIST_COM")).startsWith(QStringLiteral("NIST_COM")));
            const QImage reference(dir.filePath(QString::fromLatin1(file.name) + QStringLiteral(".ref.pgm")));
            QCOMPARE(image.size(), reference.size());
            const QImage expected = reference.convertToFormat(QImage::Format_Grayscale8);
            int worst = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    worst = std::max(worst, std::abs(image.constScanLine(y)[x] - expected.constScanLine(y)[x]));
            QVERIFY(worst <= 1);
        }
        const QImage sample(dir.filePath(QStringLiteral("sample.wsq")));
        QVERIFY(!sample.text(QStringLiteral("Comment")).isEmpty());
    }

    void roundTripsWithQualityResolutionAndComment()
    {
        QImage picture = ridges(200, 160);
        picture.setDotsPerMeterX(int(std::lround(1000 / 0.0254)));
        picture.setDotsPerMeterY(picture.dotsPerMeterX());
        const QByteArray fine = write_wsq(picture, 75, {{QStringLiteral("Comment"), QStringLiteral("station 4")}});
        QVERIFY(fine.startsWith(QByteArray("\xFF\xA0", 2)));
        QByteArray format;
        const QImage back = read_detected(fine, &format);
        QCOMPARE(format, QByteArray("wsq"));
        QCOMPARE(back.size(), picture.size());
        QCOMPARE(back.dotsPerMeterX(), picture.dotsPerMeterX());
        QCOMPARE(back.text(QStringLiteral("Comment")), QStringLiteral("station 4"));
        const QString nist = back.text(QStringLiteral("NIST_COM"));
        QVERIFY2(nist.contains(QStringLiteral("WSQ_BITRATE 2.250000")) && nist.contains(QStringLiteral("PPI 1000")),
                 qPrintable(nist));
        long error = 0;
        for (int y = 0; y < back.height(); ++y)
            for (int x = 0; x < back.width(); ++x)
                error += std::abs(back.constScanLine(y)[x] - picture.constScanLine(y)[x]);
        QVERIFY(double(error) / (200 * 160) < 4);

        // The default rate is the usual 0.75; explicit texts win over quality and the image's resolution.
        const QByteArray usual = write_wsq(picture);
        QVERIFY(usual.size() < fine.size());
        const QImage custom = read_detected(
            write_wsq(picture, 75, {{QStringLiteral("Bitrate"), QStringLiteral("1.5")}, {QStringLiteral("PPI"), QStringLiteral("300")}}));
        QVERIFY(custom.text(QStringLiteral("NIST_COM")).contains(QStringLiteral("WSQ_BITRATE 1.500000")));
        QCOMPARE(custom.dotsPerMeterX(), int(std::lround(300 / 0.0254)));

        // A picture that never had a resolution states none, whatever Qt's default is in the program:
        // without a screen it is 100 dots per inch (Qt Test makes it 96, switched off here).
        QCoreApplication::setAttribute(Qt::AA_Use96Dpi, false);
        const QImage unstated = read_detected(write_wsq(ridges(40, 30)));
        QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
        QVERIFY2(unstated.text(QStringLiteral("NIST_COM")).contains(QStringLiteral("PPI -1")),
                 qPrintable(unstated.text(QStringLiteral("NIST_COM"))));

        // Colour pictures are stored as Qt's gray of them.
        QImage colour(40, 30, QImage::Format_RGB32);
        colour.fill(QColor(200, 40, 40));
        const QImage gray = read_detected(write_wsq(colour));
        QCOMPARE(gray.format(), QImage::Format_Grayscale8);
        const int expected = colour.convertToFormat(QImage::Format_Grayscale8).pixelColor(0, 0).red();
        QVERIFY2(std::abs(gray.pixelColor(20, 15).red() - expected) <= 3, qPrintable(QString::number(expected)));
    }

    // A few hundred bytes may claim a picture of gigabytes: the size comes from the header, and Qt's
    // allocation limit refuses it before anything is decoded.
    void answersTheSizeFromTheHeaderAndRefusesHugeClaims()
    {
        const QByteArray stream = write_wsq(ridges(64, 48));
        const qsizetype frame = stream.indexOf(QByteArray("\xFF\xA2", 2));
        QVERIFY(frame > 0);
        QByteArray huge = stream;
        for (const qsizetype at : {frame + 6, frame + 8}) { // height, then width: 16384 each
            huge[at] = char(0x40);
            huge[at + 1] = 0;
        }
        const int limit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(64); // MB; the claim needs 256
        for (const QByteArray &data : {stream, huge}) {
            QBuffer buffer;
            buffer.setData(data);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "wsq");
            const QSize claimed = data == huge ? QSize(16384, 16384) : QSize(64, 48);
            QCOMPARE(reader.size(), claimed);
            const QImage image = reader.read();
            QCOMPARE(image.isNull(), data == huge);
        }
        QImageReader::setAllocationLimit(limit);
    }

    // A damaged stream either fails or is read with its damage in the "Damaged" text, never silently.
    void damagedStreamsFailOrSaySo()
    {
        const QByteArray stream = write_wsq(ridges(96, 80));
        QByteArray scrambled = stream;
        for (qsizetype i = stream.size() / 3; i < stream.size(); i += 7)
            scrambled[i] = char(scrambled[i] ^ 0x5A);
        const QByteArray beforeLastBlock = stream.left(stream.lastIndexOf(QByteArray("\xFF\xA3", 2)));
        for (const QByteArray &damaged : {stream.left(stream.size() / 2), stream.left(40), scrambled, beforeLastBlock,
                                          QByteArray("\xFF\xA0\xFF\xA8\xFF\xFF", 6)}) {
            QBuffer buffer;
            buffer.setData(damaged);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "wsq");
            const QImage image = reader.read();
            if (damaged == beforeLastBlock) {
                QVERIFY(!image.isNull());
                QVERIFY2(image.text(QStringLiteral("Damaged")).startsWith(QStringLiteral("the stream ends after block")),
                         qPrintable(image.text(QStringLiteral("Damaged"))));
                QCOMPARE(reader.text(QStringLiteral("Damaged")), image.text(QStringLiteral("Damaged")));
                continue;
            }
            if (damaged == scrambled && !image.isNull())
                continue; // damage inside block data may still decode to some picture
            QVERIFY(image.isNull() || !image.text(QStringLiteral("Damaged")).isEmpty());
        }
        // Other formats are not taken for WSQ.
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        QVERIFY(ridges(8, 8).save(&out, "PNG"));
        QByteArray format;
        QVERIFY(!read_detected(png, &format).isNull());
        QCOMPARE(format, QByteArray("png"));
    }
};

QTEST_GUILESS_MAIN(WsqPluginTest)
#include "wsq_plugin_test.moc"
