#include "update_check.h"

#include <QHostAddress>

#include <algorithm>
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

// The first of the environment variables that is set and not empty.
QString environmentValue(const char *lowerCase, const char *upperCase)
{
    const QString value = qEnvironmentVariable(lowerCase).trimmed();
    return value.isEmpty() ? qEnvironmentVariable(upperCase).trimmed() : value;
}

// A "no_proxy" list: "*", host names (covering their subdomains, with or without a leading "." or
// "*."), addresses and address ranges ("10.0.0.0/8"); a ":port" on an entry is ignored.
bool listedInNoProxy(QString host, const QString &list)
{
    host = host.toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    const QHostAddress address(host);
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (QString entry : list.toLower().split(separators, Qt::SkipEmptyParts)) {
        if (entry == QLatin1String("*"))
            return true;
        if (!address.isNull()) {
            if (entry.startsWith(QLatin1Char('[')))
                entry = entry.mid(1).section(QLatin1Char(']'), 0, 0);
            else if (entry.count(QLatin1Char(':')) == 1)
                entry = entry.section(QLatin1Char(':'), 0, 0);
            if (QHostAddress(entry) == address)
                return true;
            const auto subnet = QHostAddress::parseSubnet(entry);
            if (entry.contains(QLatin1Char('/')) && !subnet.first.isNull() && address.isInSubnet(subnet))
                return true;
            continue;
        }
        entry = entry.section(QLatin1Char(':'), 0, 0);
        while (entry.startsWith(QLatin1Char('*')) || entry.startsWith(QLatin1Char('.')))
            entry.remove(0, 1);
        while (entry.endsWith(QLatin1Char('.')))
            entry.chop(1);
        if (!entry.isEmpty() && (host == entry || host.endsWith(QLatin1Char('.') + entry)))
            return true;
    }
    return false;
}

QUrl proxyUrl(const QString &text)
{
    return QUrl(text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text);
}

bool usableProxy(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("socks5") ||
                                     scheme == QLatin1String("socks5h"));
}

// "http://[user:password@]host[:port]" (the scheme may be left out) or "socks5://..."; the port is
// 1080 when not given, as for other programs that read these variables. Other kinds ("https://",
// "socks4://") are refused by the checker before it connects (see SystemProxyFactory::unusableProxy).
QNetworkProxy proxyFromAddress(const QString &text)
{
    const QUrl url = proxyUrl(text);
    if (!usableProxy(url))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const bool socks = url.scheme().toLower() != QLatin1String("http");
    return QNetworkProxy(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, url.host(),
                         quint16(url.port(1080)), url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded));
}

// The proxy variable that applies to an HTTPS request for `host`, or nothing.
QString proxyVariableFor(const QString &host)
{
    const QString noProxy = environmentValue("no_proxy", "NO_PROXY");
    if (!noProxy.isEmpty() && listedInNoProxy(host, noProxy))
        return {};
    return environmentValue("https_proxy", "HTTPS_PROXY");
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
        bool ok = false;
        const qlonglong deadline = ini.value(QStringLiteral("deadline_ms")).toLongLong(&ok);
        if (ok && deadline > 0)
            settings.deadline = std::chrono::milliseconds(std::min<qlonglong>(deadline, kMaxUpdateDeadline.count()));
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

std::optional<QString> LatestVersionFromXml(const QByteArray &document, QString *whyNot)
{
    const auto refuse = [whyNot](const QString &reason) -> std::optional<QString> {
        if (whyNot)
            *whyNot = reason;
        return std::nullopt;
    };
    // A document type may declare entities, which the reader would expand (nested ones grow without
    // bound) or silently drop (external ones). The update information needs neither, so a document
    // type is refused before anything it declares is used. Without one, a reference to any entity
    // but the five predefined ones is a well-formedness error.
    QXmlStreamReader xml(document);
    QString version;
    int depth = 0;
    bool versionSeen = false;
    bool collecting = false;  // inside the first "version" element, before any child element
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            return refuse(QStringLiteral("the update information has a document type declaration"));
        case QXmlStreamReader::EntityReference:
            return refuse(QStringLiteral("the update information refers to the entity \"%1\"").arg(xml.name()));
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
    if (xml.hasError())
        return refuse(QStringLiteral("the update information is not well-formed XML (%1, line %2)")
                          .arg(xml.errorString())
                          .arg(xml.lineNumber()));
    version = version.trimmed();
    if (version.isEmpty())
        return refuse(QStringLiteral("the update information names no version"));
    return version;
}

QList<QNetworkProxy> SystemProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    const QString noProxy = environmentValue("no_proxy", "NO_PROXY");
    if (!noProxy.isEmpty() && listedInNoProxy(query.peerHostName(), noProxy))
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    // Qt reads these variables itself only in some builds, and some in lower case only.
    if (query.protocolTag().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        const QString proxy = environmentValue("https_proxy", "HTTPS_PROXY");
        if (!proxy.isEmpty())
            return {proxyFromAddress(proxy)};
    }
    return systemProxyForQuery(query);
}

std::optional<QString> SystemProxyFactory::unusableProxy(const QUrl &url)
{
    const QString variable = proxyVariableFor(url.host());
    if (variable.isEmpty())
        return std::nullopt;
    const QUrl proxy = proxyUrl(variable);
    if (usableProxy(proxy))
        return std::nullopt;
    // The scheme alone: the address may hold a password.
    return QStringLiteral("the proxy in https_proxy (%1) is of a kind this program cannot use; give an http:// or "
                          "socks5:// proxy, or list the host in no_proxy")
        .arg(proxy.host().isEmpty() ? QStringLiteral("no host") : proxy.scheme().toLower() + QStringLiteral("://"));
}

UpdateChecker::UpdateChecker(QObject *parent) : QObject(parent)
{
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &UpdateChecker::onDeadline);
}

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
    pastDeadline_ = false;
    settings_.deadline = std::clamp(settings_.deadline, std::chrono::milliseconds(1), kMaxUpdateDeadline);
    std::optional<QString> refusal;
    if (!isHttps(settings_.baseAddress))
        refusal = QStringLiteral("the update address is not an HTTPS address");
    else
        refusal = SystemProxyFactory::unusableProxy(settings_.baseAddress);  // never around it
    if (refusal) {
        // Reported from the event loop, like every other outcome.
        QMetaObject::invokeMethod(this, [this, why = *refusal] { finish(false, why); }, Qt::QueuedConnection);
        return true;
    }
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
        network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        network_->setProxyFactory(new SystemProxyFactory);  // owned by the manager
    }
    deadline_.start(settings_.deadline);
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

void UpdateChecker::onDeadline()
{
    if (!reply_)
        return;
    pastDeadline_ = true;
    reply_->abort();  // finished() follows
}

void UpdateChecker::onFinished()
{
    QNetworkReply *reply = reply_;
    reply->deleteLater();
    if (tooLarge_)
        return finish(false, QStringLiteral("the update information is larger than 64 KiB"));
    if (pastDeadline_)
        return finish(false, QStringLiteral("no complete answer within %1 ms").arg(settings_.deadline.count()));
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return finish(false, QStringLiteral("no answer within %1 ms").arg(settings_.timeout.count()));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return finish(false, QStringLiteral("HTTP status %1").arg(status));
    if (reply->error() != QNetworkReply::NoError)
        return finish(false, reply->errorString());

    if (status >= 300 && status < 400) {
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (!target.isValid())
            return finish(false, QStringLiteral("a redirect without a target"));
        const QUrl next = reply->url().resolved(target);
        if (!isHttps(next))
            return finish(false, QStringLiteral("refused a redirect to an address that is not HTTPS"));
        if (++redirects_ > kMaxRedirects)
            return finish(false, QStringLiteral("too many redirects"));
        if (const std::optional<QString> refusal = SystemProxyFactory::unusableProxy(next))
            return finish(false, *refusal);
        request(next);
        return;
    }
    if (status != 200)
        return finish(false, QStringLiteral("HTTP status %1").arg(status));

    body_ += reply->read(kMaxDocumentBytes + 1 - body_.size());
    if (body_.size() > kMaxDocumentBytes)
        return finish(false, QStringLiteral("the update information is larger than 64 KiB"));
    QString whyNot;
    const std::optional<QString> version = LatestVersionFromXml(body_, &whyNot);
    if (!version)
        return finish(false, whyNot);
    finish(true, *version);
}

void UpdateChecker::finish(bool succeeded, const QString &text)
{
    deadline_.stop();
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
