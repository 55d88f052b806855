#include "core/admission/DailyLog.h"

#include "core/state/GatewayState.h"
#include "core/text/TimeStamps.h"

#include <QDir>
#include <QFile>

namespace dailylog {

QString fileNameFor(const QString& baseDir, const QDateTime& start) {
    return baseDir + QStringLiteral("/Log/log_") + QString::fromLatin1(stamps::logDate(start)) + QStringLiteral(".txt");
}

void FixLogFileName(GatewayState& state) {
    state.LogFileName = fileNameFor(state.context.baseDir, state.now());
    QDir(state.context.baseDir).mkdir(QStringLiteral("Log"));
}

bool append(const QString& path, QByteArrayView code) {
    QFile file(path);
    const bool created = !file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    QByteArray lines;
    if (created)
        lines = QByteArray("*******======================*****\r\n") + "Generate Log in computer: " + " Version=" +
                kVersion + "\r\n";
    lines.append(code).append("\r\n");
    return file.write(lines) == lines.size() && file.flush();
}

}  // namespace dailylog
