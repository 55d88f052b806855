#include "core/state/SystemContext.h"

#include <ctime>

QDateTime SystemClock::now() const {
    // Every pane line asks for the time. localtime_r() uses the zone rules
    // loaded at start (daylight saving included) instead of checking the zone
    // file on each call, and a fixed-offset QDateTime needs no zone lookups of
    // its own: the local wall clock, cheaply.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    const QDate date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const QTime time(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
    return QDateTime(date, time, Qt::OffsetFromUTC, static_cast<int>(local.tm_gmtoff));
}

quint32 SystemRandom::below(quint32 bound) { return bound == 0 ? 0 : generator_.bounded(bound); }
