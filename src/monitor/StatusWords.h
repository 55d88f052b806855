#pragma once

#include "monitor/ScanTally.h"
#include "monitor/VenueFigures.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// How the status page and status.json say things, in one place.
namespace statuswords {

QString letter(std::size_t slot);
QString direction(bool exit);
// A code by its last four characters only: "…1234".
QString codeShown(const QByteArray& codeTail);
// Display texts from a gate or the validation service are GBK.
QString text(const QByteArray& gbk);
QString time(const QDateTime& at);
// "venue store online", "venue store offline since 10:02: deciding locally"
// (or ": refusing").
QString venueStore(const VenueFigures::Figures& venue);
// "3 journal entries waiting, 1 conflict"
QString venueBacklog(const VenueFigures::Figures& venue);

}  // namespace statuswords
