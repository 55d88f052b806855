/*
 * Checks gatesim::notAGateway, which looks at the bytes received so far and returns a reason once
 * they can't be the start of a frame, or nullopt while they still can.
 */
#include "PeerCheck.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The size is passed because a QByteArray built from a plain C string would end at the first zero
// byte: "\xEC\x00" would lose its second byte.
QByteArray bytes(const char* text, qsizetype size) { return QByteArray(text, size); }

// A short but fitting start is not yet a verdict: one 0xEC passes, and 0xEC 0x00 fails on its
// second byte. HTTP is quoted up to the end of its status line, other bytes up to 40.
TEST(PeerCheck, OnlyBytesThatCanBeginAFrameComeFromAGateway) {
    const struct {
        const char* name;
        QByteArray received;
        std::optional<QByteArray> why;
    } cases[] = {
        {"nothing yet", "", std::nullopt},
        {"first magic byte", bytes("\xEC", 1), std::nullopt},
        {"frame start", bytes("\xEC\xEC\x40\x01", 4), std::nullopt},
        {"whole frame of zeros after the magic", bytes("\xEC\xEC", 2) + QByteArray(62, '\0'), std::nullopt},
        {"one magic byte, then another", bytes("\xEC\x00", 2), "it sent bytes that are not a frame: \"\\xEC\\x00\""},
        {"HTTP status line",
         "HTTP/1.0 400 Bad Request\r\nContent-Type: text/html\r\n\r\n<html>...</html>",
         "it answered as an HTTP server: \"HTTP/1.0 400 Bad Request\""},
        {"banner", "SSH-2.0-OpenSSH_9.2p1\r\n", "it sent bytes that are not a frame: \"SSH-2.0-OpenSSH_9.2p1\\x0D\\x0A\""},
        {"long text is cut", QByteArray(64, 'x'),
         "it sent bytes that are not a frame: \"" + QByteArray(40, 'x') + "\"..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gatesim::notAGateway(c.received), c.why);
    }
}

}  // namespace
