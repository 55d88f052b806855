/*
 * Opens and uses plain IPv4 loopback TCP sockets through direct system calls, with each descriptor
 * held by an Fd that closes it. The connecting and listening functions both start from
 * smallWindowSocket and switch to non-blocking once their setup calls have succeeded, so that
 * sendSome and readSome return at once instead of waiting. A failed system call comes back as an
 * invalid Fd, -1, 0 or false.
 */
#include "support/RawSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rawsockets {

namespace {

constexpr int kSmallWindow = 4096;

sockaddr_in loopbackAddress(quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A TCP socket with a small receive window, set before the connection exists
// (the window is agreed in the handshake).
int smallWindowSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0) {
        const int size = kSmallWindow;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    return fd;
}

// The current flags are read first and kept; setting O_NONBLOCK alone would clear the others.
void makeNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

int intOption(qintptr fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    if (::getsockopt(static_cast<int>(fd), level, name, &value, &length) != 0)
        return -1;
    return value;
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        // Without the self-check, assigning an Fd to itself would close the descriptor it goes on
        // holding.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Hands ownership to the caller: with -1 left behind, the destructor closes nothing.
int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

Fd connectSmallWindow(quint16 port) {
    Fd fd(smallWindowSocket());
    const sockaddr_in a = loopbackAddress(port);
    if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        return {};
    // Only now, after connect: on a non-blocking socket connect would normally report EINPROGRESS,
    // which the test above would take for a failure.
    makeNonBlocking(fd.get());
    return fd;
}

Fd listenSmallWindow(quint16& port) {
    Fd fd(smallWindowSocket());
    // Port 0 lets the system choose; localPort reads the choice back after bind. On failure `port`
    // keeps its old value.
    sockaddr_in a = loopbackAddress(0);
    if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd.get(), 4) != 0)
        return {};
    makeNonBlocking(fd.get());
    port = localPort(fd);
    return fd;
}

Fd acceptOne(const Fd& listener) {
    // The listener is non-blocking, so this gives -1 at once when no connection waits. On Linux
    // the accepted socket does not inherit that mode and needs its own call.
    Fd fd(::accept(listener.get(), nullptr, nullptr));
    if (fd.valid())
        makeNonBlocking(fd.get());
    return fd;
}

qsizetype sendSome(const Fd& socket, const QByteArray& bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; the default SIGPIPE would
    // end the test process.
    const ssize_t n = ::send(socket.get(), bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
    if (n >= 0)
        return n;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

bool readSome(const Fd& socket, QByteArray& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            into.append(buffer, n);
            continue;
        }
        // Zero from recv is the peer's orderly close and gives false, as do real errors; bytes
        // read in earlier rounds are already in `into`.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

quint16 localPort(const Fd& socket) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 0;
    return ntohs(a.sin_port);
}

KeepAlive keepAliveOf(qintptr descriptor) {
    return {intOption(descriptor, SOL_SOCKET, SO_KEEPALIVE), intOption(descriptor, IPPROTO_TCP, TCP_KEEPIDLE),
            intOption(descriptor, IPPROTO_TCP, TCP_KEEPINTVL), intOption(descriptor, IPPROTO_TCP, TCP_KEEPCNT)};
}

}  // namespace rawsockets
