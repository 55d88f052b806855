#include "VenueFixture.h"

#include <libpq-fe.h>

namespace {

using Kind = VenueGateway::Kind;
using Outcome = CodeStore::Outcome;

// A gate whose slots are all taken is answered as gate A, but the store
// records it as itself and its statements never queue behind gate A's.
TEST_F(VenueTest, AConnectionWithoutASlotIsRecordedAsItselfAndNeverWaitsForGateA) {
    VenueGateway gw(server_->conninfo(), "East");
    ASSERT_TRUE(gw.startOnline());
    addTo("qelm_valid", "HELD1");
    addTo("qelm_valid", "FREE2");
    ASSERT_TRUE(waitUntil([&] { return gw.store.contains(CodeStore::List::Valid, "FREE2"); }));

    // A transaction elsewhere holds HELD1's row, so gate A's entry waits.
    PGconn* holder = PQconnectdb(server_->conninfo().constData());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    PQclear(PQexec(holder, "BEGIN; SELECT 1 FROM qelm_valid WHERE code = 'HELD1' FOR UPDATE"));
    std::optional<Outcome> gateA;
    gw.ask(Kind::Entry, "HELD1", 0, [&](Outcome o) { gateA = o; });

    std::optional<Outcome> slotless;
    gw.store.admitEntry({-1, "0000000E"}, "FREE2", false, nullptr, [&](Outcome o) { slotless = o; });
    ASSERT_TRUE(waitUntil([&] { return slotless.has_value(); }, 3000));
    EXPECT_EQ(*slotless, Outcome::Admitted);
    EXPECT_FALSE(gateA.has_value());

    PQclear(PQexec(holder, "COMMIT"));
    PQfinish(holder);
    ASSERT_TRUE(waitUntil([&] { return gateA.has_value(); }, 10000));
    EXPECT_EQ(*gateA, Outcome::Admitted);
    EXPECT_EQ(count("qelm_admission WHERE code = 'FREE2' AND gate = '' AND serial = '0000000E'"), "1");
    EXPECT_EQ(count("qelm_admission WHERE code = 'HELD1' AND gate = 'A'"), "1");
    EXPECT_TRUE(gw.store.online());
}

}  // namespace
