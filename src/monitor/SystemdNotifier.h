#pragma once

#include <QByteArray>

#include <chrono>
#include <optional>

// The service manager's notification socket. libsystemd sends nothing when
// NOTIFY_SOCKET is unset, so a gateway started by hand is not affected.
namespace systemdnotify {

// READY=1: the gate port is open.
void ready();
// STATUS=<text>, one line shown by `systemctl status`.
void status(const QByteArray& text);
// WATCHDOG=1: the loop turns.
void watchdog();
// STOPPING=1: the orderly end has begun.
void stopping();

// How often to ping: half the watchdog interval the manager set
// (WATCHDOG_USEC); nothing when it set none.
std::optional<std::chrono::milliseconds> watchdogPingInterval();

}  // namespace systemdnotify
