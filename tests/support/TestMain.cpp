/*
 * Creates the Qt application and calls BuildCrcTable before GoogleTest runs the tests.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "core/frames/Crc32.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BuildCrcTable();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
