/*
 * Runs a table of texts through parseMonitorAddress and checks that each gives the expected host
 * and port, or no value at all.
 */
#include "monitor/MonitorAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(MonitorAddressTest, ANumericAddressAndAPortReadOthersDoNot) {
    struct Case {
        QByteArray text;
        const char* host;  // nullptr: the text does not read
        quint16 port;
    };
    // The ports step over both ends of the range: 1 and 65535 read, 0 and 65536 do not. An IPv6
    // host needs its brackets, and an IPv4 host must not have them.
    for (const Case& c : {Case{"127.0.0.1:9108", "127.0.0.1", 9108}, Case{"0.0.0.0:1", "0.0.0.0", 1},
                          Case{"[::1]:9108", "::1", 9108}, Case{"192.168.1.20:65535", "192.168.1.20", 65535},
                          Case{"127.0.0.1", nullptr, 0}, Case{"127.0.0.1:", nullptr, 0},
                          Case{":9108", nullptr, 0}, Case{"127.0.0.1:0", nullptr, 0},
                          Case{"127.0.0.1:65536", nullptr, 0}, Case{"localhost:9108", nullptr, 0},
                          Case{"::1:9108", nullptr, 0}, Case{"[127.0.0.1]:9108", nullptr, 0},
                          Case{"127.0.0.1:91o8", nullptr, 0}, Case{"127.0.0.1:9108 ", nullptr, 0}}) {
        const auto parsed = parseMonitorAddress(c.text);
        // A mismatch here ends the test, so the cases after it do not run.
        ASSERT_EQ(parsed.has_value(), c.host != nullptr) << c.text.constData();
        if (parsed) {
            EXPECT_EQ(parsed->host, QHostAddress(QString::fromLatin1(c.host))) << c.text.constData();
            EXPECT_EQ(parsed->port, c.port) << c.text.constData();
        }
    }
}

}  // namespace
