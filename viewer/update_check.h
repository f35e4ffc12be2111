// The check for a newer version: fetching the maker's small XML file over HTTPS and comparing
// version texts. No widgets here; the window shows the outcome.
#ifndef ARCVANE_UPDATE_CHECK_H
#define ARCVANE_UPDATE_CHECK_H

#include <QByteArray>
#include <QMetaType>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace arcvane::viewer {

// -1 when the first dotted version is lower than the second, 1 when higher, 0 when equal. Components
// are split at "." and at blanks or control characters; a missing or non-numeric component counts as 0,
// so "2.1" equals "2.1.0" and "2.10" is higher than "2.9".
int VersionCompare(const QString &first, const QString &second);

// Where the update information lives and how to ask for it.
struct UpdateCheckSettings {
    QUrl baseAddress;   // scheme and host of the maker's web server (HTTPS only)
    QString token;      // sent as "Authorization: token <token>", to the base address's host only
    std::chrono::milliseconds timeout{5000};
    QSslConfiguration tls = defaultTls();

    static QSslConfiguration defaultTls();  // TLS 1.2 or newer, peer and host name verified
};

inline constexpr const char *kDefaultUpdateBaseAddress = "https://www.veltrano.example";
inline constexpr const char *kDefaultUpdateToken = "qv3rplx";
// Overrides the token of the settings file when set and not empty.
inline constexpr const char *kUpdateTokenEnvironmentVariable = "ARCVANE_UPDATE_TOKEN";

// Reads section "Update" (keys "base_address" and "token") of the INI file; an empty file name or a
// missing key gives the defaults.
UpdateCheckSettings ReadUpdateCheckSettings(const QString &iniFileName);

QUrl UpdateInformationUrl(const QUrl &baseAddress);
QUrl DownloadPageUrl(const QUrl &baseAddress);

// The text of the "version" element under the document element, or nothing when the document is not
// well-formed XML, has no such element, or the element holds no text.
std::optional<QString> LatestVersionFromXml(const QByteArray &document);

struct UpdateCheckOutcome {
    bool succeeded = false;
    QString latestVersion;  // when succeeded
    QString failure;        // when not: why, for the log (never holds the token)
};

// Runs one check at a time without blocking the event loop; finished() reports its outcome.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    explicit UpdateChecker(QObject *parent = nullptr);
    ~UpdateChecker() override;

    // False, and nothing happens, while a check is already running.
    bool start(const UpdateCheckSettings &settings);
    bool isRunning() const { return running_; }

    static constexpr qsizetype kMaxDocumentBytes = 64 * 1024;
    static constexpr int kMaxRedirects = 5;

signals:
    void finished(const UpdateCheckOutcome &outcome);

private:
    void request(const QUrl &url);
    void onReadyRead();
    void onFinished();
    void finish(bool succeeded, const QString &text);

    QNetworkAccessManager *network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    UpdateCheckSettings settings_;
    QByteArray body_;
    int redirects_ = 0;
    bool running_ = false;
    bool tooLarge_ = false;
};

} // namespace arcvane::viewer

Q_DECLARE_METATYPE(arcvane::viewer::UpdateCheckOutcome)

#endif
