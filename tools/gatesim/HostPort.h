#pragma once

#include <QString>

#include <optional>

namespace gatesim {

// A --host value: an address or name, with the port when one was given.
struct HostPort {
    QString host;
    std::optional<quint16> port;
};

// "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address. On failure
// `error` says why.
std::optional<HostPort> parseHostPort(const QString& text, QString& error);

}  // namespace gatesim
