/*
 * Writes the 32 body bytes of a housekeeping reply, chosen by sub-kind. A known kind first lays
 * down a whole block, fixed or zeroed, and then any fields that depend on the gate or the time.
 * The block must come first, since it would wipe the fields, whose offsets count from the start of
 * the reply and not of the body.
 */
#include "core/admission/HousekeepingReplies.h"

#include "core/frames/DeviceFrame.h"
#include "core/text/TimeStamps.h"

#include <array>

namespace housekeeping {
namespace {

using Body = std::array<std::uint8_t, 32>;

// The gates' fixed parameter blocks; the values are theirs, we only send them.
constexpr Body kParameters = {0x00, 0x00, 0x03, 0x0A, 0x00, 0x14, 0x14, 0x14, 0x14, 0x64, 0xC7,
                              0x7F, 0xEF, 0xE6, 0x4C, 0xB4, 0xC7, 0x01, 0x00, 0x00, 0x01, 0x00,
                              0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr Body kFixed = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00,
                         0x04, 0x01, 0x04, 0x30, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05};

void put(QByteArray& reply, const Body& body) {
    for (std::size_t i = 0; i < body.size(); ++i)
        reply[frame::kBody + static_cast<qsizetype>(i)] = static_cast<char>(body[i]);
}

// Copies up to `width` bytes of `text` to `at`, filling the rest with `fill`.
void putField(QByteArray& reply, int at, int width, const QByteArray& text, char fill) {
    // Text is left-aligned and cut at `width`: "12" in a field of 10 filled with '0' becomes
    // "1200000000".
    for (int i = 0; i < width; ++i)
        reply[at + i] = i < text.size() ? text[i] : fill;
}

}  // namespace

bool writeBody(QByteArray& reply, std::uint8_t sub, const GateFacts& facts) {
    switch (sub) {
    case frame::kSubParameters:
        put(reply, kParameters);
        // Replaces the third byte of the block just written, the only one here that depends on the
        // gate.
        reply[30] = facts.isExit == 1 ? char(0x04) : char(0x03);
        return true;
    case frame::kSubFixed:
        put(reply, kFixed);
        return true;
    case frame::kSubIdentity:
        // Clears what the skeleton held, so that bytes 28, 29 and 33, which no field covers, go
        // out as zero.
        put(reply, Body{});
        putField(reply, 30, 2, "00", '0');
        reply[32] = facts.isExit == 0 ? '1' : '2';
        putField(reply, 34, 10, facts.gateNo, '0');
        putField(reply, 44, 16, facts.gateName, '\0');
        return true;
    case frame::kSubTime:
        put(reply, Body{});
        // Bytes 45 to 59, so the field ends exactly with the body.
        putField(reply, 45, 15, stamps::gateClock(facts.now), ' ');
        return true;
    default:
        return false;
    }
}

}  // namespace housekeeping
