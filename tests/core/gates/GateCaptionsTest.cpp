/*
 * Sets the captions of four gate slots at each moment, in normal and mini mode, and compares the
 * texts. All cases reuse one state, which works because setAll rewrites every caption.
 */
#include "core/gates/GateCaptions.h"
#include "core/state/GatewayState.h"
#include "support/FakeContext.h"

#include <gtest/gtest.h>

namespace {

TEST(GateCaptions, EachMomentHasItsFormInBothModes) {
    FakeContext fake;
    GatewayState state{fake.context};
    state.gates.assign(0, "0012AB34");
    state.gates.assign(1, "0012AB34");
    state.gates.setExit(1, true);
    // Five characters show how mini mode shortens: it drops the first four and keeps the rest, so
    // 12345 becomes 5 and not 2345.
    state.gates.assign(2, "12345");
    struct Case {
        bool mini;
        CaptionMoment moment;
        std::array<QByteArray, 4> captions;
    };
    // ExitSwitch gives the long form even in mini mode; StartUp and Relabel differ only in normal
    // mode.
    const Case cases[] = {
        {false, CaptionMoment::StartUp, {"Enter A\r\n0012AB34", "Exit B\r\n0012AB34", "Enter C\r\n12345", "Enter D\r\n"}},
        {true, CaptionMoment::StartUp, {"A\r\nAB34", "B\r\nAB34", "C\r\n5", "D\r\n"}},
        {false, CaptionMoment::Relabel, {"Gate A\r\n0012AB34", "Gate B\r\n0012AB34", "Gate C\r\n12345", "Gate D\r\n"}},
        {true, CaptionMoment::Relabel, {"A\r\nAB34", "B\r\nAB34", "C\r\n5", "D\r\n"}},
        {true, CaptionMoment::ExitSwitch, {"Enter A\r\n0012AB34", "Exit B\r\n0012AB34", "Enter C\r\n12345", "Enter D\r\n"}},
    };
    // Checked before the first setAll: the initial caption has no line break and no serial.
    EXPECT_EQ(state.gateCaption[3].text(), "Gate D");
    for (const Case& c : cases) {
        state.chkMini.set(c.mini);
        GateCaptions{state.gates, state.chkMini, state.gateCaption}.setAll(c.moment);
        for (int slot = 0; slot < kGateCount; ++slot)
            EXPECT_EQ(state.gateCaption[static_cast<std::size_t>(slot)].text(), c.captions[static_cast<std::size_t>(slot)])
                << "mini " << c.mini << " moment " << static_cast<int>(c.moment) << " slot " << slot;
    }
}

}  // namespace
