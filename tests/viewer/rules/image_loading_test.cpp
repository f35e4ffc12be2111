// The window's image loader, its prefetch thread and the folder navigation's neighbours: plain classes,
// tested without a window.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <arcvane/engine.hpp>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "folder_navigation.h"
#include "image_loader.h"
#include "image_prefetcher.h"

using namespace arcvane::viewer;

class ImageLoadingTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;

    QString File(const QString &name) const { return folder_.filePath(name); }
    void Write(const QString &name, const QByteArray &bytes)
    {
        QFile file(File(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A gray (or colour) picture of the given size and ppi written through the conversion engine.
    void WriteGray(const QString &name, int width, int height, std::optional<int> ppi, const char *comment = nullptr, int channels = 1)
    {
        arcvane::Image image;
        image.width = width;
        image.height = height;
        image.channels = channels;
        image.ppi = ppi;
        image.pixels.resize(image.row_bytes() * size_t(height));
        for (size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = uint8_t(i * 7);
        arcvane::EncodeOptions options;
        if (comment)
            options.comment = comment;
        const arcvane::Status status = arcvane::engine::write_image(File(name).toStdString(), image, options);
        QVERIFY2(status.ok(), status.message.c_str());
    }
    QByteArray Read(const QString &name) const
    {
        QFile file(File(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void loadsWhatTheWindowShows()
    {
        WriteGray(QStringLiteral("print.wsq"), 64, 48, 500, "left thumb");
        const LoadedImage wsq = LoadImageFile(File(QStringLiteral("print.wsq")));
        QVERIFY2(wsq.ok(), qPrintable(wsq.message));
        QCOMPARE(wsq.picture.size(), QSize(64, 48));
        QCOMPARE(wsq.picture.format(), QImage::Format_RGB888);
        QVERIFY(wsq.wsq);
        QCOMPARE(wsq.statedPpi, std::optional<int>(500));
        QCOMPARE(wsq.said.ppi, std::optional<int>(500));
        QVERIFY(wsq.wsqCommentFound);
        QCOMPARE(wsq.wsqComment, QByteArray("left thumb"));
        QVERIFY(wsq.wsqImplementation != 0);

        // A stream cut before its last block is shown, and says what it lacks.
        const QByteArray stream = Read(QStringLiteral("print.wsq"));
        Write(QStringLiteral("cut.wsq"), stream.left(stream.lastIndexOf(QByteArray("\xFF\xA3", 2))));
        const LoadedImage cut = LoadImageFile(File(QStringLiteral("cut.wsq")));
        QVERIFY(cut.ok());
        QVERIFY(cut.damaged);
        QCOMPARE(cut.warnings.size(), 1);
        QVERIFY2(cut.warnings[0].startsWith(QStringLiteral("damaged: the stream ends after block")),
                 qPrintable(cut.warnings[0]));
        QVERIFY(wsq.warnings.isEmpty() && !wsq.damaged);

        // Gray from the library's formats is shown as 24-bit, each value in all three channels.
        WriteGray(QStringLiteral("gray.pgm"), 5, 3, std::nullopt);
        const LoadedImage pgm = LoadImageFile(File(QStringLiteral("gray.pgm")));
        QVERIFY(pgm.ok());
        QCOMPARE(pgm.picture.format(), QImage::Format_RGB888);
        QCOMPARE(pgm.picture.pixel(4, 2), qRgb(14 * 7 % 256, 14 * 7 % 256, 14 * 7 % 256));
        QVERIFY(!pgm.wsq);

        // Type-8 data takes its size from the side file.
        Write(QStringLiteral("sig.bin"), QByteArray(4, '\x0f'));
        Write(QStringLiteral("sig.txt"), "0\r\n16\r\n2\r\n");
        const LoadedImage bin = LoadImageFile(File(QStringLiteral("sig.bin")));
        QVERIFY2(bin.ok(), qPrintable(bin.message));
        QVERIFY(bin.type8);
        QCOMPARE(bin.picture.size(), QSize(16, 2));
        QCOMPARE(bin.type8SideFileName, File(QStringLiteral("sig.txt")));
    }

    // The toolkit's extensions are decoded by the library too: their damage, resolution and comments
    // reach the window, and the picture keeps the form Qt's reader gave (8-bit gray, colour in 32 bits).
    void toolkitExtensionsDecodeThroughTheLibrary_data()
    {
        QTest::addColumn<QString>("written"); // as the engine wrote it
        QTest::addColumn<QString>("name");    // as the window opens it
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("kept");      // the part of the file kept; 1: all of it
        QTest::addColumn<int>("form");
        QTest::newRow("gray PNG") << "g.png" << "g.png" << 1 << 1.0 << int(QImage::Format_Grayscale8);
        QTest::newRow("colour TIFF") << "c.tif" << "c.tif" << 3 << 1.0 << int(QImage::Format_RGB32);
        QTest::newRow("cut PNG") << "cut.png" << "cut.png" << 1 << 0.6 << int(QImage::Format_Grayscale8);
        QTest::newRow("cut JPEG") << "cut.jpg" << "cut.jpg" << 3 << 0.6 << int(QImage::Format_RGB32);
        // A mislabelled file is read in the format its signature names, as the engine reads it.
        QTest::newRow("JPEG named .png") << "j.jpg" << "j.png" << 1 << 1.0 << int(QImage::Format_Grayscale8);
    }
    void toolkitExtensionsDecodeThroughTheLibrary()
    {
        QFETCH(QString, written);
        QFETCH(QString, name);
        QFETCH(int, channels);
        QFETCH(double, kept);
        QFETCH(int, form);
        WriteGray(written, 160, 120, 500, "left thumb", channels);
        const QByteArray bytes = Read(written);
        Write(name, bytes.left(qsizetype(bytes.size() * kept)));
        const LoadedImage loaded = LoadImageFile(File(name));
        QVERIFY2(loaded.ok(), qPrintable(loaded.message));
        QCOMPARE(loaded.picture.size(), QSize(160, 120));
        QCOMPARE(int(loaded.picture.format()), form);
        QCOMPARE(loaded.statedPpi, std::optional<int>(500));
        QCOMPARE(loaded.said.ppi, std::optional<int>(500));
        if (!name.endsWith(QStringLiteral(".tif"))) // its one text slot: checked by the format tests
            QCOMPARE(loaded.said.comments, std::vector<std::string>{"left thumb"});
        QCOMPARE(loaded.damaged, kept < 1);
        QCOMPARE(loaded.warnings.size(), kept < 1 ? 1 : 0);
        if (kept < 1)
            QVERIFY2(loaded.warnings[0].startsWith(QStringLiteral("damaged: ")), qPrintable(loaded.warnings[0]));
        // Pixels of the lossless files, from a row before any cut.
        if (written == name && !name.endsWith(QStringLiteral(".jpg"))) {
            const int x = 9, y = 2;
            const size_t at = (size_t(y) * 160 + x) * size_t(channels);
            const QRgb expected = channels == 1 ? qRgb(uint8_t(at * 7), uint8_t(at * 7), uint8_t(at * 7))
                                                : qRgb(uint8_t(at * 7), uint8_t((at + 1) * 7), uint8_t((at + 2) * 7));
            QCOMPARE(loaded.picture.pixel(x, y), expected);
        }
    }

    void failuresSayWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("messageStart");
        const QString fixed = QStringLiteral("Error: failed to open image.\r\nMaybe image file extension in incorect.");
        QTest::newRow("missing") << "gone.tga" << QByteArray() << int(LoadedImage::Failure::Library)
                                 << fixed + QStringLiteral("\r\nNo such file");
        QTest::newRow("broken WSQ") << "broken.wsq" << QByteArray(64, 'x') << int(LoadedImage::Failure::Library)
                                    << fixed + QStringLiteral("\r\nmissing start-of-image marker");
        QTest::newRow("unknown extension") << "data.xyz" << QByteArray(64, '\x7f')
                                           << int(LoadedImage::Failure::Library) << fixed + QStringLiteral("\r\n");
        // The toolkit's extensions keep Qt's box: the file's name, then the library's reason.
        QTest::newRow("broken PNG") << "broken.png" << QByteArray("not a picture")
                                    << int(LoadedImage::Failure::Toolkit) << QStringLiteral("%1\r\nnot a PNG file");
        QTest::newRow("missing JPEG") << "gone.jpg" << QByteArray() << int(LoadedImage::Failure::Toolkit)
                                      << QStringLiteral("%1\r\nNo such file");
        QTest::newRow("Type-8 without side file")
            << "lone.bin" << QByteArray(8, '\0') << int(LoadedImage::Failure::Type8SideMissing)
            << QStringLiteral("Warning: image compression type and width and height file\r\n");
    }
    void failuresSayWhy()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, failure);
        QFETCH(QString, messageStart);
        if (!content.isNull())
            Write(name, content);
        const LoadedImage loaded = LoadImageFile(File(name));
        QCOMPARE(int(loaded.failure), failure);
        QVERIFY2(loaded.message.startsWith(messageStart.contains(u'%') ? messageStart.arg(File(name)) : messageStart),
                 qPrintable(loaded.message));
        QVERIFY(!loaded.reason.isEmpty());
        QVERIFY(loaded.picture.isNull());
    }

    // Held loads follow what is wanted, are never handed out once their file changed, and stay within
    // the budget.
    void prefetcherHoldsWhatIsWanted()
    {
        for (const char *name : {"a.pgm", "b.pgm", "c.pgm"})
            WriteGray(QString::fromLatin1(name), 40, 30, std::nullopt);
        const QString a = File(QStringLiteral("a.pgm")), b = File(QStringLiteral("b.pgm")),
                      c = File(QStringLiteral("c.pgm"));
        std::atomic<int> loads = 0;
        ImagePrefetcher prefetcher(qint64(64) << 20, [&](const QString &) { ++loads; });
        prefetcher.Want({a, b});
        prefetcher.WaitIdle();
        QCOMPARE(loads.load(), 2);
        QVERIFY(prefetcher.Find(a).has_value());
        QCOMPARE(prefetcher.Find(b)->picture.size(), QSize(40, 30));
        QVERIFY(!prefetcher.Find(c));

        prefetcher.Want({b, c});
        prefetcher.WaitIdle();
        QCOMPARE(loads.load(), 3); // b was held already
        QVERIFY(!prefetcher.Find(a));
        QVERIFY(prefetcher.Find(c).has_value());

        WriteGray(QStringLiteral("c.pgm"), 20, 10, std::nullopt);
        QVERIFY(!prefetcher.Find(c));

        // Rewritten at the same size: new pixels, or only a new modification time. The time is set a
        // second ahead, as a rewrite within the clock's resolution could otherwise keep it.
        const auto gray = [](char value) { return QByteArray("P5\n8 4\n255\n") + QByteArray(32, value); };
        Write(QStringLiteral("d.pgm"), gray(10));
        Write(QStringLiteral("e.pgm"), gray(10));
        const QString d = File(QStringLiteral("d.pgm")), e = File(QStringLiteral("e.pgm"));
        prefetcher.Want({d, e});
        prefetcher.WaitIdle();
        QVERIFY(prefetcher.Find(d).has_value() && prefetcher.Find(e).has_value());
        const auto touch = [](const QString &name) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(1),
                                     QFileDevice::FileModificationTime));
        };
        Write(QStringLiteral("d.pgm"), gray(char(200)));
        touch(d);
        touch(e);
        QVERIFY(!prefetcher.Find(d));
        QVERIFY(!prefetcher.Find(e));
        prefetcher.Want({d});
        prefetcher.WaitIdle();
        QCOMPARE(prefetcher.Find(d)->picture.pixelColor(3, 2).red(), 200);

        // One picture of 40 x 30 x 3 bytes does not fit in 1000 bytes: nothing is held.
        prefetcher.SetBudget(1000);
        prefetcher.Want({a});
        prefetcher.WaitIdle();
        QVERIFY(!prefetcher.Find(a));
    }

    void neighboursAlternateAndNeverRepeat()
    {
        QTemporaryDir dir;
        QStringList files;
        for (int i = 0; i < 5; ++i) {
            files << dir.filePath(QStringLiteral("f%1.png").arg(i));
            QFile(files.last()).open(QIODevice::WriteOnly);
        }
        FolderNavigation navigation;
        navigation.OpenedFile(files[0]);
        QVERIFY(navigation.Neighbours(2).isEmpty()); // not listed yet
        navigation.EnsureListed({QStringLiteral("png")});
        QCOMPARE(navigation.Neighbours(2), (QStringList{files[1], files[4], files[2], files[3]}));
        QCOMPARE(navigation.Step(NavigationStep::Previous, {}), files[4]);
        QCOMPARE(navigation.Neighbours(1), (QStringList{files[0], files[3]}));
        QCOMPARE(navigation.Neighbours(9).size(), 4);

        QFile::remove(files[2]);
        QFile::remove(files[3]);
        QFile::remove(files[4]);
        navigation.SetFolder(dir.path(), files[0]);
        navigation.EnsureListed({QStringLiteral("png")});
        QCOMPARE(navigation.Neighbours(2), QStringList{files[1]});
    }
};

QTEST_GUILESS_MAIN(ImageLoadingTest)
#include "image_loading_test.moc"
