#pragma once

#include <QByteArray>

// Plain system sockets on 127.0.0.1 for peers that a QTcpSocket cannot play:
// one that never reads (Qt would read into its own buffer), and settings read
// back from a descriptor.
namespace rawsockets {

// Owns a descriptor; closes it when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();

private:
    int fd_ = -1;
};

// A connected, non-blocking client whose receive window is a few KiB, so that
// what it does not read soon backs up at the sender.
Fd connectSmallWindow(quint16 port);
// A listening socket on a system-chosen port whose connections get a small
// receive window; `port` receives the port.
Fd listenSmallWindow(quint16& port);
// The next connection waiting on `listener`, non-blocking; invalid when none.
Fd acceptOne(const Fd& listener);

// Sends what the system takes now: the count, 0 when it takes nothing, -1 on error.
qsizetype sendSome(const Fd& socket, const QByteArray& bytes);
// Reads what has arrived now (possibly nothing); false once the peer has gone.
bool readSome(const Fd& socket, QByteArray& into);
// The local port of a socket.
quint16 localPort(const Fd& socket);

// The keepalive settings of a descriptor as the system reports them.
struct KeepAlive {
    int on = -1;
    int idleSeconds = -1;
    int intervalSeconds = -1;
    int probes = -1;
    bool operator==(const KeepAlive&) const = default;
};
KeepAlive keepAliveOf(qintptr descriptor);

}  // namespace rawsockets
