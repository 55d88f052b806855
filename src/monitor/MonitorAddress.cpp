/*
 * Splits a Listen text at its last colon and accepts it only when both parts read, as a numeric
 * address and a port.
 */
#include "monitor/MonitorAddress.h"

#include "core/text/IntegerText.h"

std::optional<MonitorAddress> parseMonitorAddress(const QByteArray& text) {
    const qsizetype colon = text.lastIndexOf(':');
    // -1 means no colon and 0 no host: ":9108" is refused.
    if (colon <= 0)
        return std::nullopt;
    QByteArray host = text.left(colon);
    const bool bracketed = host.startsWith('[') && host.endsWith(']');
    if (bracketed)
        host = host.mid(1, host.size() - 2);
    // An IPv6 address names its port only behind brackets.
    if (!bracketed && host.contains(':'))
        return std::nullopt;
    const QHostAddress address(QString::fromLatin1(host));
    const auto number = toInteger(text.mid(colon + 1));
    const auto port = number ? tcpPort(*number) : std::nullopt;
    if (address.isNull() || !port || (bracketed && address.protocol() != QAbstractSocket::IPv6Protocol))
        return std::nullopt;
    return MonitorAddress{address, *port};
}
