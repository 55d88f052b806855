#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

// The baseline peer: answers every complete 64-byte frame with itself. Partial
// frames wait in the connection's read buffer until the rest arrives.
class EchoServer : public QObject {
    Q_OBJECT
public:
    explicit EchoServer(QObject* parent = nullptr);

    // Listens on address:port (port 0 picks a free one); false with a reason on stderr.
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return server_.serverPort(); }

private:
    void accept();

    QTcpServer server_;
};
