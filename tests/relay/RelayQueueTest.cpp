/*
 * Checks that reads come out joined in order and that push() returns the number of bytes it
 * dropped.
 */
#include "relay/RelayQueue.h"

#include <gtest/gtest.h>

namespace {

TEST(RelayQueue, KeepsReadsInOrderAndDropsWholeOldestReadsBeyondTheBound) {
    RelayQueue q(10);
    EXPECT_EQ(q.push("abcd"), 0);
    EXPECT_EQ(q.push("efgh"), 0);
    EXPECT_EQ(q.push("ij"), 0);
    EXPECT_EQ(q.bytes(), 10);
    EXPECT_EQ(q.push("k"), 4);  // "abcd" leaves whole
    EXPECT_EQ(q.takeAll(), "efghijk");
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.bytes(), 0);

    EXPECT_EQ(q.push("abc"), 0);
    // The 3 bytes held and the 11 new ones make the 14 dropped.
    EXPECT_EQ(q.push("0123456789X"), 14);  // larger than the bound: nothing is left
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.push("z"), 0);
    q.clear();
    EXPECT_EQ(q.takeAll(), "");
}

}  // namespace
