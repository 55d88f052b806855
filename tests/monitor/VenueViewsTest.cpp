// The venue page and its JSON made from a board put together by hand: the
// capacity that the ticket types set, or none.
#include "monitor/VenueJson.h"
#include "monitor/VenuePage.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

TEST(VenueViews, TheCapacityAndItsFreePlacesAsTheStoreCountsThem) {
    const struct {
        const char* name;
        VenueBoard::Places places;
        std::vector<QByteArray> figures;  // on the page, in order
        QJsonValue capacity, taken, free;
    } cases[] = {
        {"no limit set", {}, {"Inside<b>7</b>", "Capacity<b>no limit set</b>"}, {}, {}, {}},
        // Inside counts every entry; the places are the typed tickets', the
        // free ones those of the pool and the leases, not capacity less inside.
        {"a capacity",
         {500, 4, 300},
         {"Inside<b>7</b>", "Capacity<b>500</b>", "Places taken<b>4</b>", "Free places<b>300</b>"},
         500, 4, 300},
        {"full", {2, 2, 0}, {"Capacity<b>2</b>", "Places taken<b>2</b>", "Free places<b>0</b>"}, 2, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VenueBoard board;
        board.inside = 7;
        board.places = c.places;
        Health health;
        health.ok = true;
        health.reason = "ok";
        const QByteArray page = venuePage(board, health);
        qsizetype at = 0;
        for (const QByteArray& figure : c.figures) {
            at = page.indexOf(figure, at);
            ASSERT_GE(at, 0) << figure.constData() << " (in this order)\n" << page.constData();
        }
        EXPECT_EQ(page.contains("Places taken"), c.places.capacity > 0);
        const QJsonObject json = QJsonDocument::fromJson(venueJson(board)).object();
        EXPECT_EQ(json["inside"], 7);
        EXPECT_EQ(json["capacity"], c.capacity.isUndefined() ? QJsonValue(QJsonValue::Null) : c.capacity);
        EXPECT_EQ(json["placesTaken"], c.taken.isUndefined() ? QJsonValue(QJsonValue::Null) : c.taken);
        EXPECT_EQ(json["free"], c.free.isUndefined() ? QJsonValue(QJsonValue::Null) : c.free);
    }
}

}  // namespace
