/*
 * Turns slots, flags, GBK bytes and times into the words shown; the results are plain text, so
 * HTML must still escape them.
 */
#include "monitor/StatusWords.h"

#include "core/text/Gbk.h"

namespace statuswords {

// Slot 0 gives "A", slot 2 gives "C".
QString letter(std::size_t slot) { return QString(QChar(static_cast<char16_t>(u'A' + slot))); }

QString direction(bool exit) { return exit ? QStringLiteral("exit") : QStringLiteral("entry"); }

QString codeShown(const QByteArray& codeTail) { return u'…' + text(codeTail); }

QString text(const QByteArray& gbk) { return QString::fromUtf8(gbk::toUtf8(gbk)); }

QString time(const QDateTime& at) { return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

}  // namespace statuswords
