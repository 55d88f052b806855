/*
 * Drives a gate table through its operations and compares the signals they emit, in exact order,
 * with the expected words. recordSignals connects the table to one vector, which the tests clear
 * before the part they check. The first test runs its steps on a single table, each building on
 * the state the earlier ones left, so their order matters. The second ticks one gate's countdown
 * to its end and then brings the gate back.
 */
#include "core/state/GateTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Every signal of a table, in order, as short words: "changed A", "arrived B",
// "left B", "exchanged B C", "no slot 5555EEEE".
std::vector<std::string> recordSignals(GateTable& table, std::vector<std::string>& record) {
    // Copied into each handler because the connections outlive this call. The record is held by
    // reference, so the caller's vector must still exist whenever the table emits.
    const auto letter = [](int slot) { return std::string(1, static_cast<char>('A' + slot)); };
    QObject::connect(&table, &GateTable::slotChanged, [&record, letter](int s) { record.push_back("changed " + letter(s)); });
    QObject::connect(&table, &GateTable::gateArrived, [&record, letter](int s) { record.push_back("arrived " + letter(s)); });
    QObject::connect(&table, &GateTable::gateLeft, [&record, letter](int s) { record.push_back("left " + letter(s)); });
    QObject::connect(&table, &GateTable::slotsExchanged,
                     [&record, letter](int l, int r) { record.push_back("exchanged " + letter(l) + " " + letter(r)); });
    QObject::connect(&table, &GateTable::noFreeSlot,
                     [&record](const QByteArray& sn) { record.push_back("no slot " + sn.toStdString()); });
    return record;
}

TEST(GateTable, EachOperationChangesItsSlotsAndSaysSo) {
    struct Step {
        const char* what;
        std::function<void(GateTable&)> act;
        std::vector<std::string> signalsEmitted;
    };
    // A new serial put into a free slot emits "changed" twice before "arrived"; an offline serial
    // already in its slot emits it once. connectionClosed takes a slot, not a connection index: at
    // that step A is on connection 3 and D on 4, yet connectionClosed(3) makes D leave. D is still
    // counting down then, so neither its leaving nor its return emits "changed".
    const Step steps[] = {
        {"a settings serial", [](GateTable& t) { t.assign(1, "2222BBBB"); }, {"changed B"}},
        {"the same serial again", [](GateTable& t) { t.assign(1, "2222BBBB"); }, {}},
        {"a new gate takes the first free slot", [](GateTable& t) { EXPECT_EQ(t.claim("1111AAAA", 0, 1), 0); },
         {"changed A", "changed A", "arrived A"}},
        {"its next frame changes nothing shown", [](GateTable& t) { EXPECT_EQ(t.claim("1111AAAA", 3, 1), 0); }, {}},
        {"a new head type is shown", [](GateTable& t) { t.claim("1111AAAA", 3, 2); }, {"changed A"}},
        {"the settings' gate finds its slot", [](GateTable& t) { EXPECT_EQ(t.claim("2222BBBB", 1, 1), 1); },
         {"changed B", "arrived B"}},
        {"exit switch", [](GateTable& t) { t.setExit(2, true); }, {"changed C"}},
        {"exit switch unchanged", [](GateTable& t) { t.setExit(2, true); }, {}},
        {"latch", [](GateTable& t) { t.toggleLatch(0); }, {"changed A"}},
        {"exchange B and C", [](GateTable& t) { t.exchange(1, 2); }, {"exchanged B C", "changed B", "changed C"}},
        {"a tick that leaves every gate online", [](GateTable& t) { t.tick(); }, {}},
        {"keep-open off releases latches", [](GateTable& t) { t.releaseLatches(); }, {"changed A"}},
        {"C and D fill up", [](GateTable& t) { t.claim("3333CCCC", 2, 1); t.claim("4444DDDD", 4, 1); },
         {"changed B", "changed B", "arrived B", "changed D", "changed D", "arrived D"}},
        {"a fifth gate", [](GateTable& t) { EXPECT_EQ(t.claim("5555EEEE", 5, 1), -1); }, {"no slot 5555EEEE"}},
        {"D's connection closes: it leaves, still counting down", [](GateTable& t) { t.connectionClosed(3); },
         {"left D"}},
        {"told once", [](GateTable& t) { t.connectionClosed(3); }, {}},
        {"D's next frame brings it back", [](GateTable& t) { EXPECT_EQ(t.claim("4444DDDD", 4, 1), 3); },
         {"arrived D"}},
    };
    GateTable table;
    std::vector<std::string> record;
    recordSignals(table, record);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        record.clear();
        step.act(table);
        EXPECT_EQ(record, step.signalsEmitted);
    }
    // After the exchange: C's gate (offline) sat in B, so 3333CCCC took B; the gate of B moved to C.
    EXPECT_EQ(table.at(0).DevSn, "1111AAAA");
    EXPECT_EQ(table.at(1).DevSn, "3333CCCC");
    EXPECT_EQ(table.at(2).DevSn, "2222BBBB");
    EXPECT_EQ(table.at(2).IsExit, 1);  // the direction stays with the slot
    EXPECT_EQ(table.at(2).ConnIndex, 1);
    // The countdown started at the claim in slot B, moved to C with its gate and lost one in the
    // single tick step.
    EXPECT_EQ(table.at(2).OnlineCountdown, GateTable::kOnlineSeconds - 1);
    EXPECT_EQ(table.at(0).HeadType, 2);
    EXPECT_FALSE(table.latched(0));
}

TEST(GateTable, ACountdownThatEndsTakesItsGateOfflineOnce) {
    GateTable table;
    std::vector<std::string> record;
    recordSignals(table, record);
    table.claim("1111AAAA", 0, 1);
    record.clear();
    for (int second = 1; second < GateTable::kOnlineSeconds; ++second)
        table.tick();
    // One tick short of the end, nothing may have been emitted yet.
    EXPECT_TRUE(record.empty());
    EXPECT_TRUE(table.at(0).online());
    table.tick();
    // This extra tick shows that a gate already offline is not reported as leaving again.
    table.tick();
    EXPECT_EQ(record, (std::vector<std::string>{"changed A", "left A"}));
    table.connectionClosed(0);  // it has left already
    EXPECT_EQ(record.size(), 2U);
    EXPECT_FALSE(table.at(0).online());
    // The loop ran kOnlineSeconds - 1 ticks and two followed; ticks are counted even with no gate
    // online.
    EXPECT_EQ(table.tickCount(), GateTable::kOnlineSeconds + 1);
    // Its next frame brings it back.
    record.clear();
    table.claim("1111AAAA", 0, 1);
    // One "changed" and not two, because the serial kept its slot while offline.
    EXPECT_EQ(record, (std::vector<std::string>{"changed A", "arrived A"}));
}

}  // namespace
