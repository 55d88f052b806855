#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

// A TCP port on 127.0.0.1 in front of a Unix socket (a test's PostgreSQL),
// driven by the test's event loop, that misbehaves on request: it can hold
// every answer of the server for a while (a slow network, a commit that
// waits), or cut every connection. What the client sends always goes through
// at once, so a statement runs and commits while its answer is held.
class FaultProxy : public QObject {
    Q_OBJECT
public:
    explicit FaultProxy(QString unixSocketPath, QObject* parent = nullptr);
    ~FaultProxy() override;

    quint16 port() const { return server_.serverPort(); }
    // host=127.0.0.1 port=... and the rest of `conninfo` but its host and port.
    QByteArray conninfo(const QByteArray& user = "postgres", const QByteArray& db = "postgres") const;

    // Answers arriving from now on reach the client this much later.
    void delayAnswers(int ms) { delayMs_ = ms; }
    // Closes every connection through the proxy.
    void cut();
    // Cuts every connection and closes each new one at once, until told
    // otherwise: a store that cannot be reached from this side only.
    void refuse(bool on) {
        refusing_ = on;
        if (on)
            cut();
    }
    int connections() const { return static_cast<int>(pairs_.size()); }

private:
    struct Pair {
        std::unique_ptr<QTcpSocket> client;
        std::unique_ptr<QLocalSocket> server;
    };
    void accept();
    void close(Pair* pair);

    const QString path_;
    QTcpServer server_;
    std::vector<std::unique_ptr<Pair>> pairs_;
    int delayMs_ = 0;
    bool refusing_ = false;
};
