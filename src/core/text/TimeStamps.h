#pragma once

#include <QByteArray>
#include <QDateTime>

// The time stamps that pane lines and replies carry. Separators are fixed to
// "-", "/" and ":" (the regional defaults the gates and operators expect).
namespace stamps {

// " mm-dd hh:nn:ss"
QByteArray paneTime(const QDateTime& t);
// " mm-dd hh:nn:ss.zzz"
QByteArray paneTimeMs(const QDateTime& t);
// "mm/dd hh:nn:ss " (15 characters, the gate's time reply)
QByteArray gateClock(const QDateTime& t);
// "yymmdd" (the daily log's file name)
QByteArray logDate(const QDateTime& t);

// Appends `value` (0 or more) as exactly `width` (at most 4) decimal digits.
void digits(QByteArray& out, int value, int width);

}  // namespace stamps
