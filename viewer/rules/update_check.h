// The check for a newer version: fetching the maker's small XML file over HTTPS and comparing
// version texts. No widgets here; the window shows the outcome.
#ifndef ARCVANE_UPDATE_CHECK_H
#define ARCVANE_UPDATE_CHECK_H

#include <QByteArray>
#include <QMetaType>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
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
    std::chrono::milliseconds timeout{5000};    // the longest silence while waiting for data
    std::chrono::milliseconds deadline{20000};  // the whole exchange, redirects included (1 ms to one hour)
    QSslConfiguration tls = defaultTls();

    static QSslConfiguration defaultTls();  // TLS 1.2 or newer, peer and host name verified
};

inline constexpr const char *kDefaultUpdateBaseAddress = "https://www.veltrano.example";
inline constexpr const char *kDefaultUpdateToken = "qv3rplx";
// Overrides the token of the settings file when set and not empty.
inline constexpr const char *kUpdateTokenEnvironmentVariable = "ARCVANE_UPDATE_TOKEN";

// The longest deadline: larger ones, from the settings file or set directly, are cut to it.
inline constexpr std::chrono::milliseconds kMaxUpdateDeadline{3600000};

// Reads section "Update" (keys "base_address", "token" and "deadline_ms") of the INI file; an empty file
// name, a missing key or a deadline that is not a positive number gives the defaults; a deadline above
// kMaxUpdateDeadline (one hour) gives that.
UpdateCheckSettings ReadUpdateCheckSettings(const QString &iniFileName);

QUrl UpdateInformationUrl(const QUrl &baseAddress);
QUrl DownloadPageUrl(const QUrl &baseAddress);

// The text of the "version" element under the document element, or nothing (and why in `whyNot`) when
// the document is not well-formed XML, has a document type declaration or refers to an entity other
// than the five predefined ones, has no such element, or the element holds no text.
std::optional<QString> LatestVersionFromXml(const QByteArray &document, QString *whyNot = nullptr);

// The proxies of the system's configuration: "https_proxy" or "HTTPS_PROXY" (lower case first; an
// "http" or "socks5" address) unless the host is listed in "no_proxy" or "NO_PROXY" (comma-separated
// host names, which cover their subdomains, ".domain" or "*.domain" suffixes, addresses, or "*" for
// every host); without these variables, the desktop's proxy settings as Qt reads them.
// An address of another kind ("https://", "socks4://") is never ignored: the checker fails with the
// reason unusableProxy gives instead of connecting directly.
class SystemProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;
    // Why the proxy the variables give for an HTTPS request to `url` cannot be used; nothing when none
    // is given or it can be.
    static std::optional<QString> unusableProxy(const QUrl &url);
};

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
    void onDeadline();

    QNetworkAccessManager *network_ = nullptr;
    QTimer deadline_;
    QPointer<QNetworkReply> reply_;
    UpdateCheckSettings settings_;
    QByteArray body_;
    int redirects_ = 0;
    bool running_ = false;
    bool tooLarge_ = false;
    bool pastDeadline_ = false;
};

} // namespace arcvane::viewer

Q_DECLARE_METATYPE(arcvane::viewer::UpdateCheckOutcome)

#endif
