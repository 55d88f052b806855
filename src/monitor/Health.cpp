/*
 * Turns the latest snapshot and its age into one verdict with a reason. The checks run in order
 * and the first that fits decides.
 */
#include "monitor/Health.h"

#include "monitor/StatusWords.h"

namespace {

Health serviceHealth(const MonitorSnapshot* snapshot, std::chrono::steady_clock::duration sincePublished) {
    if (!snapshot)
        return {false, "starting", {}};
    // Age comes before the flags, since an old snapshot's flags may no longer hold. Exactly 2 s
    // still passes, and the figure is cut to whole seconds: 3.9 s reads "3 s".
    if (sincePublished > kLoopAnswerWithin) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sincePublished).count();
        return {false, "event loop stuck: no turn for " + QByteArray::number(seconds) + " s", {}};
    }
    if (snapshot->listening)
        return {true, "ok", {}};
    if (snapshot->stoppedByOperator)
        return {false, "service stopped by the operator", {}};
    if (!snapshot->started)
        return {false, "service not started yet", {}};
    return {false, "gate port " + QByteArray::number(snapshot->gatePort) + " not open", {}};
}

}  // namespace

Health healthOf(const MonitorSnapshot* snapshot, std::chrono::steady_clock::duration sincePublished) {
    Health health = serviceHealth(snapshot, sincePublished);
    // Filled in whatever the verdict, even when the loop is stuck.
    if (snapshot && snapshot->venue)
        health.store = statuswords::venueStore(*snapshot->venue).toUtf8();
    return health;
}

QByteArray healthText(const Health& health) {
    return health.reason + "\n" + (health.store.isEmpty() ? QByteArray() : health.store + "\n");
}
