#pragma once

#include <QByteArray>

// The "Update" section of the settings file.
struct UpdateSettings {
    QByteArray Server;  // host or host:port of the update server; empty: never asked
    int AutoCheck = 0;  // 1: check once, a moment after start
};
