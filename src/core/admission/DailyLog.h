#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

class GatewayState;

// The daily log of admitted codes: Log/log_yymmdd.txt beside the executable,
// named after the day the run started. Lines are only ever appended.
namespace dailylog {

// <baseDir>/Log/log_<yymmdd of start>.txt
QString fileNameFor(const QString& baseDir, const QDateTime& start);

// Fixes state.LogFileName for this run from the current time and creates the
// Log directory (one level; a failure shows later as failing appends).
void FixLogFileName(GatewayState& state);

// Appends `code` exactly as given, then CR LF. A file that does not exist yet
// is created with the two header lines first, and a Log directory removed
// while the program runs is made again (one level, as at start). Opened,
// flushed and closed within the call; false on any failure, with the reason
// in `error` when given.
bool append(const QString& path, QByteArrayView code, QString* error = nullptr);

}  // namespace dailylog
