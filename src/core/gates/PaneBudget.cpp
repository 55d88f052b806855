#include "core/gates/PaneBudget.h"

#include <utility>

namespace {

// A clock set back starts a new second rather than a long one.
bool secondOver(const QDateTime& since, const QDateTime& now) {
    const qint64 passed = since.msecsTo(now);
    return passed >= PaneBudget::kSecondMs || passed < 0;
}

}  // namespace

bool PaneBudget::spend(qsizetype bytes, const QDateTime& now) {
    if (!since_.isValid() || secondOver(since_, now)) {
        since_ = now;
        shown_ = 0;
    }
    if (shown_ >= kBytesPerSecond)
        return false;
    shown_ += bytes;
    return true;
}

bool PaneBudget::show(qsizetype bytes, qint64 frames, const QDateTime& now) {
    const bool shown = spend(bytes, now);
    if (!shown)
        hidden_.frames += frames;
    return shown;
}

bool PaneBudget::showReply(qsizetype bytes, const QDateTime& now) {
    const bool shown = spend(bytes, now);
    if (!shown)
        ++hidden_.replies;
    return shown;
}

PaneBudget::Hidden PaneBudget::takeHidden(const QDateTime& now, bool ended) {
    if ((hidden_.frames == 0 && hidden_.replies == 0) || (!ended && !secondOver(since_, now)))
        return {};
    return std::exchange(hidden_, {});
}
