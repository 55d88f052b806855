#pragma once

#include "core/gates/FrameAssembler.h"

#include <QByteArray>
#include <QDateTime>

#include <chrono>
#include <deque>
#include <optional>

// What one gate connection sent that is not fully answered yet. While a frame
// of it waits for its answer (a scan asking the validation service), its later
// reads wait here and are answered in order after it. Past kWaitingBound
// bytes the rest stays in the socket, and beyond its read buffer in the
// kernel, which slows the sender down instead of growing the process.
struct GateInput {
    static constexpr qsizetype kWaitingBound = 64 * 1024;

    struct Read {
        QByteArray bytes;
        QDateTime at;
        std::chrono::steady_clock::time_point arrived;  // for the reply times, which the wall clock would bend
    };
    // The read being answered frame by frame.
    struct InHand {
        QByteArray frames;  // the read with a split frame's first part in front of it
        Read read;          // as it came, for the pane lines
        QByteArray devSn;
        int g = -1;          // the slot, -1 when the gate holds none
        qsizetype next = 0;  // offset of the next frame to answer; moves when its answer comes
    };

    std::deque<Read> waiting;
    qsizetype waitingBytes = 0;
    std::optional<InHand> inHand;
    FrameAssembler assembler;
};
