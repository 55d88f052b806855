/*
 * Runs a flooding gate and a quiet one against the listener while the fake clock stands still, so
 * all the traffic falls within one pane second. The test checks that each flood chunk is answered
 * in full, that the quiet gate still gets its lines, and that the pane text stays near its budget.
 * It then moves the clock on to bring out the summary and sends once more to see the flooding peer
 * shown again.
 */
#include "core/gates/PaneBudget.h"
#include "ListenerFixture.h"
#include "support/Frames.h"

#include <algorithm>

using loopback::readAtLeast;
using loopback::waitUntil;
using testframes::gateFrame;

namespace {

TEST_F(ListenerTest, AFloodingPeerIsSummarisedOnceASecondWhileEveryFrameIsAnswered) {
    auto flood = gate();
    auto quiet = gate();
    // Small reads, each with lines of its own: far more pane text than a second allows.
    constexpr int kChunks = 256;
    constexpr int kFramesPerChunk = 8;
    QByteArray chunk;
    for (int i = 0; i < kFramesPerChunk; ++i)
        chunk += gateFrame("0000000E", 0x01, 0x32);
    for (int i = 0; i < kChunks; ++i) {
        flood->write(chunk);
        // Waiting for the full answer before the next write keeps chunks from merging into larger
        // reads.
        ASSERT_EQ(readAtLeast(*flood, chunk.size()).size(), chunk.size()) << "chunk " << i;
    }
    send(*quiet, gateFrame("0000000B", 0x01, 0x32));
    EXPECT_EQ(paneFrom()[paneFrom().size() - 2], "  --Hex, DevSN=0000000B");

    // The flood's shown reads, from their hex lines.
    qint64 shownFrames = 0;
    qsizetype shownBytes = 0;
    const auto from = paneFrom();
    // A hex line has two leading spaces and two digits a byte, so eight frames give 1026
    // characters: (1026 - 2) / 2 / 64 = 8.
    for (std::size_t i = 0; i + 1 < from.size(); ++i) {
        if (from[i] == "  --Hex, DevSN=0000000E")
            shownFrames += (paneLineBytes(from[i + 1]) - 2) / 2 / 64;
        if (!from[i].startsWith("Connect to ") && !from[i].startsWith("Accept "))
            shownBytes += from[i].size();
    }
    EXPECT_GT(shownFrames, 0);
    EXPECT_LT(shownFrames, kChunks * kFramesPerChunk / 4);
    EXPECT_LE(shownBytes, PaneBudget::kBytesPerSecond + 4 * 1024);

    const QByteArray summary = QByteArray::number(kChunks * kFramesPerChunk - shownFrames) +
                               " frames from 127.0.0.1 not shown";
    EXPECT_TRUE(std::none_of(from.begin(), from.end(), [&](const QByteArray& l) { return l.endsWith(" not shown"); }));
    fake.clock.advanceMs(PaneBudget::kSecondMs);
    ASSERT_TRUE(waitUntil([&] { return paneFrom().back() == summary; }));

    // The next second shows the peer again.
    send(*flood, chunk);
    const auto after = paneFrom();
    EXPECT_EQ(after[after.size() - 2], "  --Hex, DevSN=0000000E");
    EXPECT_EQ(std::count(after.begin(), after.end(), summary), 1);
}

}  // namespace
