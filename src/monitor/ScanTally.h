#pragma once

#include "core/admission/ScanNote.h"
#include "core/state/Context.h"
#include "core/state/GateSlot.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>

#include <array>
#include <cstddef>
#include <optional>

// The words for a scan's kind and result, as labels and on the status page.
inline constexpr std::array<const char*, 2> kScanKindNames{"qr", "card"};
inline constexpr std::array<const char*, 4> kScanResultNames{"open", "refused", "used", "service"};

// A gate's latest decision as the person on duty may see it: the code only
// by its last four characters.
struct LastDecision {
    QDateTime at;
    QByteArray result;    // a kScanResultNames word
    QByteArray message;   // the display text, up to its padding
    QByteArray codeTail;  // the code's or card serial's last four characters
};

struct GateScans {
    std::array<std::array<quint64, kScanResultNames.size()>, kScanKindNames.size()> counts{};  // [kind][result], ever
    qint64 entries = 0;  // gates opened on entry today
    qint64 exits = 0;    // gates opened on exit today
    std::optional<LastDecision> last;
};

// Counts every decided scan by gate, kind and result, and today's entries and
// exits, which start again at local midnight. Runs on the loop as a scan
// observer; nothing of a code is kept but its last four characters.
class ScanTally final : public ScanObserver {
public:
    explicit ScanTally(const Clock& clock) : clock_(clock) {}

    void scanDecided(const ScanNote& note) override;

    // The figures as of now: today's counts are empty once the day has changed.
    const std::array<GateScans, kGateCount>& gates();
    // Entries minus exits today.
    qint64 inside();
    qint64 admissionsToday();

private:
    void followDay(const QDate& today);

    const Clock& clock_;
    QDate day_;
    std::array<GateScans, kGateCount> gates_;
};
