#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include "core/text/Result.h"

// The daily log of admitted codes: Log/log_yymmdd.txt beside the executable,
// named after the day the run started. Lines are only ever appended.
namespace dailylog {

// <baseDir>/Log/log_<yymmdd of start>.txt
QString fileNameFor(const QString& baseDir, const QDateTime& start);

// The log file name of a run that starts `now`; creates the Log directory
// (one level; a failure shows later as failing appends).
QString FixLogFileName(const QString& baseDir, const QDateTime& now);

// Appends `code` exactly as given, then CR LF. A file that does not exist yet
// is created with the two header lines first, and a Log directory removed
// while the program runs is made again (one level, as at start). Opened,
// flushed and closed within the call.
Result append(const QString& path, QByteArrayView code);

}  // namespace dailylog
