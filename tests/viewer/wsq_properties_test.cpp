// The WSQ properties dialog: typed values, the ratio estimate, the typing filters and the values the
// library receives.
#include "WSQ_properties_form_unit.h"
#include "wsq_property_rules.h"

#include <arcvane/imaging.h>

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace arcvane::viewer;

// Checks the WSQ settings from the plain text and key rules up to the dialog that uses them. The
// functions ending in _data fill tables, and Qt Test runs the function of the same base name once
// per row. The dialog tests load the fields from the library, change them by key events or
// setText, apply them and read the result back through the library's getters. Those library values
// and the default locale are shared by the whole process, so each test relies on init to reset
// them.
class WsqPropertiesTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and every table row. Without it the German locale or the ppi
    // of -1 left by one test would change the expected texts of the next.
    void init()
    {
        QLocale::setDefault(QLocale::c());
        set_wsq_bitrate(0.75);
        set_wsq_ppi(500);
        set_wsq_comment("");
    }

    // The ratio is 8 divided by the bit rate, with three decimals: 8 / 0.75 = 10.667 and 8 / 2.25
    // = 3.556.
    void ratioCaption_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption"); // empty: the label keeps its caption
        QTest::newRow("recommended") << "0.75" << "Compression ratio (approximately) is 10.667 : 1";
        QTest::newRow("highest") << "2.25" << "Compression ratio (approximately) is 3.556 : 1";
        QTest::newRow("empty") << "" << "Compression ratio (approximately) is unknown";
        QTest::newRow("zero") << "0" << "";
        // Unreadable text counts as the fallback rate 0.75, hence the same caption as the first
        // row; only an empty field gives "unknown".
        QTest::newRow("not a number") << "1.2.3" << "Compression ratio (approximately) is 10.667 : 1";
        QTest::newRow("large ratio keeps no group separator") << "0.001" << "Compression ratio (approximately) is 8000.000 : 1";
    }
    void ratioCaption()
    {
        QFETCH(QString, text);
        QFETCH(QString, caption);
        // A missing caption becomes the empty string that the table uses for "keep the old one".
        QCOMPARE(CompressionRatioCaption(text).value_or(QString()), caption);
    }

    // Text that is no finite number in the given locale yields 0.75 or 500. A readable number is
    // kept even when unusual, such as a ppi of -1.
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

    // Each row gives the key, the field's text before it, whether text is selected, and the
    // decimal separator in force. The field holds at most five characters, so "0.755" is full.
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
        // Ctrl+V arrives as a control character, which is neither a digit nor the separator, so it
        // is held back.
        QTest::newRow("paste shortcut") << int(Qt::Key_V) << "\x16" << "" << false << "." << false;
        QTest::newRow("sixth character") << int(Qt::Key_1) << "1" << "0.755" << false << "." << false;
        // The typed digit replaces the selection, so the length limit does not apply.
        QTest::newRow("sixth character over a selection") << int(Qt::Key_1) << "1" << "0.755" << true << "." << true;
        QTest::newRow("backspace when full") << int(Qt::Key_Backspace) << "" << "0.755" << false << "." << true;
        QTest::newRow("left when full") << int(Qt::Key_Left) << "" << "0.755" << false << "." << true;
        QTest::newRow("first period") << int(Qt::Key_Period) << "." << "1" << false << "." << true;
        QTest::newRow("second period") << int(Qt::Key_Period) << "." << "1.2" << false << "." << false;
        // Only the separator in force passes, and only once; the other one is refused even in a
        // field without a separator.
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
        // front() needs a non-empty separator, so every row must supply one.
        QCOMPARE(BitrateKeyPasses(key, keyText, field, selection, separator.front()), passes);
    }

    // Same five-character limit as the bit rate, but digits only: no separator and no minus.
    // Editing keys still pass in a full field.
    void ppiFilter()
    {
        QVERIFY(PpiKeyPasses(Qt::Key_5, QString(), false));
        QVERIFY(!PpiKeyPasses(Qt::Key_Period, QStringLiteral("5"), false));
        QVERIFY(!PpiKeyPasses(Qt::Key_Comma, QStringLiteral("5"), false));
        QVERIFY(!PpiKeyPasses(Qt::Key_Minus, QString(), false));
        QVERIFY(!PpiKeyPasses(Qt::Key_0, QStringLiteral("12345"), false));
        QVERIFY(PpiKeyPasses(Qt::Key_Delete, QStringLiteral("12345"), false));
    }

    // Typing into the real fields goes through the same filters.
    void typingIntoTheFields()
    {
        WSQpropertiesForm form;
        form.BitrateEdit->clear();
        // The second period, the x and the comma are dropped; 3 and 4 fill the field to five
        // characters, so 5, 6 and 7 are lost. The label follows at once: 8 / 1.234 = 6.483.
        QTest::keyClicks(form.BitrateEdit, QStringLiteral("1.2.x,34567"));
        QCOMPARE(form.BitrateEdit->text(), QStringLiteral("1.234"));
        QCOMPARE(form.CompressionRatioLabel->text(), QStringLiteral("Compression ratio (approximately) is 6.483 : 1"));
        form.BitrateEdit->selectAll();
        QTest::keyClick(form.BitrateEdit, Qt::Key_9);
        QCOMPARE(form.BitrateEdit->text(), QStringLiteral("9"));

        form.ppiEdit->clear();
        // The minus, period, comma and x are dropped, leaving 1, 0, 0, 0, 1; the field is then
        // full and 2 and 3 are refused.
        QTest::keyClicks(form.ppiEdit, QStringLiteral("1-0.0,0x123"));
        QCOMPARE(form.ppiEdit->text(), QStringLiteral("10001"));
    }

    // Loading, typing, the caption and applying must all use the same locale. Of "1.,5," the
    // period and the second comma are refused, and "1,5" reaches the library as 1.5.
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
        // This comment must not show up in the dialog: loading proposes "Veltrano" whatever the
        // library holds.
        set_wsq_comment("last comment");
        WSQpropertiesForm form;
        form.LoadFromLibrary();
        QCOMPARE(form.ppiEdit->text(), QStringLiteral("1000"));
        QCOMPARE(form.BitrateEdit->text(), QStringLiteral("2.25"));
        QCOMPARE(form.CompressionRatioLabel->text(), QStringLiteral("Compression ratio (approximately) is 3.556 : 1"));
        QCOMPARE(form.comment_textEdit->text(), QStringLiteral("Veltrano"));

        // The key filter refuses a minus, but loading does not go through it, so -1 must survive
        // the way into the field and back.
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
        // The dash is outside ASCII, which shows that the comment reaches the library as UTF-8.
        form.comment_textEdit->setText(QStringLiteral("Abdruck – Zeigefinger"));
        form.ApplyToLibrary();
        QCOMPARE(get_wsq_bitrate(), 1.5);
        QCOMPARE(get_wsq_ppi(), 600);
        QCOMPARE(QString::fromUtf8(get_wsq_comment()), QStringLiteral("Abdruck – Zeigefinger"));

        // Empty number fields fall back to 0.75 and 500, while an empty comment stays empty
        // instead of turning back into "Veltrano".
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
        // The 2 set just before gives a known caption, 8 / 2 = 4.000, so a kept label can be told
        // from a rewritten one.
        form.BitrateEdit->setText(QStringLiteral("0"));
        QCOMPARE(form.CompressionRatioLabel->text(), QStringLiteral("Compression ratio (approximately) is 4.000 : 1"));
        form.ApplyToLibrary();
        // 0 is a readable number, so the 0.75 fallback does not step in.
        QCOMPARE(get_wsq_bitrate(), 0.0);
    }
};

// Supplies a main with the application object that the dialog, being a widget, needs.
QTEST_MAIN(WsqPropertiesTest)
#include "wsq_properties_test.moc"
