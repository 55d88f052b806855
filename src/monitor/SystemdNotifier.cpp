/*
 * Sends one-line state messages to the service manager and derives the ping interval from its
 * watchdog setting.
 */
#include "monitor/SystemdNotifier.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>

namespace systemdnotify {

namespace {
// The 0 leaves NOTIFY_SOCKET in the environment, so later messages still find the socket.
void send(const QByteArray& line) { sd_notify(0, line.constData()); }
}  // namespace

void ready() { send("READY=1"); }

void status(const QByteArray& text) { send("STATUS=" + text); }

void watchdog() { send("WATCHDOG=1"); }

void stopping() { send("STOPPING=1"); }

// A watchdog of 30 s gives 15000 ms; one of 1000 µs halves to 500 µs, is cut to 0 and raised to 1
// ms.
std::optional<std::chrono::milliseconds> watchdogPingInterval() {
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
        return std::nullopt;
    // At least a millisecond: a timer of 0 would spin the loop.
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(usec / 2)));
}

}  // namespace systemdnotify
