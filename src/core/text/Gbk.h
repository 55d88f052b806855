#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The system's 8-bit texts are GBK. Everything inside the gateway is held as
// GBK bytes; these conversions are only used where text meets a person or a
// peer that speaks UTF-8.
namespace gbk {

// UTF-8 to GBK. A character that GBK lacks becomes '?'.
QByteArray fromUtf8(QByteArrayView utf8);

// A Qt string (a path, a system message) to GBK.
QByteArray fromQString(const QString& text);

// GBK to UTF-8. A byte sequence that is not valid GBK becomes U+FFFD.
QByteArray toUtf8(QByteArrayView gbkText);

}  // namespace gbk
