// Rules of saving and of the batch converter that need no window.
#include "converter_rules.h"
#include "save_rules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace arcvane::viewer;

class SaveConverterRulesTest : public QObject {
    Q_OBJECT

private slots:
    void saveFilter()
    {
        const QStringList parts = SaveDialogFilter().split(QLatin1Char('|'));
        QCOMPARE(parts.size(), 28);
        QCOMPARE(parts.first(), QStringLiteral("WSQ - FBI's Wavelet Scalar Quantization (*.wsq)"));
        QCOMPARE(parts[1], QStringLiteral("*.wsq"));
        QCOMPARE(parts[16], QStringLiteral("JPC - JPEG-2000 Code Stream (*.jpc)"));
        QCOMPARE(parts[27], QStringLiteral("*.bin"));
        QCOMPARE(parts[26], QStringLiteral("BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile "
                                           "compression) (*.bin)"));
    }

    void proposedNames()
    {
        const QStringList expected = {".wsq", ".bmp", ".tif", ".png", ".jpg", ".rgb", ".tga",
                                      ".jp2", ".jpc", ".pbm", ".pgm", ".ppm", ".bin", ".bin"};
        for (int index = 1; index <= 14; ++index)
            QCOMPARE(ProposedSaveName(QStringLiteral("/scans/v1.2/print.WSQ"), index).value(),
                     QStringLiteral("/scans/v1.2/print") + expected[index - 1]);
        QCOMPARE(ProposedSaveName(QStringLiteral("/scans/v1.2/print"), 6).value(), QStringLiteral("/scans/v1.2/print.rgb"));
        QCOMPARE(ProposedSaveName(QStringLiteral("/a/b.tar.png"), 1).value(), QStringLiteral("/a/b.tar.wsq"));
        QVERIFY(!ProposedSaveName(QStringLiteral("/a/b.png"), 0));
        QVERIFY(!ProposedSaveName(QStringLiteral("/a/b.png"), 15));
        QCOMPARE(ProposedSaveName(QString(), 1).value(), QString());
    }

    void writerChoice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format"); // empty: the library writes it
        QTest::newRow("png") << "a.png" << "png";
        QTest::newRow("upper-case PNG") << "a.PNG" << "png";
        QTest::newRow("jpeg") << "a.JpEg" << "jpeg";
        QTest::newRow("jpg") << "a.jpg" << "jpeg";
        QTest::newRow("pnm") << "a.pnm" << "ppm";
        QTest::newRow("bmp") << "a.Bmp" << "bmp";
        QTest::newRow("ico") << "a.ico" << "ico";
        QTest::newRow("tif") << "a.TIF" << "tiff";
        QTest::newRow("tiff") << "a.tiff" << "tiff";
        QTest::newRow("wsq") << "a.wsq" << "";
        QTest::newRow("pgm") << "a.pgm" << "";
        QTest::newRow("png only in a folder name") << "dir.png/a" << "";
        QTest::newRow("png inside the name") << "a.png.wsq" << "";
    }
    void writerChoice()
    {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QCOMPARE(QString::fromLatin1(ToolkitWriterFormat(name).value_or(QByteArray())), format);
    }

    void sideFileAndNames()
    {
        QCOMPARE(Type8SideFileText(1, 400, 200), QByteArray("1\r\n400\r\n200\r\n"));
        QCOMPARE(ReplaceFileExtension(QStringLiteral("/sig/s01.bin"), QStringLiteral(".txt")), QStringLiteral("/sig/s01.txt"));
        QCOMPARE(ReplaceFileExtension(QStringLiteral("/sig.d/s01"), QStringLiteral(".txt")), QStringLiteral("/sig.d/s01.txt"));
    }

    void pixelBuffers()
    {
        QImage image(3, 2, QImage::Format_RGB888);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                image.setPixel(x, y, qRgb(10 * x + y, 100 + x, 200 + y));
        image.setPixel(2, 1, qRgb(10, 20, 40));
        const std::vector<unsigned char> planes = PlanarRgb(image);
        QCOMPARE(planes.size(), size_t(18));
        QCOMPARE(planes[0 * 6 + 1 * 3 + 1], uchar(11)); // red of (1, 1)
        QCOMPARE(planes[1 * 6 + 0 * 3 + 2], uchar(102)); // green of (2, 0)
        QCOMPARE(planes[2 * 6 + 1 * 3 + 0], uchar(201)); // blue of (0, 1)

        // Plain mean without weighting, then the optional inversion.
        QCOMPARE(Type8Gray(image, false)[5], uchar(23));
        QImage bilevel(2, 1, QImage::Format_Grayscale8);
        bilevel.bits()[0] = 0;
        bilevel.bits()[1] = 255;
        QCOMPARE(Type8Gray(bilevel, true), (std::vector<unsigned char>{255, 0}));
        bilevel.bits()[0] = 1;
        QCOMPARE(Type8Gray(bilevel, true), (std::vector<unsigned char>{0, 0}));
        QCOMPARE(Type8Gray(bilevel, false), (std::vector<unsigned char>{1, 255}));
    }

    void allRow()
    {
        QList<bool> rows(21, false);
        rows[0] = true;
        QList<bool> after = ApplyAllRow(rows, 0);
        QCOMPARE(after.count(true), 20);
        QVERIFY(!after[20]);
        after[0] = false;
        after[20] = true;
        after = ApplyAllRow(after, 0);
        QCOMPARE(after.count(true), 0); // unchecking "All" also unchecks the Type-8 row

        rows = QList<bool>(21, false);
        rows[4] = true;
        QCOMPARE(ApplyAllRow(rows, 4), rows); // other rows leave "All" alone
    }

    void extensionsOfCheckedRows()
    {
        const QStringList rowExtensions = {"wsq", "jp2", "jpc", "jpg;jpeg", "png"};
        QList<bool> rows(6, false);
        QCOMPARE(CheckedExtensions(rows, rowExtensions), QStringList());
        rows[0] = true; // "All" itself contributes nothing
        rows[4] = true;
        rows[1] = true;
        QCOMPARE(CheckedExtensions(rows, rowExtensions), (QStringList{"wsq", "jpg", "jpeg"}));
    }

    void walkOfTheInputTree()
    {
        QTemporaryDir root;
        const QDir dir(root.path());
        for (const char *name : {"in/b.png", "in/A.PNG", "in/c.bmp", "in/sub/z/d.png", "in/sub/e.png", "in/out/f.png"}) {
            QVERIFY(dir.mkpath(QFileInfo(dir.filePath(QString::fromLatin1(name))).path()));
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString in = dir.filePath(QStringLiteral("in"));
        const QString out = dir.filePath(QStringLiteral("in/out"));
        auto relative = [&](const QStringList &files) {
            QStringList names;
            for (const QString &file : files)
                names << QDir(in).relativeFilePath(file);
            return names;
        };
        QCOMPARE(relative(FindInputFiles(in, QStringLiteral("png"), false, out)), (QStringList{"A.PNG", "b.png"}));
        QCOMPARE(relative(FindInputFiles(in + QLatin1Char('/'), QStringLiteral("png"), true, out + QLatin1Char('/'))),
                 (QStringList{"A.PNG", "b.png", "sub/e.png", "sub/z/d.png"}));
        QCOMPARE(relative(FindInputFiles(in, QStringLiteral("png"), true, QString())).size(), 5);
        QVERIFY(FindInputFiles(dir.filePath(QStringLiteral("missing")), QStringLiteral("png"), true, out).isEmpty());
    }

    void outputNames_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("both with separators") << "/data/in/" << "/data/out/";
        QTest::newRow("neither") << "/data/in" << "/data/out";
        QTest::newRow("input only") << "/data/in/" << "/data/out";
        QTest::newRow("output only") << "/data/in" << "/data/out/";
        QTest::newRow("doubled") << "/data/in//" << "/data/out//";
    }
    void outputNames()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(OutputFileName(input, output, QStringLiteral("/data/in/a/b.png"), QStringLiteral(".wsq")),
                 QStringLiteral("/data/out/a/b.wsq"));
    }

    void texts()
    {
        QCOMPARE(ConversionReport(3, 0), QStringLiteral("Conversion completed.\r\nNumber of converted files:3"));
        QCOMPARE(ConversionReport(7, 2),
                 QStringLiteral("Conversion completed.\r\nNumber of converted files:7\r\nNumber of failed files:2"));
        QCOMPARE(ProgressText(33, QStringLiteral("jpeg")),
                 QStringLiteral("Conversion progress: 33 % of \"jpeg\" extension files"));
        QCOMPARE(ProgressPercent(1, 3), 33);
        QCOMPARE(ProgressPercent(3, 3), 100);
        QCOMPARE(ProgressPercent(0, 0), 0);
    }
};

QTEST_MAIN(SaveConverterRulesTest)
#include "save_converter_rules_test.moc"
