// The statements' answers read by column name, without a server: what a
// server could send that does not fit is nothing, never a guess.
#include "venue/TicketSql.h"
#include "venue/VenueSql.h"

#include "PgRowsOf.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Each case feeds readDecision a hand-built answer and compares presence first, then the three
// flags. A column the answer lacks is not an error for used_before and valid_before: with admitted
// alone, "t" reads as true, false, false. The admitted column and exactly one row are required.
TEST(VenueSqlReaders, DecisionsReadByNameAndRefuseWhatDoesNotFit) {
    const struct {
        const char* what;
        PgRows rows;
        // Empty means that the reader must give no answer at all, which a caller can tell apart
        // from a refusal, where admitted is false.
        std::optional<std::array<bool, 3>> expected;  // admitted, used before, valid before
    } cases[] = {
        {"entry", rowsOf({"admitted", "used_before", "valid_before"}, {{"f", "t", "f"}}),
         std::array<bool, 3>{false, true, false}},
        {"columns in another order", rowsOf({"valid_before", "admitted", "used_before"}, {{"t", "f", "f"}}),
         std::array<bool, 3>{false, false, true}},
        {"staff, exit or card", rowsOf({"admitted"}, {{"t"}}), std::array<bool, 3>{true, false, false}},
        {"no row", rowsOf({"admitted"}, {}), std::nullopt},
        {"two rows", rowsOf({"admitted"}, {{"t"}, {"f"}}), std::nullopt},
        {"a count where a truth value belongs", rowsOf({"admitted"}, {{"1"}}), std::nullopt},
        {"another statement's answer", rowsOf({"recorded", "conflict"}, {{"t", "f"}}), std::nullopt},
        {"a short row", rowsOf({"admitted", "used_before"}, {{}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = venuesql::readDecision(c.rows);
        // Presence has to match before the values are looked at: ASSERT leaves the test on a
        // mismatch, so the dereference of c.expected below never meets an empty optional.
        ASSERT_EQ(answer.has_value(), c.expected.has_value());
        if (answer) {
            EXPECT_EQ(answer->admitted, (*c.expected)[0]);
            EXPECT_EQ(answer->usedBefore, (*c.expected)[1]);
            EXPECT_EQ(answer->validBefore, (*c.expected)[2]);
        }
    }
    // The row alone would read as admitted. The failed result has to outweigh it, so that rows
    // which came with a failure never open a gate.
    PgRows failed = rowsOf({"admitted"}, {{"t"}});
    failed.result = Result::failure("no answer within 300 ms");
    EXPECT_FALSE(venuesql::readDecision(failed));
}

// The batch readers take the number of statements sent and answer for the whole batch or not at
// all. Answers are matched to statements by position, so a missing row would leave it open which
// statement each remaining row belongs to.
TEST(VenueSqlReaders, BatchesMustAnswerEveryStatement) {
    const PgRows two = rowsOf({"recorded", "conflict", "rule"}, {{"t", "f", ""}, {"f", "t", "reentry"}});
    const auto uploads = venuesql::readUploads(two, 2);
    ASSERT_TRUE(uploads);
    EXPECT_TRUE((*uploads)[0].recorded);
    EXPECT_FALSE((*uploads)[0].conflict);
    EXPECT_FALSE((*uploads)[1].recorded);
    EXPECT_TRUE((*uploads)[1].conflict);
    EXPECT_EQ((*uploads)[1].rule, "reentry");
    // The row count fits here, but the rule column is absent. Unlike the optional columns of
    // readDecision, it is required even when nothing was refused.
    EXPECT_FALSE(venuesql::readUploads(rowsOf({"recorded", "conflict"}, {{"t", "f"}}), 1));
    // A batch of three answered twice has lost a statement: none of it counts.
    EXPECT_FALSE(venuesql::readUploads(two, 3));

    const auto annuls = venuesql::readAnnuls(rowsOf({"annulled"}, {{"t"}, {"f"}}), 2);
    ASSERT_TRUE(annuls);
    EXPECT_TRUE((*annuls)[0].annulled);
    EXPECT_FALSE((*annuls)[1].annulled);
    // Only PostgreSQL's own "t" and "f" count as truth values. One "yes" discards the batch,
    // including the second row, which is well formed.
    EXPECT_FALSE(venuesql::readAnnuls(rowsOf({"annulled"}, {{"yes"}, {"f"}}), 2));
}

TEST(VenueSqlReaders, ListsCountersAndChanges) {
    // The length is given explicitly because a QByteArray made from a plain literal would stop at
    // the zero byte and hold only "A". This reader takes the column's bytes as they are, whereas
    // the change readers below decode hex.
    const auto codes = venuesql::readCodes(rowsOf({"code"}, {{QByteArray("A\0B", 3)}, {"C"}}));
    ASSERT_TRUE(codes);
    EXPECT_EQ(*codes, (std::vector<QByteArray>{QByteArray("A\0B", 3), "C"}));
    // No rows is a proper answer here, an empty list, while readDecision treats no rows as no
    // answer. Only a missing code column makes the read fail.
    EXPECT_TRUE(venuesql::readCodes(rowsOf({"code"}, {})));
    EXPECT_FALSE(venuesql::readCodes(rowsOf({"match_key"}, {{"a"}})));

    const std::vector<QByteArray> counterColumns{"generation", "last_id", "list_seq", "ticket_seq", "types_mark"};
    // The last_id is larger than 32 bits can hold, so a reader that narrowed it would fail here.
    const auto counters = venuesql::readCounters(rowsOf(counterColumns, {{"7", "123456789012", "42", "9", "ab"}}));
    ASSERT_TRUE(counters);
    EXPECT_EQ(counters->generation, 7);
    EXPECT_EQ(counters->lastId, 123456789012);
    EXPECT_EQ(counters->listSeq, 42);
    EXPECT_EQ(counters->ticketSeq, 9);
    EXPECT_EQ(counters->typesMark, "ab");
    // An empty number makes the whole answer void instead of reading as 0, which would pass for a
    // real position.
    EXPECT_FALSE(venuesql::readCounters(rowsOf(counterColumns, {{"7", "", "42", "9", "ab"}})));
    EXPECT_FALSE(venuesql::readCounters(rowsOf({"generation", "last_id", "list_seq"}, {{"7", "1", "42"}})));
    EXPECT_FALSE(venuesql::readCounters(rowsOf({"generation", "last_id"}, {{"7", "1"}})));

    // Codes in a change arrive as hex text, so "4100" becomes the two bytes 0x41 and 0x00, and a
    // zero byte survives.
    const auto listChanges = venuesql::readListChanges(
        rowsOf({"seq", "list", "added", "code"}, {{"8", "valid", "t", "4100"}, {"9", "card", "f", "43"}}));
    ASSERT_TRUE(listChanges);
    ASSERT_EQ(listChanges->size(), 2u);
    EXPECT_EQ((*listChanges)[0].seq, 8);
    EXPECT_EQ((*listChanges)[0].list, venuesql::ListChange::List::Valid);
    EXPECT_TRUE((*listChanges)[0].added);
    EXPECT_EQ((*listChanges)[0].code, QByteArray("A\0", 2));
    EXPECT_EQ((*listChanges)[1].list, venuesql::ListChange::List::Card);
    EXPECT_FALSE((*listChanges)[1].added);
    // The row is complete, but "used" is not a list that a change may name here, so the answer is
    // refused and not assigned to another list.
    EXPECT_FALSE(venuesql::readListChanges(rowsOf({"seq", "list", "added", "code"}, {{"8", "used", "t", "41"}})));
    EXPECT_FALSE(venuesql::readListChanges(rowsOf({"seq", "list", "code"}, {{"8", "valid", "41"}})));

    // The time comes as seconds since the epoch with a fraction: 1766138400.5 becomes
    // 1766138400500 milliseconds, so the half second must not be cut off.
    const auto changes =
        venuesql::readChanges(rowsOf({"id", "kind", "code", "took", "gave_back", "at"},
                                     {{"5", "entry", "4100", "t", "f", "1766138400.5"}, {"6", "exit", "42", "f", "t", "0"}}));
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 2u);
    EXPECT_EQ((*changes)[0].code, QByteArray("A\0", 2));
    EXPECT_TRUE((*changes)[0].took);
    EXPECT_EQ((*changes)[0].at.toMSecsSinceEpoch(), 1766138400500);
    EXPECT_EQ((*changes)[1].kind, VenueDecision::Kind::Exit);
    EXPECT_TRUE((*changes)[1].gaveBack);
    EXPECT_FALSE(venuesql::readChanges(rowsOf({"id", "kind", "code", "took"}, {{"5", "entry", "41", "t"}})));

    const auto alikes = venuesql::readLookAlikes(
        rowsOf({"name", "gate_no", "same_identity"}, {{"west-1", "Game0001", "f"}, {"east-1", "Game0002", "t"}}));
    ASSERT_TRUE(alikes);
    EXPECT_EQ((*alikes)[0].identity, "west-1");
    EXPECT_FALSE((*alikes)[0].sameIdentity);
    EXPECT_TRUE((*alikes)[1].sameIdentity);
    // A negative count is passed on as it is, neither clamped to 0 nor taken for a failed read.
    EXPECT_EQ(venuesql::readInside(rowsOf({"inside"}, {{"-2"}})), -2);
}

// The parameters are positional: index 0 here is $1 in the SQL. A parameter added or moved must
// change the statement and these indexes together.
TEST(VenueSqlReaders, DecisionParametersNameTheGatewayAndTheGate) {
    VenueDecision d;
    d.code = "ab\tC";
    d.day = "2026-12-15";
    d.nonce = "n1";
    d.gate = 'B';
    d.serial = "0A0B0C0D";
    const venuesql::Recorder by{"east-1", "Game0001"};
    const auto params = venuesql::decisionParams(d, by);
    ASSERT_EQ(params.size(), 9u);
    // The key is the code in lower case with the tab kept, so "ab\tC" gives "ab\tc".
    EXPECT_EQ(params[0].bytes, "ab\tc");  // the match key
    EXPECT_TRUE(params[0].binary);
    EXPECT_EQ(params[5].bytes, "east-1");
    EXPECT_EQ(params[6].bytes, "B");
    EXPECT_EQ(params[8].bytes, "Game0001");
    // A gate of 0 means none and must be sent as empty text, not as a string holding one zero
    // byte.
    d.gate = 0;
    EXPECT_EQ(venuesql::decisionParams(d, by)[6].bytes, "");
    d.placed = true;
    const auto upload = venuesql::uploadParams(d, by);
    ASSERT_EQ(upload.size(), 15u);
    EXPECT_EQ(upload[13].bytes, "true");  // it took a place of the lease
    EXPECT_EQ(upload[14].bytes, "east-1");
}

// The typed statements' answers.
TEST(TicketSqlReaders, TypedAnswersAndCapacity) {
    using Kind = ticketsql::TypedAnswer::Kind;
    using ticketrules::Rule;
    const struct {
        const char* what;
        PgRows rows;
        // The kind, the rule and whether a top-up is asked for. Kinds other than Decided carry
        // Rule::None, and a missing top_up column reads as false.
        std::optional<std::tuple<Kind, Rule, bool>> expected;
    } cases[] = {
        {"admitted, lease low", rowsOf({"rule", "top_up"}, {{"none", "t"}}), std::tuple{Kind::Decided, Rule::None, true}},
        {"a rule", rowsOf({"top_up", "rule"}, {{"f", "reentry"}}), std::tuple{Kind::Decided, Rule::AlreadyInside, false}},
        {"an exit", rowsOf({"rule"}, {{"no_entry"}}), std::tuple{Kind::NoEntry, Rule::None, false}},
        {"no typed ticket", rowsOf({"rule"}, {{"unknown"}}), std::tuple{Kind::Unknown, Rule::None, false}},
        {"revoked", rowsOf({"rule"}, {{"revoked"}}), std::tuple{Kind::Revoked, Rule::None, false}},
        {"a rule this program does not know", rowsOf({"rule"}, {{"moon_phase"}}), std::nullopt},
        {"no row", rowsOf({"rule"}, {}), std::nullopt},
        {"another statement's answer", rowsOf({"admitted"}, {{"t"}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rule column holds both real rules and outcomes: "reentry" is decided as
        // AlreadyInside, while "no_entry", "unknown" and "revoked" select a kind of their own. A
        // word outside the known set gives no answer, so it is taken neither for an admission nor
        // for a refusal.
        const auto answer = ticketsql::readTyped(c.rows);
        ASSERT_EQ(answer.has_value(), c.expected.has_value());
        if (answer) {
            EXPECT_EQ(std::tuple(answer->kind, answer->rule, answer->topUp), *c.expected);
        }
    }
    const auto capacity = ticketsql::readCapacity(
        rowsOf({"taken", "leased", "pool", "capacity", "leases"}, {{"3", "10", "87", "100", "4"}}));
    ASSERT_TRUE(capacity);
    // The columns were sent in another order than they are compared in, so a reader going by
    // position would fail. The numbers add up: 3 taken, 10 leased and 87 in the pool make the
    // capacity of 100.
    EXPECT_EQ(std::tuple(capacity->capacity, capacity->pool, capacity->leased, capacity->taken, capacity->leases),
              std::tuple(qint64{100}, qint64{87}, qint64{10}, qint64{3}, qint64{4}));
    // Leased places count as free along with the pool; the pool alone would give 87 / 4, rounded
    // up to 22.
    EXPECT_EQ(capacity->share(), 25);  // the 97 free places over 4 leases, rounded up
    EXPECT_FALSE(ticketsql::readCapacity(rowsOf({"capacity", "pool"}, {{"1", "1"}})));
    EXPECT_EQ(ticketsql::readPlaces(rowsOf({"places"}, {{"20"}})), 20);
    // Text that is no number gives nothing. Reading it as 0 would look like a valid grant of no
    // places.
    EXPECT_FALSE(ticketsql::readPlaces(rowsOf({"places"}, {{"many"}})));
}

}  // namespace
