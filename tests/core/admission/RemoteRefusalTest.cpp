#include "console/StateFaces.h"
#include "ScanFixture.h"

#include "core/admission/ValidationClient.h"
#include "support/Loopback.h"
#include "support/ValidationTestServer.h"

#include <limits>

namespace {

struct StatusCase {
    QByteArray status;  // as the service writes it
    int result;         // reply byte 28
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.status.constData(); }

// A refused code asked of a real service: the service's status decides the
// result byte.
class RemoteRefusalTest : public ScanTest, public ::testing::WithParamInterface<StatusCase> {
protected:
    ValidationClient client{validatorFaces(state)};
    ScanAdmission viaService{state, lists, client};
};

TEST_P(RemoteRefusalTest, ARefusingStatusNeverOpensTheGate) {
    const StatusCase& c = GetParam();
    TestHttpServer service(httpAnswer("200 OK", R"({"status":)" + c.status + R"(,"message":"Service says"})"));
    state.PathAPI.set(service.url());
    state.chkUseAPI.set(true);

    Outcome outcome{};
    bool decided = false;
    const QByteArray received = qrFrame("UNKNOWN-000001");
    viaService.HandleScan(received, frame::replySkeleton(received), 0, kEntry, "0A0B0C0D", frame::kSubQrScan,
                          state.mmDebugTo, nullptr, [&](const QByteArray& reply, std::uint8_t s) {
                              outcome = {received, reply, s};
                              decided = true;
                          });
    EXPECT_FALSE(decided);
    ASSERT_TRUE(loopback::waitUntil([&] { return decided; }, 10000));
    EXPECT_EQ(outcome.r(), c.result);
    EXPECT_EQ(outcome.display().left(12), "Service says");
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, RemoteRefusalTest,
    ::testing::Values(
        // Refusals whose low 8 bits are 0 read as "refused", never as "open".
        StatusCase{"256", 1}, StatusCase{"512", 1}, StatusCase{"-256", 1}, StatusCase{"65536", 1},
        StatusCase{QByteArray::number(std::numeric_limits<std::int32_t>::min()), 1},
        // Every other status keeps its low 8 bits.
        StatusCase{"0", 0}, StatusCase{"1", 1}, StatusCase{"3", 3}, StatusCase{"-3", 3}, StatusCase{"255", 255},
        StatusCase{"257", 1}, StatusCase{"500", 0xF4}, StatusCase{"4660", 0x34}, StatusCase{"-2147483647", 0xFF}));

}  // namespace
