/*
 * Runs requesthead::screen over a table of raw request bytes and compares the verdict for each,
 * from an empty buffer to heads longer than kMaxBytes. No socket is involved: each case is the
 * bytes as they might stand after a partial or a whole read.
 */
#include "monitor/RequestHead.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

using requesthead::Verdict;

TEST(RequestHeadTest, OnlyAWholeBodilessGetOrHeadWithinItsBoundPasses) {
    // Fills the bound by itself. In the request line it gives UriTooLong, whether or not the head
    // is ended; longHeader after a short request line gives HeadTooLarge.
    const QByteArray longPath(requesthead::kMaxBytes, 'a');
    const QByteArray longHeader = "X-Filler: " + QByteArray(requesthead::kMaxBytes, 'b') + "\r\n";
    struct Case {
        QByteArray sent;
        Verdict verdict;
    };
    // A body outranks the method: a bare POST is Method, one announcing 300000000 bytes is Body.
    // The last case stays inside the bound: 16 bytes of request line and kMaxBytes - 20 more make
    // kMaxBytes - 4, so it is Incomplete.
    for (const Case& c : {
             Case{"", Verdict::Incomplete},
             Case{"GET /metrics HTTP/1.1\r\nHost: x\r\n", Verdict::Incomplete},
             Case{"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", Verdict::Pass},
             Case{"HEAD / HTTP/1.1\r\n\r\n", Verdict::Pass},
             Case{"GET / HTTP/1.0\n\n", Verdict::Pass},
             Case{"GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", Verdict::Pass},
             Case{"POST /metrics HTTP/1.1\r\n\r\n", Verdict::Method},
             Case{"DELETE /healthz HTTP/1.1\r\n\r\n", Verdict::Method},
             Case{"GETX / HTTP/1.1\r\n\r\n", Verdict::Method},
             Case{"GET\r\n\r\n", Verdict::Method},
             Case{"POST /metrics HTTP/1.1\r\nContent-Length: 300000000\r\n\r\n", Verdict::Body},
             Case{"GET / HTTP/1.1\r\ncontent-length : 5\r\n\r\n", Verdict::Body},
             Case{"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", Verdict::Body},
             Case{"GET / HTTP/1.1\r\n\r\nabc", Verdict::Body},
             Case{"GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n", Verdict::Body},
             Case{"GET /" + longPath, Verdict::UriTooLong},
             Case{"GET /" + longPath + " HTTP/1.1\r\n\r\n", Verdict::UriTooLong},
             Case{"GET / HTTP/1.1\r\n" + longHeader, Verdict::HeadTooLarge},
             Case{"GET / HTTP/1.1\r\n" + longHeader + "\r\n", Verdict::HeadTooLarge},
             Case{"GET / HTTP/1.1\r\n" + QByteArray(requesthead::kMaxBytes - 20, 'c'), Verdict::Incomplete},
         })
        EXPECT_EQ(requesthead::screen(c.sent), c.verdict) << c.sent.left(80).constData();
}

}  // namespace
