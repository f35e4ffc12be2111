#include "update_check.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QXmlStreamReader>

Q_LOGGING_CATEGORY(lcUpdate, "arcvane.update")

namespace arcvane::viewer {

namespace {

QStringList versionComponents(const QString &text)
{
    // Blanks around a dot belong to the dot; any other run of blanks separates like a dot.
    static const QRegularExpression blanksAroundDot(QStringLiteral("[\\x00-\\x20]*\\.[\\x00-\\x20]*"));
    static const QRegularExpression blanks(QStringLiteral("[\\x00-\\x20]+"));
    QString normalised = text;
    normalised.replace(blanksAroundDot, QStringLiteral("."));
    normalised = normalised.trimmed();
    normalised.replace(blanks, QStringLiteral("."));
    if (normalised.isEmpty())
        return {};
    return normalised.split(QLatin1Char('.'));
}

int componentValue(const QStringList &components, qsizetype i)
{
    if (i >= components.size())
        return 0;
    bool ok = false;
    const int value = components[i].toInt(&ok, 10);
    return ok ? value : 0;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(443) == b.port(443);
}

bool isHttps(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

// A token that could break the header line (or is empty) is never sent.
bool isSendableToken(const QString &token)
{
    if (token.isEmpty())
        return false;
    for (QChar c : token)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    return true;
}

QUrl withPath(const QUrl &baseAddress, const QString &pathAndQuery)
{
    QString base = baseAddress.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + pathAndQuery);
}

} // namespace

int VersionCompare(const QString &first, const QString &second)
{
    const QStringList a = versionComponents(first);
    const QStringList b = versionComponents(second);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const int x = componentValue(a, i);
        const int y = componentValue(b, i);
        if (x < y)
            return -1;
        if (x > y)
            return 1;
    }
    return 0;
}

QSslConfiguration UpdateCheckSettings::defaultTls()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return tls;
}

UpdateCheckSettings ReadUpdateCheckSettings(const QString &iniFileName)
{
    UpdateCheckSettings settings;
    QString base = QString::fromLatin1(kDefaultUpdateBaseAddress);
    settings.token = QString::fromLatin1(kDefaultUpdateToken);
    if (!iniFileName.isEmpty()) {
        QSettings ini(iniFileName, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Update"));
        base = ini.value(QStringLiteral("base_address"), base).toString();
        settings.token = ini.value(QStringLiteral("token"), settings.token).toString();
        ini.endGroup();
    }
    const QString fromEnvironment = qEnvironmentVariable(kUpdateTokenEnvironmentVariable);
    if (!fromEnvironment.isEmpty())
        settings.token = fromEnvironment;
    settings.baseAddress = QUrl(base.trimmed());
    return settings;
}

QUrl UpdateInformationUrl(const QUrl &baseAddress)
{
    return withPath(baseAddress, QStringLiteral("/downloads/WSQ/Arcvane_version.xml"));
}

QUrl DownloadPageUrl(const QUrl &baseAddress)
{
    return withPath(baseAddress, QStringLiteral("/index.php?page=download_arcvane"));
}

std::optional<QString> LatestVersionFromXml(const QByteArray &document)
{
    // QXmlStreamReader never loads external entities or DTDs; a reference to one is an error.
    QXmlStreamReader xml(document);
    QString version;
    int depth = 0;
    bool versionSeen = false;
    bool collecting = false;  // inside the first "version" element, before any child element
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            collecting = false;
            if (depth == 2 && !versionSeen && xml.name() == QLatin1String("version"))
                versionSeen = collecting = true;
            break;
        case QXmlStreamReader::EndElement:
            collecting = false;
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (collecting)
                version += xml.text();
            break;
        default:
            break;
        }
    }
    version = version.trimmed();
    if (xml.hasError() || version.isEmpty())
        return std::nullopt;
    return version;
}

UpdateChecker::UpdateChecker(QObject *parent) : QObject(parent) {}

UpdateChecker::~UpdateChecker()
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

bool UpdateChecker::start(const UpdateCheckSettings &settings)
{
    if (isRunning())
        return false;
    running_ = true;
    settings_ = settings;
    redirects_ = 0;
    if (!isHttps(settings_.baseAddress)) {
        // Reported from the event loop, like every other outcome.
        QMetaObject::invokeMethod(
            this, [this] { finish(false, QStringLiteral("the update address is not an HTTPS address")); },
            Qt::QueuedConnection);
        return true;
    }
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
        network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    request(UpdateInformationUrl(settings_.baseAddress));
    return true;
}

void UpdateChecker::request(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(int(settings_.timeout.count()));
    request.setSslConfiguration(settings_.tls);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; SLCC1"));
    request.setRawHeader("Accept", "application/octet-stream");
    // The token goes to the configured host alone, and only over HTTPS.
    if (isHttps(url) && sameOrigin(url, settings_.baseAddress) && isSendableToken(settings_.token))
        request.setRawHeader("Authorization", "token " + settings_.token.toLatin1());

    body_.clear();
    tooLarge_ = false;
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &UpdateChecker::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &UpdateChecker::onFinished);
}

void UpdateChecker::onReadyRead()
{
    if (tooLarge_)
        return;
    body_ += reply_->read(kMaxDocumentBytes + 1 - body_.size());
    if (body_.size() > kMaxDocumentBytes) {
        tooLarge_ = true;
        reply_->abort();  // finished() follows
    }
}

void UpdateChecker::onFinished()
{
    QNetworkReply *reply = reply_;
    reply->deleteLater();
    if (tooLarge_)
        return finish(false, QStringLiteral("the update information is larger than 64 KiB"));
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return finish(false, QStringLiteral("no answer within %1 ms").arg(settings_.timeout.count()));
    if (reply->error() != QNetworkReply::NoError)
        return finish(false, reply->errorString());

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) {
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (!target.isValid())
            return finish(false, QStringLiteral("a redirect without a target"));
        const QUrl next = reply->url().resolved(target);
        if (!isHttps(next))
            return finish(false, QStringLiteral("refused a redirect to an address that is not HTTPS"));
        if (++redirects_ > kMaxRedirects)
            return finish(false, QStringLiteral("too many redirects"));
        request(next);
        return;
    }
    if (status != 200)
        return finish(false, QStringLiteral("HTTP status %1").arg(status));

    body_ += reply->read(kMaxDocumentBytes + 1 - body_.size());
    if (body_.size() > kMaxDocumentBytes)
        return finish(false, QStringLiteral("the update information is larger than 64 KiB"));
    const std::optional<QString> version = LatestVersionFromXml(body_);
    if (!version)
        return finish(false, QStringLiteral("the update information is not XML with a version"));
    finish(true, *version);
}

void UpdateChecker::finish(bool succeeded, const QString &text)
{
    reply_ = nullptr;
    running_ = false;
    body_.clear();
    UpdateCheckOutcome outcome;
    outcome.succeeded = succeeded;
    if (succeeded) {
        outcome.latestVersion = text;
    } else {
        outcome.failure = text;
        qCWarning(lcUpdate, "update check failed: %s", qUtf8Printable(text));
    }
    emit finished(outcome);
}

} // namespace arcvane::viewer
