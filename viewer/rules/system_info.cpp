#include "system_info.h"

#include "arcvane_version.h"
#include "format_lists.h"
#include "update_check.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>

namespace arcvane::viewer {

QString AboutLabelText()
{
    return QStringLiteral("Arcvane v. ") + QStringLiteral(ARCVANE_VERSION);
}

QStringList AboutMemoLines()
{
    QStringList lines{
        QStringLiteral("Views and converts between WSQ and other graphic file formats."),
        QStringLiteral("WSQ (FBI's Wavelet Scalar Quantization) library add-on available as SDK for software developers."),
        QString(),
        QStringLiteral("For latest version and more information please visit:"),
        QString::fromLatin1(kDefaultUpdateBaseAddress).remove(QRegularExpression(QStringLiteral("^https://"))),
        QString(),
        QStringLiteral("Supported image formats:"),
    };
    lines += SupportedFormatLines();
    lines += QStringList{
        QString(),
        QStringLiteral("WSQ format description"),
        QString(),
        QStringLiteral("For most of the twentieth century the FBI kept the fingerprints of the people it recorded on "
                       "paper cards, each holding the rolled and the plain impressions of all ten fingers. By the "
                       "early 1990s the archive held more than 200 million cards in rows of filing cabinets, and "
                       "tens of thousands of new cards arrived every working day."),
        QStringLiteral("To search and exchange these records electronically, every card is scanned at 500 dots per "
                       "inch with 256 levels of gray. One card then needs about 10 megabytes, so the whole archive "
                       "would fill thousands of terabytes, and sending a single card over the telephone lines of "
                       "the time took far too long."),
        QStringLiteral("Lossless methods shrink fingerprint images only about twofold, much too little for a "
                       "collection of this size. JPEG reaches higher ratios, but it codes the image in blocks of "
                       "8 x 8 pixels, and at the ratios needed the block edges break up the fine ridge lines and "
                       "the minutiae that examiners and matching systems rely on."),
        QStringLiteral("WSQ splits the image with a discrete wavelet transform into 64 frequency subbands, quantizes "
                       "each subband with its own step size and packs the result with Huffman codes. It typically "
                       "compresses fingerprints by 12:1 to 15:1 and still keeps the ridge structure and minutiae, "
                       "without the blocking of JPEG."),
        QString(),
        QStringLiteral("WSQ file format specifications"),
        QString(),
        QStringLiteral("Name: FBI's Wavelet Scalar Quantization file format."),
        QStringLiteral("Also known as: FBI Fingerprint Format or FBI WSQ"),
        QStringLiteral("Application: The standard file format used by the FBI for storage and interchange of grayscale fingerprint images"),
        QStringLiteral("Originator: FBI (U.S. Federal Bureau of Investigation)"),
        QStringLiteral("Type: Bitmap"),
        QStringLiteral("Colors: 8 bit grayscale"),
        QStringLiteral("Compression: Wavelet Scalar Quantization"),
        QStringLiteral("Maximum image size: 64K x 64K"),
        QStringLiteral("Multiple images per file: No"),
        QString(),
        QStringLiteral("Importance of WSQ format"),
        QString(),
        QStringLiteral("Electronic fingerprints submitted to the FBI either through Integrated Automated Fingerprint "
                       "Identification System (IAFIS), or Electronic Fingerprint Image Print System (EFIPS) may not "
                       "be compressed with any technique other than WSQ."),
    };
    return lines;
}

std::optional<uint64_t> MemAvailableFromMeminfo(const QByteArray &meminfo)
{
    static const QRegularExpression line(QStringLiteral("^MemAvailable:\\s*(\\d+)\\s*kB\\s*$"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(meminfo));
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qulonglong kibibytes = match.captured(1).toULongLong(&ok);
    if (!ok || kibibytes > UINT64_MAX / 1024)
        return std::nullopt;
    return uint64_t(kibibytes) * 1024;
}

uint64_t GetFreeMem()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // /proc files report size 0, so read until the end rather than by size.
    return MemAvailableFromMeminfo(file.readAll()).value_or(0);
}

QString AvailableMemoryText(uint64_t bytes, const QLocale &locale)
{
    const uint64_t mebibytes = bytes / 1048576;
    return locale.toString(qulonglong(mebibytes > 0 ? mebibytes - 1 : 0));
}

std::optional<bool> IsSystem64(const QString &cpuArchitecture)
{
    static const QStringList bits64{QStringLiteral("x86_64"),  QStringLiteral("arm64"),
                                    QStringLiteral("ia64"),    QStringLiteral("mips64"),
                                    QStringLiteral("power64"), QStringLiteral("riscv64"),
                                    QStringLiteral("s390x"),   QStringLiteral("sparcv9"),
                                    QStringLiteral("loongarch64")};
    static const QStringList bits32{QStringLiteral("i386"),    QStringLiteral("arm"),
                                    QStringLiteral("mips"),    QStringLiteral("power"),
                                    QStringLiteral("riscv32"), QStringLiteral("s390"),
                                    QStringLiteral("sparc"),   QStringLiteral("loongarch32")};
    if (bits64.contains(cpuArchitecture))
        return true;
    if (bits32.contains(cpuArchitecture))
        return false;
    return std::nullopt;
}

QString OperatingSystemText(const QString &productName, const QString &kernelVersion,
                            const QString &cpuArchitecture)
{
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)\\.(\\d+)[.\\-]?(.*)$"));
    const QRegularExpressionMatch match = numbers.match(kernelVersion);
    const QString version = match.hasMatch() ? match.captured(1) + QLatin1Char('.') + match.captured(2) : kernelVersion;
    const QString build = match.hasMatch() ? match.captured(3) : QString();

    QString ending;
    if (const std::optional<bool> is64 = IsSystem64(cpuArchitecture))
        ending = *is64 ? QStringLiteral(", 64-bit Edition)") : QStringLiteral(", 32-bit Edition)");
    else
        ending = QStringLiteral(", Could not determine bitness of operating system. Error details: QSysInfo/"
                                "unknown CPU architecture \"%1\")").arg(cpuArchitecture);

    return productName + QStringLiteral(" (Version: ") + version + QStringLiteral(", Build: ") + build + ending;
}

QString CompilationText()
{
#if defined(Q_OS_WIN)
    const QString platform = QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    const QString platform = QStringLiteral("macOS");
#elif defined(Q_OS_LINUX)
    const QString platform = QStringLiteral("Linux");
#else
    const QString platform = QSysInfo::kernelType();
#endif
    // __DATE__ is "Mmm dd yyyy" with a blank before a one-digit day; __TIME__ is "hh:mm:ss".
    const QDate date = QDate::fromString(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
    const QString time = QString::fromLatin1(__TIME__).left(5);
    return platform + QStringLiteral(" %1-bit, compilation date: ").arg(QT_POINTER_SIZE * 8) +
           date.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(", time: ") + time;
}

QStringList SystemInfoLines(const QString &settingsFileName)
{
    return {
        QStringLiteral("WSQ software implementation number: ") + QString::number(kWsqImplementationNumber),
        QStringLiteral("Arcvane compiled for ") + CompilationText(),
        QStringLiteral("INI file location:"),
        settingsFileName,
        QStringLiteral("Available memory: ") + AvailableMemoryText(GetFreeMem()) + QStringLiteral(" Mb"),
        QStringLiteral("Operating system: ") +
            OperatingSystemText(QSysInfo::prettyProductName(), QSysInfo::kernelVersion(),
                                QSysInfo::currentCpuArchitecture()),
    };
}

} // namespace arcvane::viewer
