// The About tab's texts: the system block's lines and the pieces they are made of.
#include "arcvane_version.h"
#include "core/wsq/wsq.h"
#include "system_info.h"

#include <QRegularExpression>
#include <QTest>

using namespace arcvane::viewer;

class SystemInfoTest : public QObject {
    Q_OBJECT

private slots:
    void systemBlockLines();
    void availableMemory_data();
    void availableMemory();
    void memAvailableFromMeminfoText();
    void operatingSystem_data();
    void operatingSystem();
    void aboutTexts();
};

void SystemInfoTest::systemBlockLines()
{
    const QString ini = QStringLiteral("/home/someone/.config/Veltrano/Arcvane/Arcvane.ini");
    const QStringList lines = SystemInfoLines(ini);
    QCOMPARE(lines.size(), 6);
    QCOMPARE(kWsqImplementationNumber, arcvane::wsq::kImplementationNumber);
    const QStringList patterns{
        QStringLiteral("^WSQ software implementation number: 52861$"),
        QStringLiteral("^Arcvane compiled for Linux %1-bit, compilation date: 20\\d\\d/[01]\\d/[0-3]\\d, "
                       "time: [0-2]\\d:[0-5]\\d$").arg(QT_POINTER_SIZE * 8),
        QStringLiteral("^INI file location:$"),
        QStringLiteral("^%1$").arg(QRegularExpression::escape(ini)),
        QStringLiteral("^Available memory: \\d[\\d\\D]* Mb$"),
        QStringLiteral("^Operating system: .+ \\(Version: \\d+\\.\\d+, Build: .*, (64|32)-bit Edition\\)$"),
    };
    for (int i = 0; i < 6; ++i)
        QVERIFY2(QRegularExpression(patterns[i]).match(lines[i]).hasMatch(), qPrintable(lines[i]));
    // This machine certainly has a megabyte or two to spare.
    QVERIFY2(!lines[4].startsWith(QStringLiteral("Available memory: 0 ")), qPrintable(lines[4]));
    QCOMPARE(SystemInfoLines(QString())[3], QString());
}

void SystemInfoTest::availableMemory_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("8192 MB") << quint64(8192) * 1048576 << "8,191";
    QTest::newRow("partial megabytes dropped") << quint64(8192) * 1048576 + 1048575 << "8,191";
    QTest::newRow("one megabyte") << quint64(1048576) << "0";
    QTest::newRow("nothing") << quint64(0) << "0";
    QTest::newRow("1 TiB") << (quint64(1) << 40) << "1,048,575";
}

void SystemInfoTest::availableMemory()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, shown);
    QCOMPARE(AvailableMemoryText(bytes, QLocale(QLocale::English, QLocale::UnitedStates)), shown);
}

void SystemInfoTest::memAvailableFromMeminfoText()
{
    const QByteArray meminfo = "MemTotal:       24576000 kB\n"
                               "MemFree:         1000000 kB\n"
                               "MemAvailable:    8388608 kB\n"
                               "Buffers:          123456 kB\n";
    QCOMPARE(MemAvailableFromMeminfo(meminfo), std::optional<uint64_t>(uint64_t(8388608) * 1024));
    QCOMPARE(MemAvailableFromMeminfo("MemTotal: 1 kB\nMemFree: 1 kB\n"), std::nullopt);
    QCOMPARE(MemAvailableFromMeminfo("MemAvailable: 99999999999999999999999 kB\n"), std::nullopt);
}

void SystemInfoTest::operatingSystem_data()
{
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<QString>("architecture");
    QTest::addColumn<QString>("text");
    QTest::newRow("64-bit Debian") << "6.1.0-18-amd64" << "x86_64"
                                   << "Debian GNU/Linux 12 (bookworm) (Version: 6.1, Build: 0-18-amd64, 64-bit Edition)";
    QTest::newRow("32-bit ARM") << "5.15.84-v7l+" << "arm"
                                << "Debian GNU/Linux 12 (bookworm) (Version: 5.15, Build: 84-v7l+, 32-bit Edition)";
    QTest::newRow("unknown architecture")
        << "6.1.0" << "vax"
        << "Debian GNU/Linux 12 (bookworm) (Version: 6.1, Build: 0, Could not determine bitness of operating "
           "system. Error details: QSysInfo/unknown CPU architecture \"vax\")";
}

void SystemInfoTest::operatingSystem()
{
    QFETCH(QString, kernel);
    QFETCH(QString, architecture);
    QFETCH(QString, text);
    QCOMPARE(OperatingSystemText(QStringLiteral("Debian GNU/Linux 12 (bookworm)"), kernel, architecture), text);
}

void SystemInfoTest::aboutTexts()
{
    QCOMPARE(AboutLabelText(), QStringLiteral("Arcvane v. " ARCVANE_VERSION));
    QVERIFY(QRegularExpression(QStringLiteral("^Arcvane v\\. \\d+\\.\\d+\\.\\d+$")).match(AboutLabelText()).hasMatch());

    const QStringList memo = AboutMemoLines();
    const qsizetype formats = memo.indexOf(QStringLiteral("Supported image formats:"));
    const qsizetype description = memo.indexOf(QStringLiteral("WSQ format description"));
    QCOMPARE(description - formats, 22);  // twenty formats and an empty line
    QCOMPARE(memo[formats + 3], QStringLiteral("JPC - JPEG-2000 Code Stream"));
    QCOMPARE(memo[formats + 16], QStringLiteral("IFF - Amiga Bitmap Graphic (8 bits)"));
    const qsizetype specifications = memo.indexOf(QStringLiteral("WSQ file format specifications"));
    QCOMPARE(specifications - description, 7);  // four paragraphs between two empty lines each side
    QVERIFY(memo.indexOf(QStringLiteral("Importance of WSQ format")) > specifications);
    QVERIFY(memo.last().endsWith(QStringLiteral("may not be compressed with any technique other than WSQ.")));
}

QTEST_GUILESS_MAIN(SystemInfoTest)
#include "system_info_test.moc"
