/*
 * Checks the two sentences statuswords makes from the venue figures, one for the store and one for
 * the backlog.
 */
#include "monitor/StatusWords.h"

#include <gtest/gtest.h>

namespace {

// The store's state in the words of the band, /healthz and status.json.
TEST(StatusWords, TheVenueStoreSaysWhetherItIsOnlineSinceWhenAndWhatScansGet) {
    // The seconds are there to be dropped: 21:07:30 reads "21:07".
    const QDateTime since(QDate(2026, 3, 7), QTime(21, 7, 30));
    struct Case {
        // While offline, the fourth figure picks "refusing" over "deciding locally". The last two
        // are entries and conflicts: 1 takes the singular, 0 and 2 the plural.
        VenueFigures::Figures figures;
        const char* store;
        const char* backlog;
    } cases[] = {
        {{0, true, {}, false, 0, 0}, "venue store online", "0 journal entries waiting, 0 conflicts"},
        {{0, false, since, false, 1, 1}, "venue store offline since 21:07: deciding locally",
         "1 journal entry waiting, 1 conflict"},
        {{0, false, since, true, 0, 2}, "venue store offline since 21:07: refusing",
         "0 journal entries waiting, 2 conflicts"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statuswords::venueStore(c.figures), c.store);
        EXPECT_EQ(statuswords::venueBacklog(c.figures), c.backlog);
    }
}

}  // namespace
