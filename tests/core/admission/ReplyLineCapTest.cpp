/*
 * Sends a reply of over 10000 bytes through ValidationClient and checks that the debug pane cuts
 * the logged line while the parsed answer stays whole.
 */
#include "console/StateFaces.h"
#include "core/admission/ValidationClient.h"
#include "core/state/TrafficPane.h"
#include "support/FakeContext.h"
#include "support/Loopback.h"
#include "support/ValidationTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

TEST(ValidationReplyLine, ALongReplyIsLoggedCutWithItsFullLength) {
    // The padding sits in a member after the message, so the status and message must still be read
    // from a body far longer than the logged part.
    const QByteArray json = R"({"status":0,"message":"Welcome","note":")" + QByteArray(10000, 'n') + R"("})";
    TestHttpServer server(httpAnswer("200 OK", json, "Content-Type: application/json\r\n"));
    FakeContext fake;
    GatewayState state{fake.context};
    ValidationClient client{validatorFaces(state)};
    state.PathAPI.set(server.url());
    std::optional<RemoteValidator::Answer> answer;
    client.CheckCodeRemote("Game0001", "1A2B3C4D", "ABC123", 4711, nullptr,
                           [&](const RemoteValidator::Answer& a) { answer = a; });
    ASSERT_TRUE(loopback::waitUntil([&] { return answer.has_value(); }, 20000));
    EXPECT_TRUE(answer->accepted);
    EXPECT_EQ(answer->message, "Welcome");

    const auto& lines = state.mmDebugFrom.lines();
    const auto reply = std::find_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.startsWith("Http Reply:"); });
    ASSERT_NE(reply, lines.end());
    const QByteArray full = "Http Reply:" + json;
    // The number counts the whole uncut line: 11 bytes of "Http Reply:" and 10042 of JSON give "
    // ...[10053 bytes]". The suffix comes on top of kLineCap.
    EXPECT_EQ(*reply, full.left(TrafficPane::kLineCap) + " ...[" + QByteArray::number(full.size()) + " bytes]");
}

}  // namespace
