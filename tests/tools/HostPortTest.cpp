/*
 * Checks how gatesim::parseHostPort splits the text of --host into a host and an optional port,
 * and that it explains a refusal through its error argument. One table holds accepted texts with
 * their parts, the other refused ones.
 */
#include "HostPort.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Brackets are dropped from the host and are what lets an IPv6 address carry a port: "[::1]:23460"
// gives port 23460, while the bare "fe80::1:2" is all address and has no port.
TEST(HostPort, AddressWithOrWithoutPort) {
    const struct {
        const char* text;
        const char* host;
        std::optional<quint16> port;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", std::nullopt},
        {"127.0.0.1:23461", "127.0.0.1", 23461},
        {"gate-pc.local:80", "gate-pc.local", 80},
        {"[::1]:23460", "::1", 23460},
        {"[::1]", "::1", std::nullopt},
        {"::1", "::1", std::nullopt},
        {"fe80::1:2", "fe80::1:2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        const auto parsed = gatesim::parseHostPort(QString::fromLatin1(c.text), error);
        // ASSERT, because the next lines dereference the result.
        ASSERT_TRUE(parsed) << error.toStdString();
        EXPECT_EQ(parsed->host, QString::fromLatin1(c.host));
        EXPECT_EQ(parsed->port, c.port);
    }
}

// Both ends of the range are tried: 0 and 65536 are refused. The message is the same for every
// text and quotes it unchanged, even when it is empty.
TEST(HostPort, MalformedTextIsRefusedWithTheReason) {
    for (const char* text : {"127.0.0.1:abc", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "", ":23460",
                             "user@host:1", "host:1/path", "http://host:1"}) {
        SCOPED_TRACE(text);
        QString error;
        EXPECT_FALSE(gatesim::parseHostPort(QString::fromLatin1(text), error));
        EXPECT_EQ(error, QStringLiteral("--host takes an address or address:port (port 1 to 65535), not '%1'")
                             .arg(QString::fromLatin1(text)));
    }
}

}  // namespace
