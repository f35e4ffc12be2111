// Writing an image in every save format and reading the file back: Qt's formats through QImageReader,
// the library's through read_image_file, Type-8 through the library's decoders and the side file.
#include "image_saving.h"
#include "save_rules.h"

#include <arcvane/imaging.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

using namespace arcvane::viewer;

namespace {

// A smooth colour picture (so lossy codecs stay close) whose planes all differ.
QImage Picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(40 + 3 * x, 60 + 2 * y, 200 - x - y));
    return image;
}

int Gray(QRgb pixel) { return (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3; }

enum class Expect { Colour, Gray, Bilevel };

// Largest difference between the written picture, as the format keeps it, and what came back.
int LargestDifference(const QImage &written, const QImage &back, Expect expect)
{
    int largest = 0;
    for (int y = 0; y < written.height(); ++y)
        for (int x = 0; x < written.width(); ++x) {
            const QRgb want = written.pixel(x, y);
            const QRgb got = back.pixel(x, y);
            if (expect == Expect::Colour) {
                largest = std::max({largest, std::abs(qRed(want) - qRed(got)), std::abs(qGreen(want) - qGreen(got)),
                                    std::abs(qBlue(want) - qBlue(got))});
            } else {
                const int gray = expect == Expect::Gray ? Gray(want) : (Gray(want) < 128 ? 0 : 255);
                largest = std::max({largest, std::abs(gray - qRed(got)), std::abs(gray - qGreen(got)),
                                    std::abs(gray - qBlue(got))});
            }
        }
    return largest;
}

QImage FromPlanes(const unsigned char *planes, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    const size_t plane = size_t(width) * size_t(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = size_t(y) * size_t(width) + size_t(x);
            image.setPixel(x, y, qRgb(planes[at], planes[plane + at], planes[2 * plane + at]));
        }
    return image;
}

QByteArray FileBytes(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ImageSavingTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    const QImage picture = Picture(37, 29);

    QString Path(const QString &name) const { return QDir(folder.path()).filePath(name); }

private slots:
    void init()
    {
        set_wsq_bitrate(2.25);
        set_wsq_ppi(500);
        set_wsq_comment("");
    }

    // A Qt-written extension decides the format whatever the chosen entry, in any case.
    void qtFormats_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("png") << "a.png" << 4 << QByteArray("png") << 0;
        QTest::newRow("PNG under the WSQ entry") << "b.PNG" << 1 << QByteArray("png") << 0;
        QTest::newRow("png under a Type-8 entry") << "c.png" << 13 << QByteArray("png") << 0;
        QTest::newRow("bmp") << "a.bmp" << 2 << QByteArray("bmp") << 0;
        QTest::newRow("tif") << "a.tif" << 3 << QByteArray("tiff") << 0;
        QTest::newRow("tiff") << "a.TIFF" << 3 << QByteArray("tiff") << 0;
        QTest::newRow("pnm") << "a.pnm" << 12 << QByteArray("ppm") << 0;
        QTest::newRow("ico") << "a.ico" << 4 << QByteArray("ico") << 0;
        QTest::newRow("jpg") << "a.jpg" << 5 << QByteArray("jpeg") << 12;
        QTest::newRow("jpeg") << "a.Jpeg" << 5 << QByteArray("jpeg") << 12;
    }
    void qtFormats()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QFETCH(QByteArray, format);
        QFETCH(int, tolerance);
        Type8SaveValues type8;
        const SaveOutcome outcome = WriteImage(picture, Path(name), index, false, type8);
        QVERIFY2(outcome.saved, qPrintable(outcome.reason));
        QImageReader reader(Path(name));
        QCOMPARE(reader.format(), format);
        const QImage back = reader.read();
        QCOMPARE(back.size(), picture.size());
        QVERIFY(LargestDifference(picture, back, Expect::Colour) <= tolerance);
        QVERIFY(!QFile::exists(Path(ReplaceFileExtension(name, QStringLiteral(".txt")))));
    }

    // BMP, TIF, PNG and JPG under a name Qt does not write: Qt writes them with the extension appended.
    void qtFormatsUnderOtherNames()
    {
        const QList<QPair<int, QByteArray>> entries = {{2, "bmp"}, {3, "tiff"}, {4, "png"}, {5, "jpeg"}};
        for (const auto &[index, format] : entries) {
            Type8SaveValues type8;
            const QString name = Path(QStringLiteral("plain%1.dat").arg(index));
            QVERIFY(WriteImage(picture, name, index, false, type8).saved);
            const QString written = name + QString::fromUtf8(SaveFormats()[index - 1].extension);
            QCOMPARE(QImageReader(written).format(), format);
        }
    }

    void libraryFormats_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("expect");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("wsq") << "a.wsq" << 1 << int(Expect::Gray) << 24;
        QTest::newRow("sgi") << "a.rgb" << 6 << int(Expect::Colour) << 0;
        QTest::newRow("targa") << "a.tga" << 7 << int(Expect::Colour) << 0;
        QTest::newRow("jp2") << "a.jp2" << 8 << int(Expect::Colour) << 0;
        QTest::newRow("jpc") << "a.jpc" << 9 << int(Expect::Colour) << 0;
        QTest::newRow("pbm") << "a.pbm" << 10 << int(Expect::Bilevel) << 0;
        QTest::newRow("pgm") << "a.pgm" << 11 << int(Expect::Gray) << 0;
        QTest::newRow("ppm") << "a.ppm" << 12 << int(Expect::Colour) << 0;
    }
    void libraryFormats()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QFETCH(int, expect);
        QFETCH(int, tolerance);
        Type8SaveValues type8;
        const SaveOutcome outcome = WriteImage(picture, Path(name), index, false, type8);
        QVERIFY2(outcome.saved, qPrintable(outcome.reason));
        int width = 0, height = 0;
        unsigned char *pixels = nullptr;
        QCOMPARE(read_image_file(Path(name).toUtf8().constData(), &width, &height, &pixels), 1);
        QCOMPARE(QSize(width, height), picture.size());
        const int difference = LargestDifference(picture, FromPlanes(pixels, width, height), Expect(expect));
        QVERIFY2(difference <= tolerance, qPrintable(QString::number(difference)));
    }

    // The WSQ file carries the settings the library was given.
    void wsqUsesLibrarySettings()
    {
        set_wsq_ppi(1000);
        set_wsq_comment("Veltrano");
        Type8SaveValues type8;
        QVERIFY(WriteImage(picture, Path(QStringLiteral("settings.wsq")), 1, false, type8).saved);
        int width = 0, height = 0;
        unsigned char *pixels = nullptr;
        set_wsq_ppi(500);
        QCOMPARE(read_image_file(Path(QStringLiteral("settings.wsq")).toUtf8().constData(), &width, &height, &pixels), 1);
        QCOMPARE(get_wsq_ppi(), 1000);
        QCOMPARE(QByteArray(get_wsq_comment()), QByteArray("Veltrano"));
    }

    void type8_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("invert");
        QTest::newRow("uncompressed") << 13 << false;
        QTest::newRow("facsimile") << 14 << false;
        QTest::newRow("uncompressed inverted") << 13 << true;
        QTest::newRow("facsimile inverted") << 14 << true;
    }
    void type8()
    {
        QFETCH(int, index);
        QFETCH(bool, invert);
        // A width that is not a multiple of 8; black ink, white paper and a mid gray.
        QImage signature(21, 5, QImage::Format_RGB888);
        signature.fill(Qt::white);
        for (int x = 2; x < 19; ++x)
            signature.setPixel(x, 2, qRgb(0, 0, 0));
        signature.setPixel(20, 4, qRgb(100, 150, 160));

        const QString name = Path(QStringLiteral("sig%1%2.bin").arg(index).arg(invert));
        Type8SaveValues type8;
        const SaveOutcome outcome = WriteImage(signature, name, index, invert, type8);
        QVERIFY2(outcome.saved, qPrintable(outcome.reason));
        const int kind = index - 13;
        QCOMPARE(type8.compression, kind);
        QCOMPARE(QSize(type8.width, type8.height), QSize(21, 5));
        QCOMPARE(type8.sideFileName, ReplaceFileExtension(name, QStringLiteral(".txt")));
        QCOMPARE(FileBytes(type8.sideFileName), QByteArray::number(kind) + "\r\n21\r\n5\r\n");

        const QByteArray data = FileBytes(name);
        if (kind == TYPE8_KIND_UNCOMPRESSED)
            QCOMPARE(data.size(), 3 * 5);
        const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
        const unsigned char *decoded = kind == TYPE8_KIND_UNCOMPRESSED
                                           ? type8_decode_uncompressed(bytes, int(data.size()), 21, 5)
                                           : type8_decode_facsimile(bytes, int(data.size()), 21, 5);
        QVERIFY(decoded);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 21; ++x) {
                const int gray = Gray(signature.pixel(x, y));
                const int kept = invert ? (gray == 0 ? 255 : 0) : gray;
                QCOMPARE(int(decoded[y * 21 + x]), kept > 128 ? 255 : 0);
            }
    }

    // A file that cannot be written is reported, with a reason; a failed Type-8 image gets no side file.
    void failuresAreReported()
    {
        const QString missing = Path(QStringLiteral("no such folder/"));
        for (const auto &[name, index] : QList<QPair<QString, int>>{
                 {"a.png", 4}, {"a.wsq", 1}, {"a.ppm", 12}, {"a.tga", 7}, {"a.bin", 13}, {"a.bin", 14}, {"a", 2}}) {
            Type8SaveValues type8;
            const SaveOutcome outcome = WriteImage(picture, missing + name, index, false, type8);
            QVERIFY2(!outcome.saved, qPrintable(name));
            QVERIFY(!outcome.reason.isEmpty());
        }
        QVERIFY(!QDir(missing).exists());
        Type8SaveValues type8;
        QVERIFY(!WriteImage(QImage(), Path(QStringLiteral("empty.png")), 4, false, type8).saved);
        QVERIFY(!WriteImage(picture, Path(QStringLiteral("unknown.xyz")), 15, false, type8).saved);
    }
};

QTEST_MAIN(ImageSavingTest)
#include "image_saving_test.moc"
