// The typed statements' answers read by column name, without a server.
#include "venue/TicketSql.h"

#include <gtest/gtest.h>

namespace {

// Sets only the columns and rows; everything else in PgRows keeps its default.
PgRows rowsOf(std::vector<QByteArray> columns, std::vector<std::vector<QByteArray>> rows) {
    PgRows r;
    r.columns = std::move(columns);
    r.rows = std::move(rows);
    return r;
}

TEST(TicketSqlReaders, TypedAnswersAndCapacity) {
    using Kind = ticketsql::TypedAnswer::Kind;
    using ticketrules::Rule;
    // The first two cases give the columns in opposite order, so reading by position would fail
    // one of them. Without a top_up column the answer reads as false. An unknown rule, an empty
    // result and a missing rule column all give no answer, so none can pass for an admission.
    const struct {
        const char* what;
        PgRows rows;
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
        const auto answer = ticketsql::readTyped(c.rows);
        // Must hold before the values are compared, since both optionals are dereferenced below. A
        // failure here ends the whole test, and the trace names the case.
        ASSERT_EQ(answer.has_value(), c.expected.has_value());
        if (answer)
            EXPECT_EQ(std::tuple(answer->kind, answer->rule, answer->topUp), *c.expected);
    }
    // The columns are out of order on purpose, with four different numbers, so that a swapped pair
    // shows.
    const auto capacity = ticketsql::readCapacity(
        rowsOf({"taken", "leased", "pool", "capacity"}, {{"3", "10", "87", "100"}}));
    ASSERT_TRUE(capacity);
    EXPECT_EQ(std::tuple(capacity->capacity, capacity->pool, capacity->leased, capacity->taken),
              std::tuple(qint64{100}, qint64{87}, qint64{10}, qint64{3}));
    // Two of the four columns are missing: no result, rather than zeros for them.
    EXPECT_FALSE(ticketsql::readCapacity(rowsOf({"capacity", "pool"}, {{"1", "1"}})));
    EXPECT_EQ(ticketsql::readPlaces(rowsOf({"places"}, {{"20"}})), 20);
    // Text that is no number gives no value, not 0, which could be mistaken for an empty pool.
    EXPECT_FALSE(ticketsql::readPlaces(rowsOf({"places"}, {{"many"}})));
}

}  // namespace
