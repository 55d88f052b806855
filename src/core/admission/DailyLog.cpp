#include "core/admission/DailyLog.h"

#include "core/admission/ListHeadings.h"
#include "core/text/TimeStamps.h"
#include "ProgramVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace dailylog {

QString fileNameFor(const QString& baseDir, const QDateTime& start) {
    return baseDir + QStringLiteral("/Log/log_") + QString::fromLatin1(stamps::logDate(start)) + QStringLiteral(".txt");
}

QString FixLogFileName(const QString& baseDir, const QDateTime& now) {
    QDir(baseDir).mkdir(QStringLiteral("Log"));
    return fileNameFor(baseDir, now);
}

namespace {

// An admission's log line is its only record once the code has left the valid
// list, so a directory someone removed is made again rather than the line lost.
bool openForAppend(QFile& file) {
    constexpr auto mode = QIODevice::WriteOnly | QIODevice::Append;
    if (file.open(mode))
        return true;
    const QDir dir = QFileInfo(file.fileName()).absoluteDir();
    return !dir.exists() && QDir().mkdir(dir.absolutePath()) && file.open(mode);
}

}  // namespace

Result append(const QString& path, QByteArrayView code) {
    QFile file(path);
    const bool created = !file.exists();
    QByteArray lines;
    if (created)
        lines = QByteArray(listheadings::kLogRule) + "\r\n" + listheadings::kLogOrigin + " Version=" + kVersion + "\r\n";
    lines.append(code).append("\r\n");
    if (openForAppend(file) && file.write(lines) == lines.size() && file.flush())
        return Result::success();
    return Result::failure(file.errorString());
}

}  // namespace dailylog
