/*
 * Sets the read cap through Qt, which needs no descriptor, and the keepalive timing through
 * setsockopt, which does. With the constants used, a silent peer is given up after about 60 + 3 *
 * 10 = 90 seconds.
 */
#include "core/gates/SocketTuning.h"

#include <QVariant>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace sockettuning {

void limitReads(QAbstractSocket& socket) {
    socket.setReadBufferSize(kReadBufferBytes);
}

void tuneConnected(QAbstractSocket& socket) {
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return;
    const int fd = static_cast<int>(descriptor);
    // Results are ignored, so one refused option does not stop the others.
    const auto set = [fd](int level, int name, int value) { ::setsockopt(fd, level, name, &value, sizeof value); };
    set(SOL_SOCKET, SO_KEEPALIVE, 1);
    set(IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds);
    set(IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
    set(IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
}

}  // namespace sockettuning
