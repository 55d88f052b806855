#include "core/gates/GateConnection.h"

qint64 GateConnection::writeData(const char* data, qint64 size) {
    if (overflowed_)
        return -1;
    const qint64 taken = QTcpSocket::writeData(data, size);
    // Only what the system will not take now counts: a large write to a gate
    // that reads is passed on at once.
    if (bytesToWrite() > kUnsentBound)
        flush();
    if (bytesToWrite() > kUnsentBound) {
        overflowed_ = true;
        emit unsentOverflow(bytesToWrite());
    }
    return taken;
}
