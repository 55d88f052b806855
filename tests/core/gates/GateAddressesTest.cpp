/*
 * Checks how address texts are read: the list of peers that may connect, and the one address to
 * listen on. Both parsers return an empty optional for text they refuse. Blank text is valid in
 * both: it lets the tested peer in for the first and means every IPv4 interface for the second.
 */
#include "core/gates/GateAddresses.h"

#include <gtest/gtest.h>

namespace {

struct AllowedRow {
    const char* text;
    bool parses;
    const char* allowedPeer;  // a peer the list lets in (nullptr: none asked)
    const char* refusedPeer;  // a peer it keeps out
};

const AllowedRow kAllowed[] = {
    {"", true, "203.0.113.9", nullptr},
    {" , ,\t", true, "203.0.113.9", nullptr},
    {"192.168.10.7", true, "192.168.10.7", "192.168.10.8"},
    {"192.168.10.0/24", true, "192.168.10.200", "192.168.11.1"},
    {"192.168.10.9/24", true, "192.168.10.1", "192.168.9.255"},
    {"10.0.0.0/255.0.0.0", true, "10.255.0.1", "11.0.0.1"},
    {"10.1.2.3, 172.16.0.0/12 fd00::/8", true, "172.31.255.255", "172.32.0.0"},
    {"10.1.2.3,fd00::/8", true, "fd12::1", "fe80::1"},
    {"2001:db8::5", true, "2001:db8::5", "2001:db8::6"},
    {"0.0.0.0/0", true, "198.51.100.1", "::1"},
    // An IPv4 gate that reaches an IPv6 socket counts by its IPv4 address.
    {"192.0.2.0/24", true, "::ffff:192.0.2.44", "::ffff:192.0.3.44"},
    // ... and a network written in that IPv6 form counts for IPv4 peers.
    {"::ffff:192.0.2.0/120", true, "192.0.2.44", "192.0.3.44"},
    {"::ffff:192.0.2.7", true, "192.0.2.7", "192.0.2.8"},
    {"::/20", true, "::", "0.0.0.0"},
    {"10.1", false, nullptr, nullptr},
    {"10.1.2", false, nullptr, nullptr},
    {"10.1.2.3.4", false, nullptr, nullptr},
    {"10..1.2", false, nullptr, nullptr},
    {"256.1.1.1", false, nullptr, nullptr},
    {"10.0.0.0/33", false, nullptr, nullptr},
    {"10.0.0.0/", false, nullptr, nullptr},
    {"fd00::/129", false, nullptr, nullptr},
    {"gate.example.net", false, nullptr, nullptr},
    {"fe80::1%eth0/64", false, nullptr, nullptr},
    {"10.0.0.1;10.0.0.2", false, nullptr, nullptr},
    {"10.0.0.1, x", false, nullptr, nullptr},
};

TEST(GateAddresses, AllowedGatesTable) {
    for (const AllowedRow& row : kAllowed) {
        SCOPED_TRACE(row.text);
        const auto allowed = gateaddresses::parseAllowed(row.text);
        // Stops the test on a mismatch, since the checks below dereference the optional; rows that
        // must not parse name no peer and so never get that far.
        ASSERT_EQ(allowed.has_value(), row.parses);
        if (row.allowedPeer) {
            EXPECT_TRUE(gateaddresses::allows(*allowed, QHostAddress(QString::fromLatin1(row.allowedPeer))));
        }
        if (row.refusedPeer) {
            EXPECT_FALSE(gateaddresses::allows(*allowed, QHostAddress(QString::fromLatin1(row.refusedPeer))));
        }
    }
}

TEST(GateAddresses, ListenAddressTable) {
    const struct {
        const char* text;
        // Only a single literal address gives a value: a network, a host name and the short form
        // 10.1 give nullopt.
        std::optional<QHostAddress> address;
    } rows[] = {
        {"", QHostAddress(QHostAddress::AnyIPv4)},
        {"  ", QHostAddress(QHostAddress::AnyIPv4)},
        {"192.168.10.2", QHostAddress(QStringLiteral("192.168.10.2"))},
        {" 127.0.0.1 ", QHostAddress(QHostAddress::LocalHost)},
        {"::", QHostAddress(QHostAddress::AnyIPv6)},
        {"fd00::2", QHostAddress(QStringLiteral("fd00::2"))},
        {"10.1", std::nullopt},
        {"10.0.0.0/8", std::nullopt},
        {"localhost", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(gateaddresses::listenAddress(row.text), row.address);
    }
}

}  // namespace
