#include "core/text/TimeStamps.h"

namespace stamps {

QByteArray paneTime(const QDateTime& t) {
    return t.toString(QStringLiteral(" MM-dd HH:mm:ss")).toLatin1();
}

QByteArray paneTimeMs(const QDateTime& t) {
    return t.toString(QStringLiteral(" MM-dd HH:mm:ss.zzz")).toLatin1();
}

QByteArray gateClock(const QDateTime& t) {
    return t.toString(QStringLiteral("MM/dd HH:mm:ss ")).toLatin1();
}

QByteArray logDate(const QDateTime& t) {
    return t.toString(QStringLiteral("yyMMdd")).toLatin1();
}

}  // namespace stamps
