#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <optional>

// Where the monitoring endpoint listens: [Monitor] Listen.
struct MonitorAddress {
    QHostAddress host;
    quint16 port = 0;
};

// "127.0.0.1:9108" or "[::1]:9108": a numeric address and a port 1..65535;
// nothing for any other text. A host name is refused, so that the address the
// endpoint binds is the one the file shows.
std::optional<MonitorAddress> parseMonitorAddress(const QByteArray& text);
