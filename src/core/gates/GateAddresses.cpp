#include "core/gates/GateAddresses.h"

#include <QByteArray>
#include <QString>

#include <algorithm>

namespace gateaddresses {

namespace {

bool isSeparator(char c) { return c == ',' || c == ' ' || c == '\t'; }

// The address in `text`, strictly: the system's parser would also take short
// IPv4 forms such as "10.1".
std::optional<QHostAddress> address(const QByteArray& text) {
    const bool v6 = text.contains(':');
    if (!v6 && (text.count('.') != 3 || text.contains("..") || text.startsWith('.') || text.endsWith('.')))
        return std::nullopt;
    QHostAddress parsed;
    if (!parsed.setAddress(QString::fromLatin1(text)))
        return std::nullopt;
    return parsed;
}

std::optional<Network> network(const QByteArray& item) {
    const qsizetype slash = item.indexOf('/');
    const std::optional<QHostAddress> host = address(item.left(slash < 0 ? item.size() : slash));
    if (!host)
        return std::nullopt;
    if (slash < 0)
        return Network{*host, host->protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
    const Network parsed = QHostAddress::parseSubnet(QString::fromLatin1(item));
    if (parsed.first.isNull() || parsed.second < 0)
        return std::nullopt;
    return parsed;
}

}  // namespace

std::optional<QList<Network>> parseAllowed(QByteArrayView text) {
    QList<Network> networks;
    const char* at = text.begin();
    while (at != text.end()) {
        const char* end = std::find_if(at, text.end(), isSeparator);
        if (end != at) {
            const auto parsed = network(QByteArray(at, end - at));
            if (!parsed)
                return std::nullopt;
            networks.append(*parsed);
        }
        at = end == text.end() ? end : end + 1;
    }
    return networks;
}

bool allows(const QList<Network>& allowed, const QHostAddress& peer) {
    if (allowed.isEmpty())
        return true;
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    const QHostAddress plain = isV4 ? QHostAddress(v4) : peer;
    return std::any_of(allowed.cbegin(), allowed.cend(), [&](const Network& n) { return plain.isInSubnet(n); });
}

std::optional<QHostAddress> listenAddress(QByteArrayView text) {
    const QByteArray trimmed = text.toByteArray().trimmed();
    if (trimmed.isEmpty())
        return QHostAddress(QHostAddress::AnyIPv4);
    return address(trimmed);
}

}  // namespace gateaddresses
