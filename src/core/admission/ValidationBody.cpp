/*
 * Builds the request as text, byte by byte, so that 8-bit arguments pass through unconverted.
 * requestTime makes the digits that the caller hands to requestBody, which sends them as a quoted
 * string, while xid goes out as a bare number.
 */
#include "core/admission/ValidationBody.h"

#include <QTimeZone>

namespace validation {
namespace {

// The service's reader undoes exactly these four escapes; every other byte,
// control and 8-bit ones included, must reach it as it is.
void appendString(QByteArray& out, const QByteArray& text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '\0': out += "\\u0000"; break;
        case '"': out += "\\\""; break;
        case '/': out += "\\/"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    out += '"';
}

void appendName(QByteArray& out, const char* name) {
    appendString(out, name);
    out += ':';
}

// Leaves a comma behind, so it cannot write the last member; xid closes the object without it.
void appendStringMember(QByteArray& out, const char* name, const QByteArray& value) {
    appendName(out, name);
    appendString(out, value);
    out += ',';
}

}  // namespace

QByteArray requestTime(const QDateTime& localNow) {
    // Relabels the local time without shifting it: 08:00 local counts as 08:00 UTC.
    const qint64 ms = QDateTime(localNow.date(), localNow.time(), QTimeZone::utc()).toMSecsSinceEpoch();
    qint64 seconds = ms / 1000;
    qint64 rest = ms % 1000;
    // Before 1970 the division truncates upwards; this makes it a floor: -1500 ms gives -1 and
    // -500, then -2 and 500.
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    // 2500 ms stays 2, 3500 ms becomes 4.
    if (rest > 500 || (rest == 500 && seconds % 2 != 0))
        ++seconds;
    return QByteArray::number(seconds);
}

QByteArray requestBody(const QByteArray& machNo, const QByteArray& machSn, const QByteArray& code,
                       const QByteArray& time, std::int32_t xid) {
    QByteArray out;
    out.reserve(96 + machNo.size() + machSn.size() + 2 * code.size());
    out += '{';
    appendStringMember(out, "event", "checkvalid");
    appendStringMember(out, "mach_no", machNo);
    appendStringMember(out, "mach_sn", machSn);
    appendStringMember(out, "qrcode", code);
    appendStringMember(out, "time", time);
    appendName(out, "xid");
    out += QByteArray::number(xid);
    out += '}';
    return out;
}

}  // namespace validation
