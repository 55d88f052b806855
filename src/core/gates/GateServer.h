#pragma once

#include <QTcpServer>

// The listening socket for gates: each accepted connection is a GateConnection,
// set up (read buffer, keepalive, no write delay) before anyone sees it.
class GateServer : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override;
};
