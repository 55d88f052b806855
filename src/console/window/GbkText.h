#pragma once

#include "core/text/Gbk.h"

#include <QByteArray>
#include <QString>

// The state's texts are GBK bytes; widgets show Unicode.
inline QString fromGbk(const QByteArray& text) { return QString::fromUtf8(gbk::toUtf8(text)); }
inline QByteArray toGbk(const QString& text) { return gbk::fromQString(text); }

// A two-line caption joined by CR LF, as a widget draws it.
inline QString captionText(const QByteArray& text) { return fromGbk(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
