/*
 * Checks the admission rules without a store or a server. RuleWalk parses a case's types, keeps
 * each ticket's use and a count of people inside, and answers a scan by asking the rules first and
 * then storing the use they return. The rules hold no state of their own here, so the order of
 * scans matters only through what RuleWalk keeps. The remaining tests cover the texts, names and
 * result numbers of the refusals, and the conversion to wall-clock time.
 */
#include "TicketRuleCases.h"

#include "core/admission/MatchKey.h"
#include "venue/TicketFile.h"
#include "venue/TicketRules.h"
#include "venue/TicketType.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using ticketrules::Rule;

// Walks a case's scans through the rules alone, as an offline gateway would:
// the uses and the people inside are kept here.
class RuleWalk {
public:
    // Types are stored before tickets, because each ticket points into types_. A ticket must name
    // a type of its own case, as scan() dereferences that pointer.
    explicit RuleWalk(const ruletable::Case& c) {
        QStringList errors;
        auto types = tickettypes::parse(c.types, errors);
        EXPECT_TRUE(types) << errors.join('\n').toStdString();
        types_ = types.value_or(TicketTypes{});
        for (const ruletable::Ticket& t : c.tickets)
            tickets_[t.code] = {types_.find(t.type), {ticketfile::timeOf(t.validFrom, false),
                                                      ticketfile::timeOf(t.validUntil, true)}, {}};
    }

    QByteArray scan(const ruletable::Scan& s) {
        Ticket& t = tickets_.at(s.code);
        const QDateTime now = *ticketfile::timeOf(s.at, false);
        if (s.exit) {
            const auto decision = ticketrules::exit(t.use, now.date());
            if (!decision.allowed)
                return ruletable::kNoEntry;
            // Only an exit that frees a place lowers the count. In the capacity case C1 leaves at
            // 10:02 and the count goes from 2 to 1; its second exit at 10:03 is allowed but leaves
            // it at 1.
            inside_ -= decision.freesPlace ? 1 : 0;
            t.use = ticketrules::afterExit(t.use, now.date());
            return ruletable::kBye;
        }
        // Capacity 0 means unlimited. The rules are only told whether a place is free; the
        // counting is done here.
        const bool free = types_.capacity == 0 || inside_ < types_.capacity;
        const Rule rule = ticketrules::entry(*t.type, t.window, t.use, now, {s.identity, s.gate}, free);
        // A refusal changes neither the count nor the use, so a refused scan cannot influence the
        // next one.
        if (rule == Rule::None) {
            ++inside_;
            t.use = ticketrules::afterEntry(t.use, now);
        }
        // Rule::None has a text too, the greeting that the table expects for an admission.
        return ticketrules::refusalText(rule);
    }

private:
    struct Ticket {
        const TicketType* type;
        ticketrules::Window window;
        ticketrules::Use use;
    };
    // Must not change once the tickets are built, or their type pointers would dangle.
    TicketTypes types_;
    std::map<QByteArray, Ticket> tickets_;
    qint64 inside_ = 0;
};

TEST(TicketRules, TheTable) {
    for (const ruletable::Case& c : ruletable::cases()) {
        RuleWalk walk(c);
        int step = 0;
        for (const ruletable::Scan& s : c.scans) {
            ++step;
            EXPECT_EQ(walk.scan(s).toStdString(), s.told) << c.name << ", scan " << step << ": " << s.code;
        }
    }
}

TEST(TicketRules, EveryRefusalIsSixteenBytesAndNamedOnce) {
    // Relies on None being the first rule and Full the last, without gaps; a rule added after Full
    // would go unchecked.
    for (int r = static_cast<int>(Rule::None); r <= static_cast<int>(Rule::Full); ++r) {
        const auto rule = static_cast<Rule>(r);
        EXPECT_EQ(ticketrules::refusalText(rule).size(), 16);
        EXPECT_EQ(ticketrules::ruleNamed(ticketrules::ruleName(rule)), rule);
        // 0 admits, 2 says the ticket is used up, and 1 stands for each other refusal.
        EXPECT_EQ(ticketrules::refusalResult(rule), rule == Rule::None ? 0 : rule == Rule::UsedUp ? 2 : 1);
    }
    EXPECT_FALSE(ticketrules::ruleNamed("nothing"));
}

TEST(TicketRules, WallClockKeepsTheLocalTime) {
    const QDateTime local = QDateTime::fromString("2026-12-19T14:30:00+05:00", Qt::ISODate);
    // The offset is dropped, not converted: 14:30+05:00 becomes 14:30 marked as UTC, not 09:30.
    EXPECT_EQ(ticketrules::wallClock(local), QDateTime(QDate(2026, 12, 19), QTime(14, 30), Qt::UTC));
}

}  // namespace
