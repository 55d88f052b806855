/*
 * Meters pane text in one-second windows, each opened by the first read after the last one ended;
 * the hidden count outlives its window until takeHidden collects it.
 */
#include "core/gates/PaneBudget.h"

namespace {

// A clock set back starts a new second rather than a long one.
bool secondOver(const QDateTime& since, const QDateTime& now) {
    const qint64 passed = since.msecsTo(now);
    return passed >= PaneBudget::kSecondMs || passed < 0;
}

}  // namespace

bool PaneBudget::show(qsizetype bytes, qint64 frames, const QDateTime& now) {
    if (!since_.isValid() || secondOver(since_, now)) {
        since_ = now;
        shown_ = 0;
    }
    // Tested before adding, so one read may overshoot: at 65,535 bytes shown, another 10,000 still
    // pass.
    if (shown_ >= kBytesPerSecond) {
        hidden_ += frames;
        return false;
    }
    shown_ += bytes;
    return true;
}

qint64 PaneBudget::takeHidden(const QDateTime& now, bool ended) {
    if (hidden_ == 0 || (!ended && !secondOver(since_, now)))
        return 0;
    const qint64 hidden = hidden_;
    hidden_ = 0;
    return hidden;
}
