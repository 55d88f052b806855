/*
 * Turns one snapshot and the endpoint's counts into Prometheus families and writes them as text.
 * Collect() starts an empty list, and each add function opens its families in it and fills them
 * with one sample per label set. The gateway's part is left out while the board holds no snapshot,
 * and the venue's part when the snapshot has no venue figures. Nothing is kept between two
 * collections, so the totals are those the snapshot carries.
 */
#include "monitor/MetricsText.h"

#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <array>
#include <deque>
#include <iterator>
#include <limits>

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;
using Labels = std::vector<ClientMetric::Label>;
// Added to while earlier families are still being filled: a deque keeps them in place.
using Families = std::deque<MetricFamily>;

// Slot 0 is "A", slot 1 is "B"; the result is a letter only up to slot 25.
std::string letter(std::size_t slot) { return std::string(1, static_cast<char>('A' + slot)); }

// A double holds whole numbers exactly up to 2^53, so larger counts would lose their last digits.
double value(quint64 n) { return static_cast<double>(n); }
double value(qint64 n) { return static_cast<double>(n); }

// The caller may keep the returned reference while it opens more families, which addGates does
// with four at once.
MetricFamily& family(Families& out, const char* name, const char* help, MetricType type) {
    return out.emplace_back(MetricFamily{name, help, type, {}});
}

// The family's type picks the member that gets the value, because the serializer reads only the
// one that belongs to the type. Every type but Counter lands in the gauge, so a histogram can't be
// added through here; addReplyTimes builds its metrics itself.
void add(MetricFamily& f, Labels labels, double v) {
    ClientMetric m;
    m.label = std::move(labels);
    (f.type == MetricType::Counter ? m.counter.value : m.gauge.value) = v;
    f.metric.push_back(std::move(m));
}

void addGates(Families& out, const MonitorSnapshot& s) {
    // All four families are opened before the loop so that each gathers its samples for every slot
    // under a single heading, as the text format wants.
    auto& online = family(out, "qelmtcpgate_gate_online", "1 while the gate in the slot has sent a frame within 180 s",
                          MetricType::Gauge);
    auto& frames = family(out, "qelmtcpgate_frames_received_total",
                          "Whole frames received from the gate holding the slot", MetricType::Counter);
    auto& scans = family(out, "qelmtcpgate_scans_total",
                         "Scans decided, by gate, kind and result (service: any other result code)",
                         MetricType::Counter);
    auto& link = family(out, "qelmtcpgate_cloud_link_up", "1 while the gate's link to the cloud server is connected",
                        MetricType::Gauge);
    for (std::size_t g = 0; g < s.gates.size(); ++g) {
        const GateFigures& gate = s.gates[g];
        add(online, {{"gate", letter(g)}}, gate.online ? 1 : 0);
        add(frames, {{"gate", letter(g)}}, value(gate.frames));
        add(link, {{"gate", letter(g)}}, gate.cloudLinkUp ? 1 : 0);
        // Every pair of kind and result gets a sample, zeros included, so a series is already
        // there before its first scan and the step from 0 to 1 shows up as an increase.
        for (std::size_t k = 0; k < kScanKindNames.size(); ++k)
            for (std::size_t res = 0; res < kScanResultNames.size(); ++res)
                add(scans, {{"gate", letter(g)}, {"kind", kScanKindNames[k]}, {"result", kScanResultNames[res]}},
                    value(gate.scans.counts[k][res]));
    }
}

void addReplyTimes(Families& out, const MonitorSnapshot& s) {
    auto& f = family(out, "qelmtcpgate_reply_duration_seconds", "Time from a frame's arrival to its reply's write",
                     MetricType::Histogram);
    // Matched to s.replies by position: index 0 is housekeeping, index 1 is scan.
    constexpr std::array<const char*, 2> kinds{"housekeeping", "scan"};
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const ReplyTimes& times = s.replies[k];
        ClientMetric m;
        m.label = {{"kind", kinds[k]}};
        std::uint64_t below = 0;
        for (std::size_t b = 0; b < times.buckets.size(); ++b) {
            // The snapshot counts each reply in one bucket, while Prometheus wants each bucket to
            // include all smaller ones: counts of 3, 2 and 1 go out as 3, 5 and 6.
            below += times.buckets[b];
            // Bounds are kept in microseconds and sent in seconds, so 5000 becomes 0.005. The
            // bucket past the last bound takes everything slower and is sent as +Inf.
            const double bound = b < ReplyTimes::kBoundsUs.size()
                                     ? static_cast<double>(ReplyTimes::kBoundsUs[b]) / 1e6
                                     : std::numeric_limits<double>::infinity();
            m.histogram.bucket.push_back({below, bound});
        }
        // After the loop the running sum is the +Inf bucket, which has to equal the sample count.
        m.histogram.sample_count = below;
        m.histogram.sample_sum = value(times.sumUs) / 1e6;
        f.metric.push_back(std::move(m));
    }
}

void addService(Families& out, const MonitorSnapshot& s) {
    auto& closed = family(out, "qelmtcpgate_connections_closed_total", "Gate connections that ended, by reason",
                          MetricType::Counter);
    // Reason names go by index, so kClosedReasonNames must keep the order and length of s.closed.
    for (std::size_t i = 0; i < s.closed.size(); ++i)
        add(closed, {{"reason", kClosedReasonNames[i]}}, value(s.closed[i]));
    auto& lists = family(out, "qelmtcpgate_list_entries", "Entries in the valid QR, card and used lists",
                         MetricType::Gauge);
    add(lists, {{"list", "valid"}}, value(s.validList));
    add(lists, {{"list", "card"}}, value(s.cardList));
    add(lists, {{"list", "used"}}, value(s.usedList));
    auto& validation = family(out, "qelmtcpgate_validation_requests_total",
                              "Questions to the validation service, by outcome", MetricType::Counter);
    for (std::size_t i = 0; i < s.validation.size(); ++i)
        add(validation, {{"outcome", CountedValidator::kOutcomeNames[i]}}, value(s.validation[i]));
    // A gauge and not a counter, because exits bring the figure down again.
    add(family(out, "qelmtcpgate_inside", "Entries minus exits today; across the venue on a shared store",
               MetricType::Gauge),
        {}, value(s.inside));
    // The value is a constant 1; the version travels in the label, since a sample can only hold a
    // number.
    add(family(out, "qelmtcpgate_build_info", "The running version", MetricType::Gauge),
        {{"version", s.version.toStdString()}}, 1);
}

// Called only for a snapshot with venue figures. Elsewhere these series are absent instead of 0,
// so a gateway without a shared store doesn't look like one whose store is down.
void addVenue(Families& out, const VenueFigures::Figures& v) {
    add(family(out, "qelmtcpgate_venue_store_up", "1 while the venue's shared store answers", MetricType::Gauge), {},
        v.storeUp ? 1 : 0);
    add(family(out, "qelmtcpgate_venue_journal_waiting", "Decisions kept here until the shared store takes them",
               MetricType::Gauge),
        {}, value(v.journalWaiting));
    add(family(out, "qelmtcpgate_venue_conflicts_total",
               "Decisions the shared store settled otherwise than this gateway", MetricType::Counter),
        {}, value(v.conflicts));
}

void addEndpoint(Families& out, const EndpointCounts& e) {
    auto& refused = family(out, "qelmtcpgate_monitor_refused_total",
                           "Monitor connections closed or requests refused by the endpoint's bounds, by reason",
                           MetricType::Counter);
    // kRefusedNames has to follow the order of EndpointCounts::Refused, as the index is the enum's
    // value.
    for (std::size_t i = 0; i < e.refused.size(); ++i)
        add(refused, {{"reason", kRefusedNames[i]}}, value(e.refused[i]));
    add(family(out, "qelmtcpgate_monitor_connections", "Monitor connections open now", MetricType::Gauge), {},
        e.open);
    add(family(out, "qelmtcpgate_monitor_connection_places",
               "Monitor connections allowed at once (within the descriptors kept for the gates)",
               MetricType::Gauge),
        {}, e.places);
}

}  // namespace

std::vector<prometheus::MetricFamily> SnapshotMetrics::Collect() const {
    Families out;
    // The pointer held here keeps this snapshot alive until the block ends, even if the loop
    // publishes a newer one meanwhile.
    if (const auto snapshot = board_.latest().snapshot) {
        addGates(out, *snapshot);
        addReplyTimes(out, *snapshot);
        addService(out, *snapshot);
        if (snapshot->venue)
            addVenue(out, *snapshot->venue);
    }
    // Read without a lock, so collection has to run on the thread that does the counting.
    addEndpoint(out, endpoint_);
    // The deque was needed only while filling; its families are moved, not copied, into the vector
    // the interface asks for.
    return {std::make_move_iterator(out.begin()), std::make_move_iterator(out.end())};
}

std::string metricsText(const std::vector<prometheus::MetricFamily>& families) {
    return prometheus::TextSerializer().Serialize(families);
}
