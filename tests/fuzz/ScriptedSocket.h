#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QTcpSocket>

#include <algorithm>
#include <cstring>

// A connected gate connection without a network: reads return the bytes handed
// to arrive(), and everything written to it is kept in `written`.
class ScriptedSocket final : public QTcpSocket {
public:
    ScriptedSocket() {
        setSocketState(ConnectedState);
        setOpenMode(ReadWrite);
    }

    QByteArray written;

    void arrive(QByteArrayView bytes) { incoming_.append(bytes); }

    qint64 bytesAvailable() const override { return incoming_.size() - readAt_ + QTcpSocket::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min(maxSize, incoming_.size() - readAt_);
        if (n > 0)
            std::memcpy(data, incoming_.constData() + readAt_, static_cast<std::size_t>(n));
        readAt_ += n;
        return n;
    }
    qint64 writeData(const char* data, qint64 size) override {
        written.append(data, size);
        return size;
    }

private:
    QByteArray incoming_;
    qint64 readAt_ = 0;
};
