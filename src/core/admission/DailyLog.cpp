#include "core/admission/DailyLog.h"

#include "core/state/GatewayState.h"
#include "core/text/TimeStamps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace dailylog {

QString fileNameFor(const QString& baseDir, const QDateTime& start) {
    return baseDir + QStringLiteral("/Log/log_") + QString::fromLatin1(stamps::logDate(start)) + QStringLiteral(".txt");
}

void FixLogFileName(GatewayState& state) {
    state.LogFileName = fileNameFor(state.context.baseDir, state.now());
    QDir(state.context.baseDir).mkdir(QStringLiteral("Log"));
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

bool append(const QString& path, QByteArrayView code, QString* error) {
    QFile file(path);
    const bool created = !file.exists();
    QByteArray lines;
    if (created)
        lines = QByteArray("*******======================*****\r\n") + "Generate Log in computer: " + " Version=" +
                kVersion + "\r\n";
    lines.append(code).append("\r\n");
    if (openForAppend(file) && file.write(lines) == lines.size() && file.flush())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

}  // namespace dailylog
