#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>

// What the endpoint's bounds turned away, counted on the endpoint's thread
// and shown in its own metrics.
struct EndpointCounts {
    enum class Refused { Busy, PushedOut, Idle, UriTooLong, HeadTooLarge, Body, Method, OutOfMemory };
    static constexpr std::size_t kReasons = 8;

    std::array<quint64, kReasons> refused{};
    int open = 0;  // connections held now
    int places = 0;

    void count(Refused why) { ++refused[static_cast<std::size_t>(why)]; }
};

inline constexpr std::array<const char*, EndpointCounts::kReasons> kRefusedNames{
    "busy", "pushed-out", "idle", "uri-too-long", "head-too-large", "body", "method", "out-of-memory"};
