#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <vector>

// A datagram socket standing in for the service manager's notification
// socket: while it lives, NOTIFY_SOCKET names it and WATCHDOG_USEC is
// `watchdogUsec`, for this process and the children it starts.
class ManagerSocket {
public:
    explicit ManagerSocket(const char* watchdogUsec);
    ~ManagerSocket();
    ManagerSocket(const ManagerSocket&) = delete;
    ManagerSocket& operator=(const ManagerSocket&) = delete;

    bool bound() const { return bound_; }
    // The messages that have arrived since the last call, without waiting.
    std::vector<QByteArray> take();

private:
    QTemporaryDir dir_;
    int fd_ = -1;
    bool bound_ = false;
};
