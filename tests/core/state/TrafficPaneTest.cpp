/*
 * Checks the two limits of a traffic pane: how much of a long line it keeps and how many lines it
 * holds. The first test also listens to lineAdded, so that views and the stored lines cannot
 * differ.
 */
#include "core/state/TrafficPane.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(TrafficPane, KeepsALineToTheCapAndSaysHowLongItWas) {
    struct Case {
        qsizetype size;
        QByteArray kept;  // empty: the line whole
    };
    const auto line = [](qsizetype size) {
        QByteArray l(size, 'x');
        // A changing digit every 100 bytes makes a line cut or joined at the wrong place differ
        // from the expected one.
        for (qsizetype i = 0; i < size; i += 100)
            l[i] = static_cast<char>('0' + i / 100 % 10);
        return l;
    };
    const qsizetype cap = TrafficPane::kLineCap;
    // The cap covers the text alone: 4097 bytes keep their first 4096, and the marker with the
    // full size comes on top.
    const Case cases[] = {
        {0, {}},
        {cap - 1, {}},
        {cap, {}},
        {cap + 1, line(cap) + " ...[4097 bytes]"},
        {131074, line(cap) + " ...[131074 bytes]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TrafficPane pane("mmDebugFrom");
        std::vector<QByteArray> shown;
        QObject::connect(&pane, &TrafficPane::lineAdded, [&](const QByteArray& l) { shown.push_back(l); });
        pane.add(line(c.size));
        const QByteArray expected = c.kept.isEmpty() ? line(c.size) : c.kept;
        ASSERT_EQ(pane.lines().size(), 1u);
        EXPECT_EQ(pane.lines().front(), expected);
        EXPECT_EQ(shown, std::vector<QByteArray>{expected});  // a view gets the line as the pane keeps it
    }
}

TEST(TrafficPane, KeepsOnlyTheNewestLines) {
    TrafficPane pane("mmDebugTo", 3);
    // With room for three lines, adding "d" pushes out "a", the oldest.
    for (const char* l : {"a", "b", "c", "d"})
        pane.add(l);
    EXPECT_EQ(std::vector<QByteArray>(pane.lines().begin(), pane.lines().end()),
              (std::vector<QByteArray>{"b", "c", "d"}));
}

}  // namespace
