/*
 * Binds a non-blocking datagram socket in a temporary directory and publishes its path in the
 * environment. The socket is bound first, so a sender that finds the variable can reach it at
 * once.
 */
#include "support/ManagerSocket.h"

#include <QFile>

#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

ManagerSocket::ManagerSocket(const char* watchdogUsec) {
    const QByteArray path = QFile::encodeName(dir_.filePath("notify"));
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that a zero byte still ends the path; a longer path leaves bound() false.
    if (static_cast<std::size_t>(path.size()) < sizeof address.sun_path) {
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ::setenv("NOTIFY_SOCKET", path.constData(), 1);
    ::setenv("WATCHDOG_USEC", watchdogUsec, 1);
    ::unsetenv("WATCHDOG_PID");
}

ManagerSocket::~ManagerSocket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ::close(fd_);
}

std::vector<QByteArray> ManagerSocket::take() {
    std::vector<QByteArray> got;
    char buffer[4096];
    ssize_t n = 0;
    // Each recv() yields one message. An empty queue gives -1 and ends the loop, as an empty
    // message would.
    while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0)
        got.emplace_back(buffer, n);
    return got;
}
