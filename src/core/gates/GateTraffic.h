#pragma once

#include "core/state/GateSlot.h"

#include <QtGlobal>

#include <array>
#include <chrono>
#include <cstddef>

// Reply times in fixed buckets: one comparison walk and two additions per
// reply, nothing allocated, so counting costs the gates nothing they notice.
struct ReplyTimes {
    // Upper bounds of the buckets, in microseconds; a last bucket takes the rest.
    static constexpr std::array<qint64, 12> kBoundsUs{100, 250, 500, 1000, 2500, 5000,
                                                      10000, 25000, 50000, 100000, 500000, 1000000};
    std::array<quint64, kBoundsUs.size() + 1> buckets{};
    qint64 sumUs = 0;

    void add(std::chrono::steady_clock::duration took) {
        const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
        std::size_t i = 0;
        while (i < kBoundsUs.size() && us > kBoundsUs[i])
            ++i;
        ++buckets[i];
        sumUs += us;
    }
};

// What the listener counts as it works, read on the loop by whoever reports
// it: plain integers, each moved by one increment where the event happens.
struct GateTraffic {
    // Why a gate connection ended.
    enum class Closed { Idle, Cap, UnsentBacklog, Peer, AllowList, Stopped };
    static constexpr std::size_t kClosedReasons = 6;
    enum class ReplyKind { Housekeeping, Scan };

    std::array<quint64, kGateCount> frames{};  // whole frames from the gate holding each slot
    std::array<quint64, kClosedReasons> closed{};
    std::array<ReplyTimes, 2> replies;  // by ReplyKind: from the read's arrival to the reply's write

    void countClosed(Closed why) { ++closed[static_cast<std::size_t>(why)]; }
    void countReply(ReplyKind kind, std::chrono::steady_clock::duration took) {
        replies[static_cast<std::size_t>(kind)].add(took);
    }
};
