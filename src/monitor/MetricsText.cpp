#include "monitor/MetricsText.h"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <vector>

namespace {

using prometheus::Labels;
using prometheus::Registry;

std::string letter(std::size_t slot) { return std::string(1, static_cast<char>('A' + slot)); }

double value(quint64 n) { return static_cast<double>(n); }
double value(qint64 n) { return static_cast<double>(n); }

void addGates(Registry& r, const MonitorSnapshot& s) {
    auto& online = prometheus::BuildGauge()
                       .Name("qelmtcpgate_gate_online")
                       .Help("1 while the gate in the slot has sent a frame within 180 s")
                       .Register(r);
    auto& frames = prometheus::BuildCounter()
                       .Name("qelmtcpgate_frames_received_total")
                       .Help("Whole frames received from the gate holding the slot")
                       .Register(r);
    auto& scans = prometheus::BuildCounter()
                      .Name("qelmtcpgate_scans_total")
                      .Help("Scans decided, by gate, kind and result (service: any other result code)")
                      .Register(r);
    auto& link = prometheus::BuildGauge()
                     .Name("qelmtcpgate_cloud_link_up")
                     .Help("1 while the gate's link to the cloud server is connected")
                     .Register(r);
    for (std::size_t g = 0; g < s.gates.size(); ++g) {
        const GateFigures& gate = s.gates[g];
        online.Add({{"gate", letter(g)}}).Set(gate.online ? 1 : 0);
        frames.Add({{"gate", letter(g)}}).Increment(value(gate.frames));
        link.Add({{"gate", letter(g)}}).Set(gate.cloudLinkUp ? 1 : 0);
        for (std::size_t k = 0; k < kScanKindNames.size(); ++k)
            for (std::size_t res = 0; res < kScanResultNames.size(); ++res)
                scans.Add({{"gate", letter(g)}, {"kind", kScanKindNames[k]}, {"result", kScanResultNames[res]}})
                    .Increment(value(gate.scans.counts[k][res]));
    }
}

void addReplyTimes(Registry& r, const MonitorSnapshot& s) {
    auto& family = prometheus::BuildHistogram()
                       .Name("qelmtcpgate_reply_duration_seconds")
                       .Help("Time from a frame's arrival to its reply's write")
                       .Register(r);
    prometheus::Histogram::BucketBoundaries bounds;
    for (const qint64 us : ReplyTimes::kBoundsUs)
        bounds.push_back(static_cast<double>(us) / 1e6);
    constexpr std::array<const char*, 2> kinds{"housekeeping", "scan"};
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const ReplyTimes& times = s.replies[k];
        std::vector<double> increments;
        for (const quint64 n : times.buckets)
            increments.push_back(value(n));
        family.Add({{"kind", kinds[k]}}, bounds).ObserveMultiple(increments, value(times.sumUs) / 1e6);
    }
}

void addService(Registry& r, const MonitorSnapshot& s) {
    auto& closed = prometheus::BuildCounter()
                       .Name("qelmtcpgate_connections_closed_total")
                       .Help("Gate connections that ended, by reason")
                       .Register(r);
    for (std::size_t i = 0; i < s.closed.size(); ++i)
        closed.Add({{"reason", kClosedReasonNames[i]}}).Increment(value(s.closed[i]));
    auto& lists = prometheus::BuildGauge()
                      .Name("qelmtcpgate_list_entries")
                      .Help("Entries in the valid QR, card and used lists")
                      .Register(r);
    lists.Add({{"list", "valid"}}).Set(value(s.validList));
    lists.Add({{"list", "card"}}).Set(value(s.cardList));
    lists.Add({{"list", "used"}}).Set(value(s.usedList));
    auto& validation = prometheus::BuildCounter()
                           .Name("qelmtcpgate_validation_requests_total")
                           .Help("Questions to the validation service, by outcome")
                           .Register(r);
    for (std::size_t i = 0; i < s.validation.size(); ++i)
        validation.Add({{"outcome", CountedValidator::kOutcomeNames[i]}}).Increment(value(s.validation[i]));
    prometheus::BuildGauge()
        .Name("qelmtcpgate_inside")
        .Help("Entries minus exits today; across the venue on a shared store")
        .Register(r)
        .Add({})
        .Set(value(s.inside));
    prometheus::BuildGauge()
        .Name("qelmtcpgate_build_info")
        .Help("The running version")
        .Register(r)
        .Add({{"version", s.version.toStdString()}})
        .Set(1);
}

void addVenue(Registry& r, const VenueFigures::Figures& v) {
    prometheus::BuildGauge()
        .Name("qelmtcpgate_venue_store_up")
        .Help("1 while the venue's shared store answers")
        .Register(r)
        .Add({})
        .Set(v.storeUp ? 1 : 0);
    prometheus::BuildGauge()
        .Name("qelmtcpgate_venue_journal_waiting")
        .Help("Decisions kept here until the shared store takes them")
        .Register(r)
        .Add({})
        .Set(value(v.journalWaiting));
    prometheus::BuildCounter()
        .Name("qelmtcpgate_venue_conflicts_total")
        .Help("Decisions the shared store settled otherwise than this gateway")
        .Register(r)
        .Add({})
        .Increment(value(v.conflicts));
    if (v.freePlaces >= 0)
        prometheus::BuildGauge()
            .Name("qelmtcpgate_venue_free_places")
            .Help("Places free under the venue's capacity: the pool and every gateway's lease")
            .Register(r)
            .Add({})
            .Set(value(v.freePlaces));
}

}  // namespace

std::string metricsText(const MonitorSnapshot& snapshot) {
    Registry registry;
    addGates(registry, snapshot);
    addReplyTimes(registry, snapshot);
    addService(registry, snapshot);
    if (snapshot.venue)
        addVenue(registry, *snapshot.venue);
    return prometheus::TextSerializer().Serialize(registry.Collect());
}
