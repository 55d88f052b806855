#include "console/ConsoleControls.h"
#include "console/StateFaces.h"
#include "support/FakeContext.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(ConsoleControls, MultiCodeBoxIsTrimmedOfBlanksAndControlBytes) {
    FakeContext fake;
    GatewayState state{fake.context};
    GateCaptions captions = captionsOf(state);
    ConsoleControls controls{state, captions};
    const std::pair<QByteArray, QByteArray> cases[] = {
        {" 99 ", "99"},
        {"", ""},
        {"   ", ""},
        {"\t\x01 9 9\x1F\r\n", "9 9"},
        {"\xB0\xA1 ", "\xB0\xA1"},
        {"AB", "AB"},
    };
    for (const auto& [box, expected] : cases) {
        state.MulitCode = "stale";
        state.edtMulitCode.set(box);
        controls.edtMulitCodeExit();
        EXPECT_EQ(state.MulitCode, expected) << box.toHex().constData();
    }
}

}  // namespace
