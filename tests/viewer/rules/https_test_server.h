// A tiny HTTP(S) server on 127.0.0.1 for the update check's tests, with a CA and a server certificate
// made by the openssl command at test time. It answers every request with one canned response, sends
// that response one byte at a time, or stays silent. Beside it, a tunnelling proxy.
#ifndef ARCVANE_HTTPS_TEST_SERVER_H
#define ARCVANE_HTTPS_TEST_SERVER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

// The test CA and the server's certificate (for 127.0.0.1 and localhost) and key.
struct TestCertificates {
    QSslCertificate ca;
    QSslCertificate server;
    QSslKey serverKey;
    QString error;  // why they could not be made, when they could not

    static TestCertificates make(const QString &opensslProgram, const QTemporaryDir &folder);
};

class TestHttpServer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Respond, Trickle, Silent };

    // With certificates: HTTPS; without: plain TCP (HTTP, or a TLS peer that never shakes hands).
    explicit TestHttpServer(const TestCertificates *tls = nullptr);

    quint16 port() const { return server_->serverPort(); }

    void respond(int status, const QByteArray &body, const QByteArray &extraHeaders = {});
    void stayQuiet() { mode_ = Mode::Silent; }
    // The response set by respond(): its head at once, then its body one byte every `interval` ms.
    void trickle(int interval)
    {
        mode_ = Mode::Trickle;
        trickleInterval_ = interval;
    }

    int connections = 0;
    QList<QByteArray> requestHeads;  // request line and headers of every request received

private:
    void accept();
    void onData(QTcpSocket *socket);

    QHash<QTcpSocket *, QByteArray> pending_;
    Mode mode_ = Mode::Respond;
    int trickleInterval_ = 0;
    QByteArray response_;
    qsizetype headBytes_ = 0;
    std::unique_ptr<QTcpServer> server_;  // last: its sockets still report to the members above as it goes
};

// An HTTP proxy on 127.0.0.1 that only opens tunnels (CONNECT) to 127.0.0.1, recording what it was
// asked and every byte the client sent through a tunnel.
class TestConnectProxy : public QObject {
    Q_OBJECT
public:
    TestConnectProxy();

    quint16 port() const { return server_->serverPort(); }

    QList<QByteArray> requestHeads;  // request line and headers of every request received
    QByteArray tunnelledFromClient;

private:
    void accept();

    std::unique_ptr<QTcpServer> server_;
};

#endif
