/*
 * Turns the two address settings into Qt addresses and tests peers against them. parseAllowed
 * splits its text into items and makes a network of each, and allows looks for the peer in that
 * list. Both reduce IPv4-mapped IPv6 addresses to plain IPv4 first, because isInSubnet finds no
 * match between different protocols.
 */
#include "core/gates/GateAddresses.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cctype>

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

// An IPv4 network written in its IPv6 form (::ffff:192.0.2.0/120) as the
// IPv4 network it is: peers are compared by their IPv4 address.
constexpr int kMappedPrefix = 96;

bool isMappedIPv4(const QHostAddress& a) {
    static const Network mapped = QHostAddress::parseSubnet(QStringLiteral("::ffff:0:0/96"));
    return a.protocol() == QAbstractSocket::IPv6Protocol && a.isInSubnet(mapped);
}

Network plainIPv4(const Network& n) {
    // A prefix under 96 also covers addresses outside the mapped range, so it has no IPv4
    // equivalent and stays as it is. Otherwise the 96 leading bits come off: /120 becomes /24.
    if (!isMappedIPv4(n.first) || n.second < kMappedPrefix)
        return n;
    return {QHostAddress(n.first.toIPv4Address()), n.second - kMappedPrefix};
}

std::optional<Network> network(const QByteArray& item) {
    // Hex digits, dots, colons and the slash; a scope (fe80::1%eth0) names an
    // interface, not addresses to compare.
    const auto addressChar = [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '/';
    };
    if (!std::all_of(item.cbegin(), item.cend(), addressChar))
        return std::nullopt;
    const qsizetype slash = item.indexOf('/');
    const std::optional<QHostAddress> host = address(item.left(slash < 0 ? item.size() : slash));
    if (!host)
        return std::nullopt;
    // A bare address becomes a network of full prefix length, which matches that one address only.
    if (slash < 0)
        return plainIPv4({*host, host->protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128});
    // parseSubnet would also take shortened IPv4 such as 10.1/16; the strict check of the part
    // before the slash has already refused those.
    const Network parsed = QHostAddress::parseSubnet(QString::fromLatin1(item));
    if (parsed.first.isNull() || parsed.second < 0)
        return std::nullopt;
    return plainIPv4(parsed);
}

}  // namespace

std::optional<QList<Network>> parseAllowed(QByteArrayView text) {
    QList<Network> networks;
    const char* at = text.begin();
    while (at != text.end()) {
        const char* end = std::find_if(at, text.end(), isSeparator);
        if (end != at) {
            const auto parsed = network(QByteArray(at, end - at));
            // One unreadable item fails the whole text. Skipping it could leave an empty list,
            // which allows every peer.
            if (!parsed)
                return std::nullopt;
            networks.append(*parsed);
        }
        // Steps over one separator, but not past the end; a run of separators gives empty items,
        // which are ignored.
        at = end == text.end() ? end : end + 1;
    }
    return networks;
}

bool allows(const QList<Network>& allowed, const QHostAddress& peer) {
    if (allowed.isEmpty())
        return true;
    // A dual-stack socket reports an IPv4 peer as ::ffff:a.b.c.d, which would miss the IPv4
    // entries.
    const QHostAddress plain = isMappedIPv4(peer) ? QHostAddress(peer.toIPv4Address()) : peer;
    return std::any_of(allowed.cbegin(), allowed.cend(), [&](const Network& n) { return plain.isInSubnet(n); });
}

std::optional<QHostAddress> listenAddress(QByteArrayView text) {
    const QByteArray trimmed = text.toByteArray().trimmed();
    if (trimmed.isEmpty())
        return QHostAddress(QHostAddress::AnyIPv4);
    return address(trimmed);
}

}  // namespace gateaddresses
