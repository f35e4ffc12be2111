// Rules of the Type-8 tools that need no window: side file, expected size, kind detection.
#include "type8_rules.h"

#include <QTest>

class Type8RulesTest : public QObject {
    Q_OBJECT

private slots:
    void sideFileName_data();
    void sideFileName();
    void sizeRuleAndDetection_data();
    void sizeRuleAndDetection();
    void sideFileValues_data();
    void sideFileValues();
    void typedNumbers();
};

void Type8RulesTest::sideFileName_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("side");
    QTest::newRow("bin") << "/sig/s01.bin" << "/sig/s01.txt";
    QTest::newRow("dots in name") << "/sig/a.b.BIN" << "/sig/a.b.txt";
    QTest::newRow("dot in folder only") << "/sig.d/s01" << "/sig.d/s01.txt";
    QTest::newRow("ends in dot") << "/sig/s01." << "/sig/s01.txt";
}

void Type8RulesTest::sideFileName()
{
    QFETCH(QString, image);
    QFETCH(QString, side);
    QCOMPARE(type8::side_file_name(image), side);
}

void Type8RulesTest::sizeRuleAndDetection_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<int>("kind");
    QTest::newRow("exact size") << 100 << 50 << qint64(650) << qint64(650) << type8::kUncompressed;
    QTest::newRow("one byte short") << 100 << 50 << qint64(649) << qint64(650) << type8::kFacsimile;
    QTest::newRow("one byte more") << 100 << 50 << qint64(651) << qint64(650) << type8::kUncompressed;
    QTest::newRow("multiple of 8") << 1968 << 197 << qint64(48462) << qint64(48462) << type8::kUncompressed;
    QTest::newRow("largest") << 4000 << 4000 << qint64(1) << qint64(2000000) << type8::kFacsimile;
}

void Type8RulesTest::sizeRuleAndDetection()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(qint64, fileSize);
    QFETCH(qint64, expected);
    QFETCH(int, kind);
    QCOMPARE(type8::expected_uncompressed_size(width, height), expected);
    QCOMPARE(type8::detect_kind(expected, fileSize), kind);
}

void Type8RulesTest::sideFileValues_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("error"); // the end of the message, after the file's name
    QTest::newRow("CR LF lines") << QByteArray("1\r\n400\r\n200\r\n") << 1 << 400 << 200 << QString();
    QTest::newRow("blanks, text after values, no last line end")
        << QByteArray("  0 uncompressed\n\t64 px\n\n32") << 0 << 64 << 32 << QString();
    QTest::newRow("width not a number") << QByteArray("0\r\n4O0\r\n200\r\n") << 0 << 0 << 0
                                        << "has \"4O0\" as its width (line 2), which is not a whole number.";
    QTest::newRow("kind out of range") << QByteArray("2\r\n400\r\n200\r\n") << 0 << 0 << 0
                                       << "has \"2\" as its compression type (line 1), which is neither 0 "
                                          "(uncompressed) nor 1 (facsimile).";
    QTest::newRow("height missing") << QByteArray("1\r\n400\r\n") << 0 << 0 << 0 << "has no height (line 3).";
    QTest::newRow("too large for an integer")
        << QByteArray("1\n99999999999\n5\n") << 0 << 0 << 0
        << "has \"99999999999\" as its width (line 2), which is not a whole number.";
}

void Type8RulesTest::sideFileValues()
{
    QFETCH(QByteArray, content);
    QFETCH(int, kind);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, error);
    const type8::SideFile side = type8::parse_side_file(content, "/sig/s01.txt");
    if (error.isEmpty()) {
        QCOMPARE(side.error, QString());
        QCOMPARE(side.kind, kind);
        QCOMPARE(side.width, width);
        QCOMPARE(side.height, height);
    } else {
        QCOMPARE(side.error, "Error: the Type-8 side file\r\n/sig/s01.txt\r\n" + error);
    }
}

void Type8RulesTest::typedNumbers()
{
    QCOMPARE(type8::typed_number("4000"), 4000);
    QCOMPARE(type8::typed_number(""), 0);
    QCOMPARE(type8::typed_number("12a"), 0);
    QVERIFY(type8::side_in_range(1) && type8::side_in_range(4000));
    QVERIFY(!type8::side_in_range(0) && !type8::side_in_range(4001));
}

QTEST_GUILESS_MAIN(Type8RulesTest)
#include "type8_rules_test.moc"
