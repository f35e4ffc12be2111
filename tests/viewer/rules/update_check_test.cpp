// The update check against real HTTPS servers on 127.0.0.1, whose test CA only the checker trusts.
#include "https_test_server.h"
#include "update_check.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

using namespace arcvane::viewer;

class UpdateCheckTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void versionCompare_data();
    void versionCompare();
    void settingsFromIniAndEnvironment();
    void addresses();
    void serverAnswers_data();
    void serverAnswers();
    void requestCarriesTokenAndHeaders();
    void redirectToAnotherHostDropsToken();
    void refusesPlainHttp_data();
    void refusesPlainHttp();
    void untrustedCertificateFails();
    void silentServerTimesOut_data();
    void silentServerTimesOut();
    void tricklingServerMeetsTheDeadline();
    void systemProxyTunnels_data();
    void systemProxyTunnels();
    void unusableProxyFailsClosed_data();
    void unusableProxyFailsClosed();

private:
    UpdateCheckSettings settingsFor(const TestHttpServer &server) const;
    UpdateCheckOutcome check(const UpdateCheckSettings &settings);

    QTemporaryDir folder_;
    TestCertificates certificates_;
};

namespace {
const QString kToken = QStringLiteral("t0ken42");
const QByteArray kPath = "/downloads/WSQ/Arcvane_version.xml";

QByteArray versionDocument(const QByteArray &version, const QByteArray &doctype = {})
{
    return "<?xml version=\"1.0\"?>\n" + doctype + "<arcvane><product>Arcvane</product><version>" + version +
           "</version></arcvane>\n";
}

// Three levels of ten references each: a thousand copies of the innermost text.
QByteArray nestedEntities()
{
    QByteArray declarations = "<!ENTITY l0 \"9.\">";
    for (int level = 1; level <= 3; ++level)
        declarations += "<!ENTITY l" + QByteArray::number(level) + " \"" +
                        QByteArray("&l" + QByteArray::number(level - 1) + ";").repeated(10) + "\">";
    return "<!DOCTYPE arcvane [" + declarations + "]>";
}

// Sets (or, with an empty value, removes) environment variables for one scope.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const QList<std::pair<const char *, QByteArray>> &values)
    {
        for (const auto &[name, value] : values) {
            saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
        }
    }
    ~ScopedEnvironment()
    {
        for (const Saved &s : saved_)
            s.wasSet ? qputenv(s.name, s.value) : qunsetenv(s.name);
    }

private:
    struct Saved {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> saved_;
};

const char *const kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                       "all_proxy",   "ALL_PROXY",   "no_proxy",   "NO_PROXY"};

// Every proxy variable unset but the ones given.
QList<std::pair<const char *, QByteArray>> proxyEnvironment(const QList<std::pair<QByteArray, QByteArray>> &set)
{
    QList<std::pair<const char *, QByteArray>> environment;
    for (const char *name : kProxyVariables) {
        environment.append({name, QByteArray()});
        for (const auto &[setName, value] : set)
            if (setName == name)
                environment.last().second = value;
    }
    return environment;
}
} // namespace

void UpdateCheckTest::initTestCase()
{
    QVERIFY(folder_.isValid());
    certificates_ = TestCertificates::make(QStringLiteral(ARCVANE_OPENSSL), folder_);
    if (!certificates_.error.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no test certificates: ") + certificates_.error));
}

UpdateCheckSettings UpdateCheckTest::settingsFor(const TestHttpServer &server) const
{
    UpdateCheckSettings settings;
    settings.baseAddress = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server.port()));
    settings.token = kToken;
    settings.timeout = 1000ms;
    settings.tls.setCaCertificates({certificates_.ca});
    return settings;
}

UpdateCheckOutcome UpdateCheckTest::check(const UpdateCheckSettings &settings)
{
    UpdateChecker checker;
    QSignalSpy finished(&checker, &UpdateChecker::finished);
    if (!checker.start(settings) || !finished.wait(15000))
        return {false, {}, QStringLiteral("the check never finished")};
    return finished.at(0).at(0).value<UpdateCheckOutcome>();
}

void UpdateCheckTest::versionCompare_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("expected");
    QTest::newRow("equal") << "2.4.1" << "2.4.1" << 0;
    QTest::newRow("lower minor") << "2.4.1" << "2.5" << -1;
    QTest::newRow("first difference decides") << "2.4.1" << "2.4" << 1;
    QTest::newRow("extra component") << "2.4.1" << "2.4.1.1" << -1;
    QTest::newRow("trailing zero") << "2.1" << "2.1.0" << 0;
    QTest::newRow("numeric, not textual") << "2.10" << "2.9" << 1;
    QTest::newRow("non-numeric counts 0") << "2.x" << "2.0" << 0;
    QTest::newRow("blanks separate") << "2 4 1" << "2.4.1" << 0;
    QTest::newRow("blanks around dots") << " 2 . 5 " << "2.5" << 0;
    QTest::newRow("empty against zero") << "" << "0.0" << 0;
    QTest::newRow("empty against version") << "" << "1" << -1;
    QTest::newRow("empty middle component") << "2..1" << "2.0.1" << 0;
    QTest::newRow("overflow counts 0") << "99999999999" << "0" << 0;
}

void UpdateCheckTest::versionCompare()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, expected);
    QCOMPARE(VersionCompare(first, second), expected);
    QCOMPARE(VersionCompare(second, first), -expected);
}

void UpdateCheckTest::settingsFromIniAndEnvironment()
{
    qunsetenv(kUpdateTokenEnvironmentVariable);
    const UpdateCheckSettings defaults = ReadUpdateCheckSettings(QString());
    QCOMPARE(defaults.baseAddress, QUrl(QString::fromLatin1(kDefaultUpdateBaseAddress)));
    QCOMPARE(defaults.token, QStringLiteral("qv3rplx"));
    QCOMPARE(defaults.timeout, 5000ms);
    QCOMPARE(defaults.deadline, 20000ms);
    QCOMPARE(defaults.tls.protocol(), QSsl::TlsV1_2OrLater);
    QCOMPARE(defaults.tls.peerVerifyMode(), QSslSocket::VerifyPeer);

    const QString ini = folder_.filePath(QStringLiteral("Arcvane.ini"));
    {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Update]\nbase_address=https://updates.example.org\ntoken=abc1234\ndeadline_ms=7500\n");
    }
    UpdateCheckSettings configured = ReadUpdateCheckSettings(ini);
    QCOMPARE(configured.baseAddress, QUrl(QStringLiteral("https://updates.example.org")));
    QCOMPARE(configured.token, QStringLiteral("abc1234"));
    QCOMPARE(configured.deadline, 7500ms);

    // Deadlines beyond an int of milliseconds once switched the deadline off or reported a wrong figure.
    for (const QByteArray &huge : {QByteArray("3000000000"), QByteArray("4294968296"), QByteArray("99999999999999")}) {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Update]\ndeadline_ms=" + huge + "\n");
        file.close();
        QCOMPARE(ReadUpdateCheckSettings(ini).deadline, kMaxUpdateDeadline);
    }
    {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Update]\nbase_address=https://updates.example.org\ntoken=abc1234\ndeadline_ms=7500\n");
    }

    qputenv(kUpdateTokenEnvironmentVariable, "fromenv");
    configured = ReadUpdateCheckSettings(ini);
    qunsetenv(kUpdateTokenEnvironmentVariable);
    QCOMPARE(configured.token, QStringLiteral("fromenv"));
}

void UpdateCheckTest::addresses()
{
    for (const char *base : {"https://www.veltrano.example", "https://www.veltrano.example/"}) {
        QCOMPARE(UpdateInformationUrl(QUrl(QString::fromLatin1(base))),
                 QUrl(QStringLiteral("https://www.veltrano.example/downloads/WSQ/Arcvane_version.xml")));
        QCOMPARE(DownloadPageUrl(QUrl(QString::fromLatin1(base))),
                 QUrl(QStringLiteral("https://www.veltrano.example/index.php?page=download_arcvane")));
    }
}

void UpdateCheckTest::serverAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("latest");  // empty: the check fails
    QTest::addColumn<QString>("reason");  // when it fails: the start of why
    QTest::addColumn<int>("againstCurrent");  // VersionCompare("2.4.1", latest)

    const QString noVersion = QStringLiteral("the update information names no version");
    const QString notXml = QStringLiteral("the update information is not well-formed XML");
    const QString doctype = QStringLiteral("the update information has a document type declaration");
    QTest::newRow("same version") << 200 << versionDocument("2.4.1") << "2.4.1" << "" << 0;
    QTest::newRow("newer version") << 200 << versionDocument("2.5") << "2.5" << "" << -1;
    QTest::newRow("older version") << 200 << versionDocument("2.4") << "2.4" << "" << 1;
    QTest::newRow("four components") << 200 << versionDocument("2.4.1.1") << "2.4.1.1" << "" << -1;
    QTest::newRow("blanks around version") << 200 << versionDocument("\n  2.5\n") << "2.5" << "" << -1;
    QTest::newRow("character and predefined references")
        << 200 << versionDocument("&#50;.5<!-- &amp; -->") << "2.5" << "" << -1;
    QTest::newRow("empty version") << 200 << versionDocument("") << "" << noVersion << 0;
    QTest::newRow("blank version") << 200 << versionDocument("  ") << "" << noVersion << 0;
    QTest::newRow("no version element") << 200 << QByteArray("<arcvane><release>2.5</release></arcvane>") << ""
                                        << noVersion << 0;
    QTest::newRow("version only deeper down")
        << 200 << QByteArray("<arcvane><latest><version>2.5</version></latest></arcvane>") << "" << noVersion << 0;
    QTest::newRow("malformed XML") << 200 << QByteArray("<arcvane><version>2.5</version>") << "" << notXml << 0;
    QTest::newRow("not XML at all") << 200 << QByteArray("version=2.5") << "" << notXml << 0;
    QTest::newRow("undeclared entity") << 200 << versionDocument("&v;") << "" << notXml << 0;
    QTest::newRow("HTTP 404") << 404 << versionDocument("2.5") << "" << "HTTP status 404" << 0;
    QTest::newRow("HTTP 500") << 500 << QByteArray() << "" << "HTTP status 500" << 0;
    QTest::newRow("internal entity")
        << 200 << versionDocument("&v;", "<!DOCTYPE arcvane [<!ENTITY v \"99.7\">]>") << "" << doctype << 0;
    QTest::newRow("nested entities") << 200 << versionDocument("&l3;", nestedEntities()) << "" << doctype << 0;
    QTest::newRow("external entity")
        << 200 << versionDocument("2.5&v;", "<!DOCTYPE arcvane [<!ENTITY v SYSTEM \"file:///etc/hostname\">]>")
        << "" << doctype << 0;
    QTest::newRow("document type alone") << 200 << versionDocument("2.5", "<!DOCTYPE arcvane>") << "" << doctype << 0;
    QTest::newRow("larger than 64 KiB")
        << 200 << QByteArray("<arcvane><version>2.5</version><!--" + QByteArray(70000, 'x') + "--></arcvane>")
        << "" << "the update information is larger than 64 KiB" << 0;
}

void UpdateCheckTest::serverAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, latest);
    QFETCH(QString, reason);
    QFETCH(int, againstCurrent);

    TestHttpServer server(&certificates_);
    server.respond(status, body);
    const UpdateCheckOutcome outcome = check(settingsFor(server));
    QCOMPARE(server.requestHeads.size(), 1);
    if (latest.isEmpty()) {
        QVERIFY2(!outcome.succeeded, qPrintable(outcome.latestVersion));
        QVERIFY2(outcome.failure.startsWith(reason), qPrintable(outcome.failure));
        QVERIFY(!outcome.failure.contains(kToken));
    } else {
        QVERIFY2(outcome.succeeded, qPrintable(outcome.failure));
        QCOMPARE(outcome.latestVersion, latest);
        QCOMPARE(VersionCompare(QStringLiteral("2.4.1"), outcome.latestVersion), againstCurrent);
    }
}

void UpdateCheckTest::requestCarriesTokenAndHeaders()
{
    TestHttpServer server(&certificates_);
    server.respond(200, versionDocument("2.5"));
    QVERIFY(check(settingsFor(server)).succeeded);
    QCOMPARE(server.requestHeads.size(), 1);
    const QByteArray head = server.requestHeads[0];
    QVERIFY2(head.startsWith("GET " + kPath + " HTTP/1.1\r\n"), head.constData());
    QVERIFY2(head.contains("\r\nAuthorization: token t0ken42"), head.constData());
    QVERIFY2(head.contains("\r\nAccept: application/octet-stream"), head.constData());
    QVERIFY2(head.contains("\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; SLCC1\r\n"),
             head.constData());
}

void UpdateCheckTest::redirectToAnotherHostDropsToken()
{
    // 127.0.0.1 and localhost are different hosts to the checker, though both are this machine.
    TestHttpServer other(&certificates_);
    other.respond(200, versionDocument("3.0"));
    TestHttpServer configured(&certificates_);
    configured.respond(302, {}, "Location: https://localhost:" + QByteArray::number(other.port()) + kPath + "\r\n");

    const UpdateCheckOutcome outcome = check(settingsFor(configured));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.failure));
    QCOMPARE(outcome.latestVersion, QStringLiteral("3.0"));
    QCOMPARE(configured.requestHeads.size(), 1);
    QVERIFY(configured.requestHeads[0].contains("Authorization: token"));
    QCOMPARE(other.requestHeads.size(), 1);
    QVERIFY2(!other.requestHeads[0].contains("Authorization"), other.requestHeads[0].constData());
    QVERIFY(!other.requestHeads[0].contains(kToken.toLatin1()));
}

void UpdateCheckTest::refusesPlainHttp_data()
{
    QTest::addColumn<bool>("byRedirect");
    QTest::newRow("redirect from HTTPS to HTTP") << true;
    QTest::newRow("HTTP base address") << false;
}

void UpdateCheckTest::refusesPlainHttp()
{
    QFETCH(bool, byRedirect);
    TestHttpServer plain;
    plain.respond(200, versionDocument("3.0"));
    const QByteArray plainAddress = "http://127.0.0.1:" + QByteArray::number(plain.port());
    TestHttpServer configured(&certificates_);
    configured.respond(301, {}, "Location: " + plainAddress + kPath + "\r\n");

    UpdateCheckSettings settings = settingsFor(configured);
    if (!byRedirect)
        settings.baseAddress = QUrl(QString::fromLatin1(plainAddress));
    const UpdateCheckOutcome outcome = check(settings);
    QVERIFY(!outcome.succeeded);
    QTest::qWait(50);  // time for a connection that should not come
    QCOMPARE(plain.connections, 0);
}

void UpdateCheckTest::untrustedCertificateFails()
{
    TestHttpServer server(&certificates_);
    server.respond(200, versionDocument("2.5"));
    UpdateCheckSettings settings = settingsFor(server);
    settings.tls = UpdateCheckSettings::defaultTls();  // the system's CAs, which never signed the test server
    const UpdateCheckOutcome outcome = check(settings);
    QVERIFY(!outcome.succeeded);
    QCOMPARE(server.requestHeads.size(), 0);  // the token never left the client
}

void UpdateCheckTest::silentServerTimesOut_data()
{
    QTest::addColumn<bool>("handshakes");
    QTest::newRow("no response to the request") << true;
    QTest::newRow("no TLS handshake") << false;
}

void UpdateCheckTest::silentServerTimesOut()
{
    QFETCH(bool, handshakes);
    TestHttpServer server(handshakes ? &certificates_ : nullptr);
    server.stayQuiet();

    UpdateChecker checker;
    QSignalSpy finished(&checker, &UpdateChecker::finished);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(checker.start(settingsFor(server)));
    QVERIFY(checker.isRunning());
    QVERIFY(!checker.start(settingsFor(server)));  // one check at a time
    QVERIFY(finished.wait(15000));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!finished.at(0).at(0).value<UpdateCheckOutcome>().succeeded);
    QVERIFY2(clock.elapsed() < 4000, "the configured one-second time-out was not used");
    QVERIFY(!checker.isRunning());
    QCOMPARE(server.connections, 1);
}

void UpdateCheckTest::tricklingServerMeetsTheDeadline()
{
    // A byte every 300 ms never leaves the connection idle for the one-second limit; only the
    // deadline ends the exchange, which would otherwise take about a minute.
    TestHttpServer server(&certificates_);
    server.respond(200, versionDocument("2.5") + QByteArray(100, ' '));
    server.trickle(300);
    UpdateCheckSettings settings = settingsFor(server);
    settings.deadline = 2000ms;

    QElapsedTimer clock;
    clock.start();
    const UpdateCheckOutcome outcome = check(settings);
    QVERIFY(!outcome.succeeded);
    QCOMPARE(outcome.failure, QStringLiteral("no complete answer within 2000 ms"));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(server.requestHeads.size(), 1);
}

void UpdateCheckTest::systemProxyTunnels_data()
{
    QTest::addColumn<QByteArray>("proxyVariable");
    QTest::addColumn<QByteArray>("noProxyVariable");
    QTest::addColumn<QByteArray>("noProxy");
    QTest::addColumn<bool>("throughProxy");

    QTest::newRow("https_proxy") << QByteArray("https_proxy") << QByteArray() << QByteArray() << true;
    QTest::newRow("HTTPS_PROXY") << QByteArray("HTTPS_PROXY") << QByteArray() << QByteArray() << true;
    QTest::newRow("no_proxy lists another host")
        << QByteArray("https_proxy") << QByteArray("no_proxy") << QByteArray("localhost,.example.org") << true;
    QTest::newRow("no_proxy lists the host")
        << QByteArray("https_proxy") << QByteArray("no_proxy") << QByteArray("localhost, 127.0.0.1") << false;
    QTest::newRow("NO_PROXY lists its network")
        << QByteArray("HTTPS_PROXY") << QByteArray("NO_PROXY") << QByteArray("127.0.0.0/8") << false;
    QTest::newRow("no_proxy is *") << QByteArray("HTTPS_PROXY") << QByteArray("no_proxy") << QByteArray("*")
                                   << false;
}

void UpdateCheckTest::systemProxyTunnels()
{
    QFETCH(QByteArray, proxyVariable);
    QFETCH(QByteArray, noProxyVariable);
    QFETCH(QByteArray, noProxy);
    QFETCH(bool, throughProxy);

    TestHttpServer server(&certificates_);
    server.respond(200, versionDocument("2.5"));
    TestConnectProxy proxy;
    const ScopedEnvironment scoped(proxyEnvironment(
        {{proxyVariable, "http://127.0.0.1:" + QByteArray::number(proxy.port())}, {noProxyVariable, noProxy}}));

    const UpdateCheckOutcome outcome = check(settingsFor(server));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.failure));
    QCOMPARE(outcome.latestVersion, QStringLiteral("2.5"));
    QCOMPARE(server.requestHeads.size(), 1);
    QVERIFY(server.requestHeads[0].contains("\r\nAuthorization: token " + kToken.toLatin1()));
    if (!throughProxy) {
        QVERIFY(proxy.requestHeads.isEmpty());
        return;
    }
    // The proxy learns the host and port; the request and its token pass it inside TLS.
    QCOMPARE(proxy.requestHeads.size(), 1);
    const QByteArray connect = "CONNECT 127.0.0.1:" + QByteArray::number(server.port()) + " HTTP/1.1\r\n";
    QVERIFY2(proxy.requestHeads[0].startsWith(connect), proxy.requestHeads[0].constData());
    QVERIFY(!proxy.requestHeads[0].contains(kToken.toLatin1()));
    QVERIFY(proxy.tunnelledFromClient.size() > 100);
    QVERIFY(proxy.tunnelledFromClient.startsWith("\x16\x03"));  // a TLS handshake record
    for (const QByteArray &clear : {kToken.toLatin1(), QByteArray("Authorization"), kPath})
        QVERIFY2(!proxy.tunnelledFromClient.contains(clear), clear.constData());
}

void UpdateCheckTest::unusableProxyFailsClosed_data()
{
    QTest::addColumn<QByteArray>("scheme");
    QTest::newRow("https") << QByteArray("https://");
    QTest::newRow("socks4") << QByteArray("socks4://");
    QTest::newRow("socks4a") << QByteArray("SOCKS4A://");
}

// A proxy of a kind the checker cannot speak to is never skipped for a direct connection.
void UpdateCheckTest::unusableProxyFailsClosed()
{
    QFETCH(QByteArray, scheme);
    TestHttpServer server(&certificates_);
    server.respond(200, versionDocument("2.5"));
    TestConnectProxy proxy;
    const ScopedEnvironment scoped(
        proxyEnvironment({{"https_proxy", scheme + "user:secret@127.0.0.1:" + QByteArray::number(proxy.port())}}));

    const UpdateCheckOutcome outcome = check(settingsFor(server));
    QVERIFY(!outcome.succeeded);
    QVERIFY2(outcome.failure.contains(QStringLiteral("is of a kind this program cannot use")), qPrintable(outcome.failure));
    QVERIFY2(!outcome.failure.contains(QStringLiteral("secret")), qPrintable(outcome.failure));
    QVERIFY(server.requestHeads.isEmpty());
    QVERIFY(proxy.requestHeads.isEmpty());
}

QTEST_GUILESS_MAIN(UpdateCheckTest)
#include "update_check_test.moc"
