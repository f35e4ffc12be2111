// The About tab's texts: the fixed description and the system block rebuilt at every opening.
#ifndef ARCVANE_SYSTEM_INFO_H
#define ARCVANE_SYSTEM_INFO_H

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace arcvane::viewer {

// The software implementation number our WSQ encoder writes into frame headers.
inline constexpr int kWsqImplementationNumber = 52861;

// "Arcvane v. " and the version of this build.
QString AboutLabelText();

// The fixed description shown beside the system block.
QStringList AboutMemoLines();

// The available physical memory in bytes, 0 when the system does not say.
uint64_t GetFreeMem();
// "MemAvailable" of a /proc/meminfo text, in bytes.
std::optional<uint64_t> MemAvailableFromMeminfo(const QByteArray &meminfo);

// The whole mebibytes of a byte count less one (never below 0), with the locale's thousands separator.
QString AvailableMemoryText(uint64_t bytes, const QLocale &locale = QLocale());

// True when the operating system is 64-bit; nothing when its CPU architecture is unknown.
std::optional<bool> IsSystem64(const QString &cpuArchitecture);

// "<name> (Version: <major>.<minor>, Build: <rest>" and the bitness ending, from the kernel's version
// text (such as "6.1.0-18-amd64") and the system's CPU architecture.
QString OperatingSystemText(const QString &productName, const QString &kernelVersion,
                            const QString &cpuArchitecture);

// "Linux 64-bit, compilation date: 2026/12/15, time: 07:30" for this build.
QString CompilationText();

// The six lines of the system block.
QStringList SystemInfoLines(const QString &settingsFileName);

} // namespace arcvane::viewer

#endif
