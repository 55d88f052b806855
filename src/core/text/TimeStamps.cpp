/*
 * Builds fixed-width stamps by appending zero-padded numbers and separators to a byte array. The
 * pane and gate forms share one layout and differ in lead, date separator and tail.
 */
#include "core/text/TimeStamps.h"

namespace stamps {

// Every pane line carries a time stamp, so this stays clear of the locale machinery.
void digits(QByteArray& out, int value, int width) {
    // Filled from the right, so short values get leading zeros (7 at width 2 gives "07") and
    // higher digits are dropped (123 gives "23").
    char buffer[4];
    for (int i = width - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(QByteArrayView(buffer, width));
}

namespace {

// <lead><MM><dateSep><dd> <HH>:<mm>:<ss>
QByteArray clock(const QDateTime& t, const char* lead, char dateSep) {
    const QDate d = t.date();
    const QTime c = t.time();
    QByteArray out(lead);
    // Room for the longest stamp, 19 characters with milliseconds, so the later appends need not
    // grow the array.
    out.reserve(24);
    digits(out, d.month(), 2);
    out.append(dateSep);
    digits(out, d.day(), 2);
    out.append(' ');
    digits(out, c.hour(), 2);
    out.append(':');
    digits(out, c.minute(), 2);
    out.append(':');
    digits(out, c.second(), 2);
    return out;
}

}  // namespace

QByteArray paneTime(const QDateTime& t) { return clock(t, " ", '-'); }

QByteArray paneTimeMs(const QDateTime& t) {
    QByteArray out = clock(t, " ", '-');
    out.append('.');
    digits(out, t.time().msec(), 3);
    return out;
}

QByteArray gateClock(const QDateTime& t) { return clock(t, "", '/') + ' '; }

QByteArray logDate(const QDateTime& t) {
    QByteArray out;
    const QDate d = t.date();
    digits(out, d.year() % 100, 2);
    digits(out, d.month(), 2);
    digits(out, d.day(), 2);
    return out;
}

}  // namespace stamps
