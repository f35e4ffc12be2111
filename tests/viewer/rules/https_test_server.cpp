#include "https_test_server.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QTimer>

namespace {

QString run(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()));
    return {};
}

QByteArray readAll(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TestCertificates TestCertificates::make(const QString &openssl, const QTemporaryDir &folder)
{
    TestCertificates made;
    if (openssl.isEmpty()) {
        made.error = QStringLiteral("the openssl command is not installed");
        return made;
    }
    const QString dir = folder.path();
    {
        QFile ext(folder.filePath(QStringLiteral("server.ext")));
        if (!ext.open(QIODevice::WriteOnly)) {
            made.error = QStringLiteral("cannot write server.ext");
            return made;
        }
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n");
    }
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const QList<QStringList> steps{
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                        QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=Arcvane test CA"),
                        QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                        QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
        QStringList{QStringLiteral("req")} + ecKey +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                        QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                    QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.pem"),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                    QStringLiteral("server.ext")},
    };
    for (const QStringList &step : steps) {
        made.error = run(openssl, step, dir);
        if (!made.error.isEmpty())
            return made;
    }
    made.ca = QSslCertificate(readAll(folder.filePath(QStringLiteral("ca.pem"))));
    made.server = QSslCertificate(readAll(folder.filePath(QStringLiteral("server.pem"))));
    made.serverKey = QSslKey(readAll(folder.filePath(QStringLiteral("server.key"))), QSsl::Ec);
    if (made.ca.isNull() || made.server.isNull() || made.serverKey.isNull())
        made.error = QStringLiteral("the certificates made by openssl do not load");
    return made;
}

TestHttpServer::TestHttpServer(const TestCertificates *tls)
{
    if (tls) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(tls->server);
        configuration.setPrivateKey(tls->serverKey);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        server_ = std::move(server);
    } else {
        server_ = std::make_unique<QTcpServer>();
    }
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &TestHttpServer::accept);
    server_->listen(QHostAddress::LocalHost, 0);
    respond(200, {});
}

void TestHttpServer::respond(int status, const QByteArray &body, const QByteArray &extraHeaders)
{
    mode_ = Mode::Respond;
    response_ = "HTTP/1.1 " + QByteArray::number(status) + " Canned\r\n" + extraHeaders +
                "Content-Type: application/xml\r\nContent-Length: " + QByteArray::number(body.size()) +
                "\r\nConnection: close\r\n\r\n";
    headBytes_ = response_.size();
    response_ += body;
}

void TestHttpServer::accept()
{
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        ++connections;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            pending_.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestHttpServer::onData(QTcpSocket *socket)
{
    QByteArray &buffer = pending_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    requestHeads.append(buffer.left(end));
    buffer.clear();
    if (mode_ == Mode::Silent)
        return;
    if (mode_ == Mode::Respond) {
        socket->write(response_);
        socket->disconnectFromHost();
        return;
    }
    socket->write(response_.left(headBytes_));
    auto *timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [socket, timer, response = response_, sent = headBytes_]() mutable {
        socket->write(response.mid(sent++, 1));
        if (sent == response.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(trickleInterval_);
}

TestConnectProxy::TestConnectProxy() : server_(std::make_unique<QTcpServer>())
{
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &TestConnectProxy::accept);
    server_->listen(QHostAddress::LocalHost, 0);
}

void TestConnectProxy::accept()
{
    while (QTcpSocket *client = server_->nextPendingConnection()) {
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        auto *upstream = new QTcpSocket(client);
        auto *head = new QByteArray;  // until the tunnel is open
        connect(client, &QObject::destroyed, [head] { delete head; });
        connect(client, &QTcpSocket::readyRead, this, [this, client, upstream, head] {
            if (upstream->state() == QAbstractSocket::ConnectedState) {
                const QByteArray bytes = client->readAll();
                tunnelledFromClient += bytes;
                upstream->write(bytes);
                return;
            }
            *head += client->readAll();
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0 || upstream->state() != QAbstractSocket::UnconnectedState)
                return;
            requestHeads.append(head->left(end));
            const QList<QByteArray> line = head->left(head->indexOf("\r\n")).split(' ');
            const QList<QByteArray> target = line.value(1).split(':');
            head->clear();
            if (line.value(0) != "CONNECT" || target.size() != 2 || target[0] != "127.0.0.1") {
                client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            connect(upstream, &QTcpSocket::connected, client,
                    [client] { client->write("HTTP/1.1 200 Connection established\r\n\r\n"); });
            connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
            connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            upstream->connectToHost(QHostAddress::LocalHost, target[1].toUShort());
        });
    }
}
