// The WSQ properties dialog: typed values, the ratio estimate, the typing filters and the values the
// library receives.
#include "wsq_properties_dialog.h"
#include "wsq_property_rules.h"

#include <arcvane/imaging.h>
#include <arcvane/image.hpp>

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>

#include <cmath>
#include <QPushButton>
#include <QTimer>
#include <QLineEdit>
#include <QtTest>

using namespace arcvane::viewer;

class WsqPropertiesTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QLocale::setDefault(QLocale::c());
        set_wsq_bitrate(0.75);
        set_wsq_ppi(500);
        set_wsq_comment("");
    }

    void ratioCaption_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption"); // empty: the label keeps its caption
        QTest::newRow("recommended") << "0.75" << "Compression ratio (approximately) is 10.667 : 1";
        QTest::newRow("highest") << "2.25" << "Compression ratio (approximately) is 3.556 : 1";
        QTest::newRow("empty") << "" << "Compression ratio (approximately) is unknown";
        QTest::newRow("zero") << "0" << "";
        QTest::newRow("not a number") << "1.2.3" << "Compression ratio (approximately) is 10.667 : 1";
        QTest::newRow("large ratio keeps no group separator") << "0.001" << "Compression ratio (approximately) is 8000.000 : 1";
    }
    void ratioCaption()
    {
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QCOMPARE(CompressionRatioCaption(text).value_or(QString()), caption);
    }

    void readingFallsBack()
    {
        QCOMPARE(ReadWsqBitrate(QString()), 0.75);
        QCOMPARE(ReadWsqBitrate(QStringLiteral("abc")), 0.75);
        QCOMPARE(ReadWsqBitrate(QStringLiteral("inf")), 0.75);
        QCOMPARE(ReadWsqBitrate(QStringLiteral("1,5")), 0.75); // "," is no separator in this locale
        QCOMPARE(ReadWsqBitrate(QStringLiteral("1.5")), 1.5);
        QCOMPARE(ReadWsqBitrate(QStringLiteral("1,5"), QLocale(QLocale::German)), 1.5);
        QCOMPARE(ReadWsqPpi(QString()), 500);
        QCOMPARE(ReadWsqPpi(QStringLiteral("12a")), 500);
        QCOMPARE(ReadWsqPpi(QStringLiteral("-1")), -1);
        QCOMPARE(ReadWsqPpi(QStringLiteral("1000")), 1000);
        QCOMPARE(WsqBitrateText(0.75), QStringLiteral("0.75"));
        QCOMPARE(WsqBitrateText(0.75, QLocale(QLocale::German)), QStringLiteral("0,75"));
    }

    void bitrateFilter_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<bool>("passes");
        QTest::newRow("digit") << int(Qt::Key_7) << "7" << "0." << false << "." << true;
        QTest::newRow("letter") << int(Qt::Key_A) << "a" << "" << false << "." << false;
        QTest::newRow("minus") << int(Qt::Key_Minus) << "-" << "" << false << "." << false;
        QTest::newRow("paste shortcut") << int(Qt::Key_V) << "\x16" << "" << false << "." << false;
        QTest::newRow("sixth character") << int(Qt::Key_1) << "1" << "0.755" << false << "." << false;
        QTest::newRow("sixth character over a selection") << int(Qt::Key_1) << "1" << "0.755" << true << "." << true;
        QTest::newRow("backspace when full") << int(Qt::Key_Backspace) << "" << "0.755" << false << "." << true;
        QTest::newRow("left when full") << int(Qt::Key_Left) << "" << "0.755" << false << "." << true;
        QTest::newRow("first period") << int(Qt::Key_Period) << "." << "1" << false << "." << true;
        QTest::newRow("second period") << int(Qt::Key_Period) << "." << "1.2" << false << "." << false;
        QTest::newRow("comma under period") << int(Qt::Key_Comma) << "," << "1" << false << "." << false;
        QTest::newRow("first comma") << int(Qt::Key_Comma) << "," << "1" << false << "," << true;
        QTest::newRow("second comma") << int(Qt::Key_Comma) << "," << "1,2" << false << "," << false;
        QTest::newRow("period under comma") << int(Qt::Key_Period) << "." << "1" << false << "," << false;
        QTest::newRow("keypad decimal typing comma") << int(Qt::Key_Comma) << "," << "1" << false << "," << true;
    }
    void bitrateFilter()
    {
        QFETCH(int, key);
        QFETCH(QString, keyText);
        QFETCH(QString, field);
        QFETCH(bool, selection);
        QFETCH(QString, separator);
        QFETCH(bool, passes);
        QCOMPARE(BitrateKeyPasses(key, keyText, field, selection, separator.front()), passes);
    }

    void ppiFilter()
    {
        QVERIFY(PpiKeyPasses(Qt::Key_5, QString(), false));
        QVERIFY(!PpiKeyPasses(Qt::Key_Period, QStringLiteral("5"), false));
        QVERIFY(!PpiKeyPasses(Qt::Key_Comma, QStringLiteral("5"), false));
        // A minus sign only in front, for -1 ("unknown").
        QVERIFY(PpiKeyPasses(Qt::Key_Minus, QString(), false));
        QVERIFY(PpiKeyPasses(Qt::Key_Minus, QStringLiteral("500"), true, true));
        QVERIFY(!PpiKeyPasses(Qt::Key_Minus, QStringLiteral("5"), false));
        QVERIFY(!PpiKeyPasses(Qt::Key_0, QStringLiteral("12345"), false));
        QVERIFY(PpiKeyPasses(Qt::Key_Delete, QStringLiteral("12345"), false));
    }

    // Typing into the real fields goes through the same filters.
    void typingIntoTheFields()
    {
        WSQpropertiesForm form;
        form.BitrateEdit->clear();
        QTest::keyClicks(form.BitrateEdit, QStringLiteral("1.2.x,34567"));
        QCOMPARE(form.BitrateEdit->text(), QStringLiteral("1.234"));
        QCOMPARE(form.CompressionRatioLabel->text(), QStringLiteral("Compression ratio (approximately) is 6.483 : 1"));
        form.BitrateEdit->selectAll();
        QTest::keyClick(form.BitrateEdit, Qt::Key_9);
        QCOMPARE(form.BitrateEdit->text(), QStringLiteral("9"));

        form.ppiEdit->clear();
        QTest::keyClicks(form.ppiEdit, QStringLiteral("1-0.0,0x123"));
        QCOMPARE(form.ppiEdit->text(), QStringLiteral("10001"));
    }

    void decimalCommaLocale()
    {
        QLocale::setDefault(QLocale(QLocale::German));
        WSQpropertiesForm form;
        form.LoadFromLibrary();
        QCOMPARE(form.BitrateEdit->text(), QStringLiteral("0,75"));
        QCOMPARE(form.CompressionRatioLabel->text(), QStringLiteral("Compression ratio (approximately) is 10,667 : 1"));
        form.BitrateEdit->clear();
        QTest::keyClicks(form.BitrateEdit, QStringLiteral("1.,5,"));
        QCOMPARE(form.BitrateEdit->text(), QStringLiteral("1,5"));
        form.ApplyToLibrary();
        QCOMPARE(get_wsq_bitrate(), 1.5);
    }

    void proposesLibraryValuesAndVeltrano()
    {
        set_wsq_ppi(1000);
        set_wsq_bitrate(2.25);
        set_wsq_comment("last comment");
        WSQpropertiesForm form;
        form.LoadFromLibrary();
        QCOMPARE(form.ppiEdit->text(), QStringLiteral("1000"));
        QCOMPARE(form.BitrateEdit->text(), QStringLiteral("2.25"));
        QCOMPARE(form.CompressionRatioLabel->text(), QStringLiteral("Compression ratio (approximately) is 3.556 : 1"));
        QCOMPARE(form.comment_textEdit->text(), QStringLiteral("Veltrano"));

        set_wsq_ppi(-1); // a WSQ file without ppi was read
        form.LoadFromLibrary();
        QCOMPARE(form.ppiEdit->text(), QStringLiteral("-1"));
        form.ApplyToLibrary();
        QCOMPARE(get_wsq_ppi(), -1);
        QCOMPARE(QString::fromUtf8(get_wsq_comment()), QStringLiteral("Veltrano"));
    }

    void appliesTypedValuesAndFallbacks()
    {
        WSQpropertiesForm form;
        form.LoadFromLibrary();
        form.BitrateEdit->setText(QStringLiteral("1.5"));
        form.ppiEdit->setText(QStringLiteral("600"));
        form.comment_textEdit->setText(QStringLiteral("Abdruck – Zeigefinger"));
        form.ApplyToLibrary();
        QCOMPARE(get_wsq_bitrate(), 1.5);
        QCOMPARE(get_wsq_ppi(), 600);
        QCOMPARE(QString::fromUtf8(get_wsq_comment()), QStringLiteral("Abdruck – Zeigefinger"));

        form.BitrateEdit->clear();
        QCOMPARE(form.CompressionRatioLabel->text(), QStringLiteral("Compression ratio (approximately) is unknown"));
        form.ppiEdit->clear();
        form.comment_textEdit->clear();
        form.ApplyToLibrary();
        QCOMPARE(get_wsq_bitrate(), 0.75);
        QCOMPARE(get_wsq_ppi(), 500);
        QCOMPARE(QString::fromUtf8(get_wsq_comment()), QString());

        // A bit rate of 0 keeps the label and reaches the library as typed.
        form.BitrateEdit->setText(QStringLiteral("2"));
        form.BitrateEdit->setText(QStringLiteral("0"));
        QCOMPARE(form.CompressionRatioLabel->text(), QStringLiteral("Compression ratio (approximately) is 4.000 : 1"));
        form.ApplyToLibrary();
        QCOMPARE(get_wsq_bitrate(), 0.0);
    }

    void rangesOfTheFields_data()
    {
        QTest::addColumn<QString>("bitrate");
        QTest::addColumn<QString>("ppi");
        QTest::addColumn<bool>("bitrateAccepted");
        QTest::addColumn<bool>("ppiAccepted");
        QTest::newRow("usual") << "0.75" << "500" << true << true;
        QTest::newRow("highest and lowest") << "8" << "1" << true << true;
        QTest::newRow("unknown ppi, small rate") << "0.01" << "-1" << true << true;
        QTest::newRow("largest ppi") << "2.25" << "10000" << true << true;
        QTest::newRow("zero") << "0" << "0" << false << false;
        QTest::newRow("above the ranges") << "9" << "10001" << false << false;
        QTest::newRow("just above 8, other negative") << "8.01" << "-2" << false << false;
        QTest::newRow("empty") << "" << "" << false << false;
        QTest::newRow("not numbers") << "1.2.3" << "12a" << false << false;
    }
    void rangesOfTheFields()
    {
        QFETCH(QString, bitrate);
        QFETCH(QString, ppi);
        QFETCH(bool, bitrateAccepted);
        QFETCH(bool, ppiAccepted);
        QCOMPARE(!WsqBitrateRefusal(bitrate).has_value(), bitrateAccepted);
        QCOMPARE(!WsqPpiRefusal(ppi).has_value(), ppiAccepted);
        if (!bitrateAccepted)
            QVERIFY(WsqBitrateRefusal(bitrate)->contains(QStringLiteral("above 0 and at most 8")));
        if (!ppiAccepted)
            QVERIFY(WsqPpiRefusal(ppi)->contains(QStringLiteral("from 1 to 10000, or -1 for unknown")));
    }

    // OK and the close box refuse out-of-range values and keep the dialog open; Cancel changes nothing.
    void dialogRefusesAndCancels()
    {
        WSQpropertiesForm form;
        auto run = [&form](const std::function<void()> &whileOpen) {
            QTimer::singleShot(0, &form, [&] {
                whileOpen();
                if (form.isVisible())
                    form.reject(); // an answer that got stuck: end the test's modal loop
            });
            form.LoadFromLibrary();
            return form.exec();
        };

        int result = run([&] {
            form.BitrateEdit->setText(QStringLiteral("9"));
            form.ppiEdit->setText(QStringLiteral("0"));
            form.SaveWSQpropertiesButton->click();
            QVERIFY(form.isVisible());
            QVERIFY(form.RefusalLabel->isVisible());
            QVERIFY(form.RefusalLabel->text().contains(QStringLiteral("at most 8")));
            QCOMPARE(form.BitrateEdit->selectedText(), QStringLiteral("9"));
            form.BitrateEdit->setText(QStringLiteral("1.5"));
            form.close(); // the close box: the ppi is still refused
            QVERIFY(form.isVisible());
            QVERIFY(form.RefusalLabel->text().contains(QStringLiteral("from 1 to 10000")));
            form.ppiEdit->setText(QStringLiteral("1000"));
            form.KeepEachFilesPpiCheckBox->setChecked(true);
            form.close();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        form.ApplyToLibrary();
        QCOMPARE(get_wsq_bitrate(), 1.5);
        QCOMPARE(get_wsq_ppi(), 1000);
        QVERIFY(form.KeepEachFilesPpi());

        result = run([&] {
            QVERIFY(!form.RefusalLabel->isVisible());
            QVERIFY(form.KeepEachFilesPpiCheckBox->isChecked());
            form.BitrateEdit->setText(QStringLiteral("3"));
            form.KeepEachFilesPpiCheckBox->setChecked(false);
            form.CancelWSQpropertiesButton->click();
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(get_wsq_bitrate(), 1.5);
        QVERIFY(form.KeepEachFilesPpi());
        QVERIFY(form.KeepEachFilesPpiCheckBox->isChecked());
    }

    // Given a picture, the dialog tells what WSQ at the typed bit rate costs it, as this test works it out
    // from its own round trip, and follows the field; the preview shows the window's zoom about the
    // window's middle as the file decodes, the original and the amplified difference.
    void lossFiguresAndPreview()
    {
        QImage picture(160, 120, QImage::Format_Grayscale8);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                picture.scanLine(y)[x] = uchar(128 + 100 * std::sin(std::hypot(x - 70.0, y - 50.0) / 2.2) + (x * 7 + y * 13) % 17);
        arcvane::Image gray;
        gray.width = 160;
        gray.height = 120;
        gray.channels = 1;
        for (int y = 0; y < 120; ++y)
            gray.pixels.insert(gray.pixels.end(), picture.constScanLine(y), picture.constScanLine(y) + 160);

        WSQpropertiesForm form;
        QVERIFY(form.LossLabel->isHidden());
        form.SetPicture(picture, QPointF(80, 60), 2.0, QSize(100, 80));
        form.LoadFromLibrary();
        QVERIFY(!form.LossLabel->isHidden());
        QVERIFY(!form.PreviewButton->isHidden());
        double lastPsnr = 0;
        for (const double bitrate : {0.75, 2.25}) {
            form.BitrateEdit->setText(WsqBitrateText(bitrate));
            QTRY_VERIFY(!form.LossPending() && form.Loss().bitrate == bitrate);
            arcvane::EncodeOptions options;
            options.wsq_bitrate = bitrate;
            std::vector<uint8_t> bytes;
            QVERIFY(arcvane::encode_image(gray, *arcvane::format_by_id("wsq"), options, bytes).ok());
            arcvane::Image decoded;
            QVERIFY(arcvane::decode_image(bytes, *arcvane::format_by_id("wsq"), {}, decoded).ok());
            double squares = 0;
            for (size_t i = 0; i < gray.pixels.size(); ++i)
                squares += std::pow(double(gray.pixels[i]) - decoded.pixels[i], 2);
            const double psnr = 10 * std::log10(255.0 * 255.0 * double(gray.pixels.size()) / squares);
            QCOMPARE(form.LossLabel->text(), QStringLiteral("Compressed %1 bytes, ratio %2 : 1, PSNR %3 dB")
                                                 .arg(QLocale().toString(qint64(bytes.size())))
                                                 .arg(19200.0 / double(bytes.size()), 0, 'f', 2)
                                                 .arg(psnr, 0, 'f', 2));
            QVERIFY(psnr > lastPsnr);
            lastPsnr = psnr;
        }

        // View pixel (11, 7) is picture point (80 + (11 - 50) / 2, 60 + (7 - 40) / 2): pixel (60, 43).
        form.PreviewButton->click();
        const arcvane::Image &decoded = form.Loss().decoded;
        const int a = gray.pixels[43 * 160 + 60], b = decoded.pixels[43 * 160 + 60];
        const int gain = std::max(1, 255 / form.Loss().difference.max_difference);
        const struct {
            QRadioButton *radio;
            int value;
        } modes[] = {{form.AsDecodedRadio, b}, {form.OriginalRadio, a}, {form.DifferenceRadio, std::min(255, std::abs(a - b) * gain)}};
        for (const auto &mode : modes) {
            mode.radio->click();
            const QImage shown = form.PreviewView->pixmap().toImage();
            QCOMPARE(shown.size(), QSize(100, 80));
            QCOMPARE(qGray(shown.pixel(11, 7)), mode.value);
        }
        QVERIFY(form.DifferenceScaleLabel->text().startsWith(QStringLiteral("Difference x %1: ").arg(gain)));

        form.BitrateEdit->setText(QStringLiteral("9"));
        QVERIFY(form.LossLabel->text().contains(QStringLiteral("at most 8")));
        form.SetPicture(QImage()); // the converter's use: no picture
        QVERIFY(form.LossLabel->isHidden());
        QVERIFY(form.PreviewButton->isHidden());
    }

    // Select-all and copy reach the number fields; a minus sign starts "-1".
    void numberFieldsTakeSelectAll()
    {
        WSQpropertiesForm form;
        form.LoadFromLibrary();
        QTest::keyClick(form.BitrateEdit, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(form.BitrateEdit->selectedText(), QStringLiteral("0.75"));
        QTest::keyClicks(form.BitrateEdit, QStringLiteral("2"));
        QCOMPARE(form.BitrateEdit->text(), QStringLiteral("2"));
        QTest::keyClick(form.ppiEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(form.ppiEdit, QStringLiteral("-1-"));
        QCOMPARE(form.ppiEdit->text(), QStringLiteral("-1"));
    }
};

QTEST_MAIN(WsqPropertiesTest)
#include "wsq_properties_test.moc"
