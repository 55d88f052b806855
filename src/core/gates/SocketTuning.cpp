#include "core/gates/SocketTuning.h"

#include <QVariant>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace sockettuning {

void limitReads(QAbstractSocket& socket) {
    socket.setReadBufferSize(kReadBufferBytes);
}

bool tuneConnected(QAbstractSocket& socket) {
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return false;
    const int fd = static_cast<int>(descriptor);
    const auto set = [fd](int level, int name, int value) {
        return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
    };
    // All four are tried: one refused option should not leave the others off.
    const bool on = set(SOL_SOCKET, SO_KEEPALIVE, 1);
    const bool idle = set(IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds);
    const bool interval = set(IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
    const bool probes = set(IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
    return on && idle && interval && probes;
}

}  // namespace sockettuning
