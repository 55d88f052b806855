#pragma once

#include <QTcpSocket>

// A gate's connection. Every reply and every cloud byte for the gate is written
// here, so this is where a peer that stops reading is caught: what the system
// cannot take stays in the process, and past kUnsentBound it would only grow.
class GateConnection : public QTcpSocket {
    Q_OBJECT
public:
    static constexpr qint64 kUnsentBound = 64 * 1024;

    using QTcpSocket::QTcpSocket;

    bool overflowed() const { return overflowed_; }

signals:
    // More than kUnsentBound bytes are left unsent after a write. Emitted once;
    // the connection refuses every later write, since the peer is to be dropped.
    void unsentOverflow(qint64 unsent);

protected:
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool overflowed_ = false;
};
