/*
 * Holds the cases as plain data: a types file as JSON text, the tickets, and the scans with the
 * text each must show. One test walks them through the rules in memory, the other loads them into
 * the store and scans through its statements, so a changed expectation binds both. The scans of a
 * case run in order, and each builds on the entries and exits before it. A new case starts with
 * nobody inside.
 */
#pragma once

#include <QByteArray>

#include <vector>

// The rule table as scans and what the gate is told, shared by the test of
// the rules themselves and the test that runs them through the store. Times
// are local; 2026-12-19 is a Saturday.
namespace ruletable {

// Holds bare pointers. Literals live long enough, but a case built at run time must keep its
// strings alive as long as the tickets are used.
struct Ticket {
    const char* code;
    const char* type;  // empty: untyped
    // An empty time leaves that side of the window open. A date alone starts at its midnight.
    const char* validFrom;
    // A date alone covers that whole day: until 2026-12-19 still admits at 23:59 and has expired
    // at 00:00 on the 20th. With a time, the end itself is outside: until 18:00 has expired at
    // 18:00.
    const char* validUntil;
};

struct Scan {
    const char* code;
    bool exit;
    const char* at;        // YYYY-MM-DDTHH:MM
    const char* identity;  // the gateway's
    char gate;             // 'A' to 'D'
    // Compared byte for byte, so the padding spaces count.
    const char* told;      // the 16 bytes the gate shows
};

// The types text is parsed anew for each case, so two cases may use the same type name with
// different rules.
struct Case {
    const char* name;
    const char* types;  // a types file
    std::vector<Ticket> tickets;
    std::vector<Scan> scans;
};

// Each text must fill exactly 16 bytes; the last one needs its trailing space for that.
constexpr const char* kIn = "Have a good time";
constexpr const char* kBye = "Thank you, bye !";
constexpr const char* kNoEntry = "No Enter Found! ";

// Built on the first call and shared afterwards. The store's test takes the season case by its
// position, cases().at(3), so a case inserted before it shifts that index.
inline const std::vector<Case>& cases() {
    // Boundaries are tested from both sides. With 30 minutes between entries, an entry at 10:00
    // refuses 10:29 and admits 10:30; the entry on the next day is the third of 3, so the fourth
    // scan is told that the code is used. The hours 22:00-02:00 refuse 21:59 and admit 01:30,
    // which belongs to the part after midnight. The season ticket may enter twice a day, so its
    // third try at 14:00 meets the daily limit although it has left.
    static const std::vector<Case> table = {
        {"window",
         R"({"types": [{"name": "day", "entries_total": 1}]})",
         {{"D1", "day", "2026-12-19", "2026-12-19"}, {"D2", "day", "2026-12-19T12:00", "2026-12-19T18:00"}},
         {{"D1", false, "2026-12-18T23:59", "North", 'A', "Not valid yet   "},
          {"D2", false, "2026-12-19T11:59", "North", 'A', "Not valid yet   "},
          {"D2", false, "2026-12-19T18:00", "North", 'A', "Expired         "},
          {"D1", false, "2026-12-20T00:00", "North", 'A', "Expired         "},
          {"D1", false, "2026-12-19T23:59", "North", 'A', kIn},
          {"D1", false, "2026-12-19T23:59", "North", 'B', "QRCode have used"}}},
        {"weekdays and hours",
         R"({"types": [{"name": "pass", "weekdays": ["sat", "sun"]}, {"name": "slot", "hours": "14:00-15:00"},
                       {"name": "night", "hours": "22:00-02:00"}]})",
         {{"P1", "pass", "", ""}, {"S1", "slot", "", ""}, {"N1", "night", "", ""}},
         {{"P1", false, "2026-12-21T10:00", "North", 'A', "Not valid today "},
          {"P1", false, "2026-12-20T10:00", "North", 'A', kIn},
          {"S1", false, "2026-12-19T13:59", "North", 'A', "Outside hours   "},
          {"S1", false, "2026-12-19T15:00", "North", 'A', "Outside hours   "},
          {"S1", false, "2026-12-19T14:00", "North", 'A', kIn},
          {"N1", false, "2026-12-19T21:59", "North", 'A', "Outside hours   "},
          {"N1", false, "2026-12-19T01:30", "North", 'A', kIn}}},
        {"gates",
         R"({"types": [{"name": "vip", "gates": ["East", "West:B"]}]})",
         {{"V1", "vip", "", ""}, {"V2", "vip", "", ""}},
         {{"V1", false, "2026-12-19T10:00", "North", 'A', "Wrong entrance  "},
          {"V1", false, "2026-12-19T10:00", "West", 'A', "Wrong entrance  "},
          {"V1", false, "2026-12-19T10:00", "West", 'B', kIn},
          {"V2", false, "2026-12-19T10:00", "East", 'C', kIn}}},
        {"season: once a day, again only after an exit",
         R"({"types": [{"name": "season", "entries_per_day": 2, "reentry": "after_exit"}]})",
         {{"S1", "season", "", ""}},
         {{"S1", true, "2026-12-19T09:00", "North", 'A', kNoEntry},
          {"S1", false, "2026-12-19T10:00", "North", 'A', kIn},
          {"S1", false, "2026-12-19T10:01", "East", 'A', "Already inside  "},
          {"S1", true, "2026-12-19T11:00", "North", 'B', kBye},
          {"S1", true, "2026-12-19T11:01", "North", 'B', kBye},
          {"S1", false, "2026-12-19T12:00", "East", 'A', kIn},
          {"S1", true, "2026-12-19T13:00", "North", 'B', kBye},
          {"S1", false, "2026-12-19T14:00", "North", 'A', "Daily limit used"},
          // A new day: the limit starts again, and nobody is inside.
          {"S1", false, "2026-12-20T10:00", "North", 'A', kIn}}},
        {"minutes between entries",
         R"({"types": [{"name": "pass", "min_minutes_between": 30, "entries_total": 3}]})",
         {{"M1", "pass", "", ""}},
         {{"M1", false, "2026-12-19T10:00", "North", 'A', kIn},
          {"M1", true, "2026-12-19T10:10", "North", 'B', kBye},
          {"M1", false, "2026-12-19T10:29", "North", 'A', "Wait to re-enter"},
          {"M1", false, "2026-12-19T10:30", "North", 'A', kIn},
          {"M1", false, "2026-12-20T10:00", "North", 'A', kIn},
          {"M1", false, "2026-12-20T12:00", "North", 'A', "QRCode have used"}}},
        {"capacity",
         R"({"capacity": 2, "types": [{"name": "day"}, {"name": "slot", "hours": "14:00-15:00"}]})",
         {{"C1", "day", "", ""}, {"C2", "day", "", ""}, {"C3", "day", "", ""}, {"C4", "slot", "", ""}},
         {{"C1", false, "2026-12-19T10:00", "North", 'A', kIn},
          {"C2", false, "2026-12-19T10:00", "East", 'A', kIn},
          {"C3", false, "2026-12-19T10:01", "North", 'A', "Venue full      "},
          // A rule refuses before the count is asked.
          {"C4", false, "2026-12-19T10:01", "North", 'A', "Outside hours   "},
          // Inside already, and in again without an exit: another visitor.
          {"C1", false, "2026-12-19T10:01", "North", 'A', "Venue full      "},
          {"C1", true, "2026-12-19T10:02", "North", 'B', kBye},
          // A second exit gives back no second place.
          {"C1", true, "2026-12-19T10:03", "North", 'B', kBye},
          {"C3", false, "2026-12-19T10:04", "East", 'A', kIn},
          {"C1", false, "2026-12-19T10:05", "North", 'A', "Venue full      "},
          {"C2", true, "2026-12-19T10:06", "North", 'B', kBye},
          {"C1", false, "2026-12-19T10:07", "North", 'A', kIn}}},
    };
    return table;
}

}  // namespace ruletable
