/*
 * Pins how the JSON list of ticket types is read, from accepted values down to exact error texts.
 * The first two tests give tickettypes::parse good input and look at the result, finding types by
 * name. The third feeds it broken input and compares the whole error list, and the last calls
 * minutesOf directly for its edge values. The tests share no state, and each call to parse gets an
 * empty error list.
 */
#include "venue/TicketType.h"

#include <gtest/gtest.h>

namespace {

TEST(TicketTypes, ReadsEveryField) {
    QStringList errors;
    const auto types = tickettypes::parse(R"({"capacity": 5000, "types": [
        {"name": "day", "entries_total": 1},
        {"name": "slot", "entries_total": 1, "hours": "14:00-15:00"},
        {"name": "season", "entries_per_day": 1, "reentry": "after_exit"},
        {"name": "pass", "min_minutes_between": 30, "weekdays": ["sat", "sun"]},
        {"name": "night", "hours": "22:00-02:00", "reentry": "any"},
        {"name": "vip", "gates": ["East", "East:B"]}]})",
                                          errors);
    ASSERT_TRUE(types) << errors.join('\n').toStdString();
    EXPECT_EQ(types->capacity, 5000);
    ASSERT_EQ(types->types.size(), 6u);
    EXPECT_EQ(types->find("day")->entriesTotal, 1);
    // Hours are held as minutes since midnight, so 14:00 is 840 and 15:00 is 900.
    EXPECT_EQ(types->find("slot")->hoursFrom, 14 * 60);
    EXPECT_EQ(types->find("slot")->hoursUntil, 15 * 60);
    EXPECT_TRUE(types->find("season")->reentryAfterExit);
    EXPECT_EQ(types->find("season")->entriesPerDay, 1);
    EXPECT_EQ(types->find("pass")->minMinutesBetween, 30);
    // Each day is one bit at its QDate::dayOfWeek number: sat is 6 and sun is 7, which gives 64 +
    // 128 = 192.
    EXPECT_EQ(types->find("pass")->weekdays, (1 << 6) | (1 << 7));
    EXPECT_FALSE(types->find("night")->reentryAfterExit);
    // The range runs past midnight, so its end (120) is smaller than its start (1320), and the
    // parser must accept that.
    EXPECT_EQ(types->find("night")->hoursUntil, 2 * 60);
    EXPECT_EQ(types->find("vip")->gates, (QByteArrayList{"East", "East:B"}));
    EXPECT_EQ(types->find("nobody"), nullptr);
}

TEST(TicketTypes, NoCapacityMeansNoLimit) {
    QStringList errors;
    const auto types = tickettypes::parse(R"({"types": []})", errors);
    ASSERT_TRUE(types);
    // A missing capacity reads as 0, which a file may also give itself, since only numbers below 0
    // are refused.
    EXPECT_EQ(types->capacity, 0);
    EXPECT_TRUE(types->types.empty());
}

// A bad file is refused whole, and every error in it is named.
TEST(TicketTypes, RefusesWithEveryErrorNamed) {
    // Errors follow the sorted field names, not the order in the file: "slot" writes its hours
    // first, yet its gates are named first. A repeated name is told after that type's field
    // errors, and an entry without a name goes by its index from 0, as types[2].
    const struct {
        const char* file;
        QStringList errors;
    } cases[] = {
        {"[1]", {"wants one JSON object with \"types\""}},
        {"{\"types\": ", {"not JSON"}},
        {R"({"capacity": -1, "types": [], "doors": 2})",
         {"\"capacity\": wants a whole number of at least 0", "unknown field \"doors\""}},
        {R"({"types": [{"name": "day", "entries_totl": 1, "entries_per_day": "1"},
                       {"name": "day", "hours": "14:00-25:00"}, {"entries_total": 1}, 7,
                       {"name": "slot", "hours": "9-10", "weekdays": ["sat", "sunday"], "reentry": "never",
                        "gates": ["East:E", ""], "min_minutes_between": 0.5},
                       {"name": "day"}, {"name": "same", "hours": "10:00-10:00"}]})",
         {"type \"day\": \"entries_per_day\": wants a whole number of at least 1",
          "type \"day\": unknown field \"entries_totl\"",
          "type \"day\": \"hours\": bad time \"14:00-25:00\"",
          "type \"day\" is named twice",
          "types[2]: \"name\" wants a text that is not empty",
          "types[3]: wants an object",
          "type \"slot\": \"gates\": bad gate \"East:E\" (an identity, or identity:A to identity:D)",
          "type \"slot\": \"gates\": bad gate \"\" (an identity, or identity:A to identity:D)",
          "type \"slot\": \"hours\": wants a time of day as \"HH:MM-HH:MM\"",
          "type \"slot\": \"min_minutes_between\": wants a whole number of at least 1",
          "type \"slot\": \"reentry\": wants \"any\" or \"after_exit\"",
          "type \"slot\": \"weekdays\": unknown day \"sunday\"",
          "type \"day\" is named twice",
          "type \"same\": \"hours\": bad time \"10:00-10:00\""}},
    };
    for (const auto& c : cases) {
        QStringList errors;
        EXPECT_FALSE(tickettypes::parse(c.file, errors)) << c.file;
        // Joined into one text, so a missing, extra or reordered error fails too.
        EXPECT_EQ(errors.join('\n').toStdString(), c.errors.join('\n').toStdString()) << c.file;
    }
}

TEST(TicketTypes, TimesOfDay) {
    EXPECT_EQ(tickettypes::minutesOf("00:00", false), 0);
    EXPECT_EQ(tickettypes::minutesOf("23:59", false), 23 * 60 + 59);
    // The flag lets 24:00 through as 1440; without it the same text is refused below.
    EXPECT_EQ(tickettypes::minutesOf("24:00", true), 24 * 60);
    for (const char* bad : {"24:00", "12:60", "7:00", "07:00:00", ""})
        EXPECT_FALSE(tickettypes::minutesOf(bad, false)) << bad;
}

}  // namespace
