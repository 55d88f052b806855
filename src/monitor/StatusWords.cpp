/*
 * Puts gate slots, times, GBK texts and the venue store's state into the words that the page and
 * the JSON share; results are plain text, so a caller writing HTML has to escape them.
 */
#include "monitor/StatusWords.h"

#include "core/text/Gbk.h"
#include "core/text/IntegerText.h"

namespace statuswords {

// Slot 0 is "A" and slot 2 is "C"; beyond slot 25 the result is no longer a letter.
QString letter(std::size_t slot) { return QString(QChar(static_cast<char16_t>(u'A' + slot))); }

QString direction(bool exit) { return exit ? QStringLiteral("exit") : QStringLiteral("entry"); }

QString codeShown(const QByteArray& codeTail) { return u'…' + text(codeTail); }

QString text(const QByteArray& gbk) { return QString::fromUtf8(gbk::toUtf8(gbk)); }

QString time(const QDateTime& at) { return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString venueStore(const VenueFigures::Figures& venue) {
    if (venue.storeUp)
        return QStringLiteral("venue store online");
    // Without a valid time the "since" part is dropped, giving "venue store offline: refusing".
    const QString since =
        venue.offlineSince.isValid() ? " since " + venue.offlineSince.toString(QStringLiteral("HH:mm")) : QString();
    return "venue store offline" + since + (venue.refusesOffline ? ": refusing" : ": deciding locally");
}

QString venueBacklog(const VenueFigures::Figures& venue) {
    const qint64 waiting = venue.journalWaiting;
    const auto conflicts = static_cast<qint64>(venue.conflicts);
    return QString::fromLatin1(counted(waiting, "journal entry", "journal entries")) + " waiting, " +
           QString::fromLatin1(counted(conflicts, "conflict", "conflicts"));
}

}  // namespace statuswords
