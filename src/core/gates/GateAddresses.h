#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QList>

#include <optional>
#include <utility>

// Where gates may connect from, and where the listener waits for them: the
// settings AllowedGates and ListenAddress.
namespace gateaddresses {

// An address with the length of its network prefix.
using Network = std::pair<QHostAddress, int>;

// The addresses and networks of `text`, separated by commas or blanks: IPv4
// or IPv6 addresses, or networks written address/prefix-length (10.1.0.0/16,
// fd00::/8; an IPv4 mask such as /255.255.0.0 serves too). An IPv4 address is
// written whole, with four parts: "10.1" is refused rather than read as
// 10.0.0.1; an IPv6 scope (%eth0) is refused. Empty or blank text gives the empty list; nullopt when an item is
// neither an address nor a network.
std::optional<QList<Network>> parseAllowed(QByteArrayView text);

// Whether a gate from `peer` may connect: always when `allowed` is empty. An
// IPv4 peer that reaches an IPv6 socket counts by its IPv4 address.
bool allows(const QList<Network>& allowed, const QHostAddress& peer);

// The address to listen on: every IPv4 address when `text` is empty or blank,
// else the one address written (:: for every IPv6 and IPv4 address); nullopt
// when it is not an address.
std::optional<QHostAddress> listenAddress(QByteArrayView text);

}  // namespace gateaddresses
