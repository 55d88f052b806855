/*
 * Runs ValidationClient against local HTTP and TLS test servers and checks both ends of an
 * exchange: the bytes the server received, and the answer and debug lines that came out. check()
 * is the common path: it sets the URL, starts the call, waits for the callback and returns an
 * Outcome. For failures, expectFailedExchange() checks the refusal and the pane lines they share
 * and hands back the error description for a closer look. Replies are covered by a table that runs
 * as one test per row; redirects, time and size limits, bad URLs and certificates have tests of
 * their own.
 */
#include "console/StateFaces.h"
#include "support/ValidationTestServer.h"

#include "core/admission/ValidationClient.h"
#include "core/text/Gbk.h"
#include "support/FakeContext.h"
#include "support/Loopback.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr char kErrorPrefix[] = "--SendMassageHttp Error=";

// Comparing as std::string keeps zero bytes in the comparison and makes a mismatch readable in the
// test output.
std::string text(const QByteArray& bytes) { return bytes.toStdString(); }

std::vector<std::string> texts(const std::vector<QByteArray>& lines) {
    return {lines.begin(), lines.end()};
}

// The body of a call from gate Game0001 / 1A2B3C4D at the fake clock's
// 2026-03-07 09:05:03.250, with `qrcode` as written in the JSON text.
QByteArray bodyFor(const QByteArray& qrcode, const QByteArray& xid = "4711") {
    // The id stands without quotation marks. The clock's 3.250 s are rounded down, which gives the
    // fixed time text.
    return R"({"event":"checkvalid","mach_no":"Game0001","mach_sn":"1A2B3C4D","qrcode":")" + qrcode +
           R"(","time":"1772874303","xid":)" + xid + "}";
}

QByteArray json200(const QByteArray& json) {
    return httpAnswer("200 OK", json, "Content-Type: application/json\r\n");
}

class ValidationClientTest : public ::testing::Test {
protected:
    struct Outcome {
        // The starting values are ones that a refusal must overwrite: a callback that never set
        // them would leave the code admitted, with status -1.
        bool admitted = true;
        std::int32_t status = -1;
        QByteArray message = "shown before";
        std::vector<QByteArray> pane;
    };

    Outcome check(const QByteArray& url, const QByteArray& code = "ABC123", std::int32_t xid = 4711) {
        state.PathAPI.set(url);
        // Each call starts with an empty pane, so the lines copied below belong to this call alone
        // and can be compared as a whole.
        state.mmDebugFrom.clear();
        Outcome outcome;
        bool answered = false;
        client.CheckCodeRemote("Game0001", "1A2B3C4D", code, xid, nullptr, [&](const RemoteValidator::Answer& a) {
            answered = true;
            outcome.admitted = a.accepted;
            outcome.status = a.status;
            outcome.message = a.message;
        });
        EXPECT_FALSE(answered);  // never before the call returns
        // The wait is longer than the 15 seconds after which the client cuts off a slow reply, so
        // even the slowest failure arrives as an answer and not as a test time-out.
        EXPECT_TRUE(loopback::waitUntil([&] { return answered; }, 20000));
        outcome.pane.assign(state.mmDebugFrom.lines().begin(), state.mmDebugFrom.lines().end());
        return outcome;
    }

    // A call whose exchange failed: refused with 500 and "API ERROR", and the
    // error line both on its own and as the reply. Returns the description.
    static QByteArray expectFailedExchange(const Outcome& outcome, const QByteArray& url, const QByteArray& body) {
        EXPECT_FALSE(outcome.admitted);
        EXPECT_EQ(outcome.status, 500);
        EXPECT_EQ(text(outcome.message), "API ERROR");
        // The shape is checked before pane[1] is used as the error line. ADD_FAILURE is used
        // because the ASSERT macros cannot return from a function that has a result.
        if (outcome.pane.size() != 5 || !outcome.pane[1].startsWith(kErrorPrefix)) {
            ADD_FAILURE() << "pane: " << ::testing::PrintToString(texts(outcome.pane));
            return {};
        }
        const QByteArray error = outcome.pane[1];
        // A failed exchange has five lines where a successful one has four: the error comes before
        // the URL and stands again in place of the reply.
        EXPECT_EQ(texts(outcome.pane),
                  texts({" ", error, "URl=" + url, "Http Send:" + body, "Http Reply:" + error}));
        // sizeof counts the terminating zero of the prefix, hence the - 1.
        const QByteArray description = error.mid(sizeof kErrorPrefix - 1);
        EXPECT_FALSE(description.isEmpty());
        return description;
    }

    // The order of these members matters: state is built on fake.context and client on state, so
    // each must exist before the next and outlive it.
    FakeContext fake;
    GatewayState state{fake.context};
    ValidationClient client{validatorFaces(state)};
};

// --- What is sent -----------------------------------------------------------

struct CodeCase {
    const char* name;
    QByteArray code;
    QByteArray written;  // as it must appear between the quotation marks
};

// A zero byte, a slash, a quotation mark and a backslash are escaped; all the other bytes here,
// CR, LF and non-ASCII ones among them, go out unchanged. The code is thus not treated as UTF-8
// text on its way into the body.
TEST_F(ValidationClientTest, SendsTheCodeBytesWithOnlyFourEscapes) {
    const CodeCase cases[] = {
        {"ten letters, four zero bytes", QByteArray("ABCDEFGHIJ\0\0\0\0", 14),
         R"(ABCDEFGHIJ\u0000\u0000\u0000\u0000)"},
        {"slash, quotation mark, backslash", R"(a/b"c\d)", R"(a\/b\"c\\d)"},
        {"8-bit and control bytes as they are", "\xB0\xA1\xFF\r\n\t\x01<>'", "\xB0\xA1\xFF\r\n\t\x01<>'"},
        {"14 digits", "12345678901234", "12345678901234"},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case keeps its request list to the one request of that case.
        TestHttpServer server(json200(R"({"status":0,"message":"Welcome"})"));
        const Outcome outcome = check(server.url(), c.code);
        EXPECT_TRUE(outcome.admitted);

        const std::vector<HttpRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const HttpRequest& request = requests.front();
        const QByteArray body = bodyFor(c.written);
        EXPECT_EQ(text(request.requestLine), "POST /checkvalid HTTP/1.0");
        EXPECT_EQ(text(request.header("Content-Type")), "application/x-www-form-urlencoded;charset=UTF-8");
        // The length is that of the escaped body. In the first case the 14 code bytes take 34,
        // since each zero byte is written as six characters.
        EXPECT_EQ(text(request.header("Content-Length")), text(QByteArray::number(body.size())));
        EXPECT_EQ(text(request.body), text(body));
        ASSERT_EQ(outcome.pane.size(), 4u);
        EXPECT_EQ(text(outcome.pane[2]), text("Http Send:" + body));
    }
}

TEST_F(ValidationClientTest, DrawsEachRequestIdBelow100000AndKeepsAGivenOne) {
    // An id of 0 asks the client to draw one, and the drawn number is reduced to below 100000:
    // 100005 becomes 5. The third call brings its own id, so the two values must be enough and
    // both must be used.
    fake.random.values = {11, 100005};
    TestHttpServer server(json200(R"({"status":0})"));
    check(server.url(), "ABC123", 0);
    check(server.url(), "ABC123", 0);
    check(server.url(), "ABC123", -7);

    const std::vector<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Same second, same time text; each id drawn anew.
    EXPECT_EQ(text(requests[0].body), text(bodyFor("ABC123", "11")));
    EXPECT_EQ(text(requests[1].body), text(bodyFor("ABC123", "5")));
    EXPECT_EQ(text(requests[2].body), text(bodyFor("ABC123", "-7")));
    EXPECT_TRUE(fake.random.values.empty());
}

// --- What comes back --------------------------------------------------------

struct ReplyCase {
    const char* name;
    QByteArray answer;   // the server's bytes
    QByteArray shown;    // the "Http Reply:" text (exchange succeeded) or the error description
    // Tells which of the two meanings `shown` has and which checks the test makes. When it is
    // true, the test leaves the three fields below unused, since a failed exchange has one fixed
    // answer.
    bool exchangeFailed;
    bool admitted;
    std::int32_t status;
    QByteArray message;
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

// A reply the client can use. `status` is the value expected after reading, not the one in the
// JSON: -3 in the reply is expected as 3. Only 0 admits.
ReplyCase answered(const char* name, const QByteArray& json, std::int32_t status, const QByteArray& message) {
    return {name, json200(json), json, false, status == 0, status, message};
}

// The exchange itself worked, but no valid status can be taken from the body. The code is refused
// like after a failed exchange, yet the pane shows the body and no error line.
ReplyCase unusable(const char* name, const QByteArray& answer, const QByteArray& shown) {
    return {name, answer, shown, false, false, 500, "API ERROR"};
}

// An HTTP status outside 200 to 299 fails the exchange even if the body says status 0. The
// server's status line, with its own HTTP version, becomes the error description.
ReplyCase httpError(const char* name, const QByteArray& answer, const QByteArray& statusLine) {
    return {name, answer, statusLine, true, false, 500, "API ERROR"};
}

class ValidationReplyTest : public ValidationClientTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ValidationReplyTest, DecidesFromTheReply) {
    const ReplyCase& c = GetParam();
    TestHttpServer server(c.answer);
    const QByteArray body = bodyFor("ABC123");
    const Outcome outcome = check(server.url());
    // One request for each check: an unusable or failed reply does not make the client ask again.
    EXPECT_EQ(server.requests().size(), 1u);

    if (c.exchangeFailed) {
        EXPECT_EQ(text(expectFailedExchange(outcome, server.url(), body)), text(c.shown));
        return;
    }
    EXPECT_EQ(outcome.admitted, c.admitted);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(text(outcome.message), text(c.message));
    EXPECT_EQ(texts(outcome.pane), texts({" ", "URl=" + server.url(), "Http Send:" + body, "Http Reply:" + c.shown}));
}

// The same message before and after conversion. The three-byte UTF-8 characters become two bytes
// each in GBK; the four-byte one has no GBK form and becomes a question mark.
const QByteArray kWelcomeUtf8 = "{\"status\":0,\"message\":\"\xE6\xAC\xA2\xE8\xBF\x8E \xF0\x9F\x98\x80\"}";
const QByteArray kWelcomeGbk = "{\"status\":0,\"message\":\"\xBB\xB6\xD3\xAD ?\"}";

// The status may be a whole number or a text of digits with at most one sign, and its sign is
// dropped. The most negative 32-bit value stays as it is, since its positive counterpart does not
// fit; 2147483648 is one too large and makes the reply unusable. A body that is not valid UTF-8 is
// logged as empty. The case names become test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Replies, ValidationReplyTest,
    ::testing::Values(
        answered("Status0", R"({"status":0,"message":"Welcome"})", 0, "Welcome"),
        answered("Status3", R"({"status":3,"message":"Used today"})", 3, "Used today"),
        answered("StatusMinus3", R"({"status":-3,"message":"Expired"})", 3, "Expired"),
        answered("Status0AsText", R"({"status":"0","message":"OK"})", 0, "OK"),
        answered("SignedStatusText", R"({"message":"x","status":"-12"})", 12, "x"),
        answered("PlusSignedStatusText", R"({"status":"+4"})", 4, ""),
        answered("NoMessage", R"({"status":0,"other":"ignored"})", 0, ""),
        answered("MessageNumber", R"({"status":5,"message":42})", 5, "42"),
        answered("MessageObject", R"({"status":5,"message":{"a":[1,"b"]}})", 5, R"({"a":[1,"b"]})"),
        answered("MessageNull", R"({"status":5,"message":null})", 5, "null"),
        answered("MostNegativeStaysNegative", R"({"status":-2147483648,"message":"m"})",
                 std::numeric_limits<std::int32_t>::min(), "m"),
        answered("LargestStatus", R"({"status":"2147483647"})", 2147483647, ""),
        ReplyCase{"ChineseMessageBecomesGbk", json200(kWelcomeUtf8), kWelcomeGbk, false, true, 0,
                  "\xBB\xB6\xD3\xAD ?"},
        unusable("StatusTooLarge", json200(R"({"status":2147483648})"), R"({"status":2147483648})"),
        unusable("StatusTextTooSmall", json200(R"({"status":"-2147483649"})"), R"({"status":"-2147483649"})"),
        unusable("StatusFraction", json200(R"({"status":1.5})"), R"({"status":1.5})"),
        unusable("StatusTextWithBlank", json200(R"({"status":" 3"})"), R"({"status":" 3"})"),
        unusable("StatusTextTwoSigns", json200(R"({"status":"+-3"})"), R"({"status":"+-3"})"),
        unusable("StatusTextEmpty", json200(R"({"status":""})"), R"({"status":""})"),
        unusable("StatusBoolean", json200(R"({"status":true})"), R"({"status":true})"),
        unusable("NoStatus", json200(R"({"message":"Welcome"})"), R"({"message":"Welcome"})"),
        unusable("NotAnObject", json200(R"([0,"Welcome"])"), R"([0,"Welcome"])"),
        unusable("HtmlPage", httpAnswer("200 OK", "<html><body>It works</body></html>", "Content-Type: text/html\r\n"),
                 "<html><body>It works</body></html>"),
        unusable("EmptyBody", httpAnswer("200 OK", ""), ""),
        unusable("NoContent", httpAnswer("204 No Content", ""), ""),
        unusable("GbkBodyIsNotUtf8", json200("{\"status\":0,\"message\":\"\xBB\xB6\xD3\xAD\"}"), ""),
        unusable("EncodedSurrogateIsNotUtf8", json200("{\"status\":0,\"message\":\"\xED\xA0\x80\"}"), ""),
        ReplyCase{"Status299IsSuccess", httpAnswer("299 Fine", R"({"status":0})"), R"({"status":0})", false, true,
                  0, ""},
        httpError("Answer500", httpAnswer("500 Internal Server Error", R"({"status":0})"),
                  "HTTP/1.0 500 Internal Server Error"),
        httpError("Answer404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 404 Not Found"),
        httpError("Answer300WithoutLocation", httpAnswer("300 Multiple Choices", R"({"status":0})"),
                  "HTTP/1.0 300 Multiple Choices")),
    [](const ::testing::TestParamInfo<ReplyCase>& param) { return std::string(param.param.name); });

// --- Redirects, time-outs, unreachable services, TLS -------------------------

TEST_F(ValidationClientTest, FollowsARedirectWithTheSameRequest) {
    // The server answers by request number: the first gets the redirect, the later ones the real
    // reply.
    TestHttpServer server([](const HttpRequest&, int index) {
        if (index == 0)
            return Reply{{0, httpAnswer("302 Found", "moved", "Location: /moved\r\n")}};
        return Reply{{0, json200(R"({"status":0,"message":"Moved OK"})")}};
    });
    const Outcome outcome = check(server.url());

    EXPECT_TRUE(outcome.admitted);
    EXPECT_EQ(text(outcome.message), "Moved OK");
    const std::vector<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The method stays POST and the body is sent again in full, although many HTTP clients turn a
    // redirected POST into a GET after a 302.
    EXPECT_EQ(text(requests[1].requestLine), "POST /moved HTTP/1.0");
    EXPECT_EQ(text(requests[1].body), text(bodyFor("ABC123")));
    // The pane shows the configured URL and the final reply; the step in between leaves no line.
    EXPECT_EQ(texts(outcome.pane), texts({" ", "URl=" + server.url(), "Http Send:" + bodyFor("ABC123"),
                                          R"(Http Reply:{"status":0,"message":"Moved OK"})"}));
}

TEST_F(ValidationClientTest, GivesUpAfterFifteenRedirectsInARow) {
    TestHttpServer server([](const HttpRequest&, int) {
        return Reply{{0, httpAnswer("307 Temporary Redirect", "", "Location: /again\r\n")}};
    });
    expectFailedExchange(check(server.url()), server.url(), bodyFor("ABC123"));
    // The first request and 15 followed redirects make 16; the redirect in the sixteenth reply is
    // not followed.
    EXPECT_EQ(server.requests().size(), 16u);
}

TEST_F(ValidationClientTest, GivesUpWhenReplyDataStopsFor5000Ms) {
    // The status line comes at once, the rest never within the time-out.
    TestHttpServer server([](const HttpRequest&, int) {
        // The announced 12 bytes are 9 sent at once and 3 sent after 15 seconds. The gap is three
        // times the allowed wait, so the part that arrived must not be taken for a reply.
        return Reply{{0, "HTTP/1.0 200 OK\r\nContent-Length: 12\r\n\r\n{\"status\""}, {15000, ":0}"}};
    });
    const QByteArray description = expectFailedExchange(check(server.url()), server.url(), bodyFor("ABC123"));
    EXPECT_EQ(text(description), "Read timed out: no data for 5000 ms");
}

TEST_F(ValidationClientTest, AServiceThatDripsItsReplyIsCutOffAfter15Seconds) {
    // Each byte comes within the 5000 ms wait; the whole reply would take 40 s.
    TestHttpServer server([](const HttpRequest&, int) {
        // The pauses of 4000 ms never reach the limit for a single wait, so only a limit on the
        // whole exchange can end this one.
        Reply reply{{0, "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n"}};
        for (char c : QByteArray(R"({"status"})"))
            reply.push_back({4000, QByteArray(1, c)});
        return reply;
    });
    const QByteArray description = expectFailedExchange(check(server.url()), server.url(), bodyFor("ABC123"));
    EXPECT_TRUE(description.contains("timed out")) << text(description);
}

// The limit must hold both when Content-Length announces the size and when the body just runs
// until the connection closes, where the client can only count what it reads. Both ways give the
// same description.
TEST_F(ValidationClientTest, AReplyBodyOver64KiBFailsTheExchange) {
    const QByteArray padding(1 << 20, 'x');
    const QByteArray huge = R"({"status":0,"message":")" + padding + R"("})";
    struct BodyCase {
        const char* name;
        QByteArray answer;
    };
    const BodyCase cases[] = {
        {"announced", json200(huge)},
        {"unannounced", "HTTP/1.0 200 OK\r\n\r\n" + huge},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server(c.answer);
        const QByteArray description = expectFailedExchange(check(server.url()), server.url(), bodyFor("ABC123"));
        EXPECT_EQ(text(description), "Reply body larger than 65536 bytes");
    }

    // 64 KiB exactly is still read.
    const QByteArray empty = R"({"status":0,"message":""})";
    QByteArray limit = empty;
    // The empty form has 25 bytes, so 65511 letters go in before the closing quotation mark and
    // brace to reach 65536. The message must then come back with all 65511.
    limit.insert(empty.size() - 2, QByteArray(65536 - empty.size(), 'y'));
    ASSERT_EQ(limit.size(), 65536);
    TestHttpServer server(json200(limit));
    const Outcome outcome = check(server.url());
    EXPECT_TRUE(outcome.admitted);
    EXPECT_EQ(outcome.message.size(), 65536 - empty.size());
}

TEST_F(ValidationClientTest, UnreachableOrUnusableUrlsFailTheExchange) {
    // A file that would admit the code if it were read as the reply.
    const QString admitting = fake.path("reply.json");
    QFile file(admitting);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"status":0,"message":"from a file"})");
    // Closing writes the buffered text to disk; otherwise the file might still be empty when the
    // client is given its URL.
    file.close();

    struct UrlCase {
        QByteArray url;
        QByteArray said;  // part of the description
    };
    // The port was free a moment ago, so nothing is expected to listen there. The file URL must be
    // refused for its scheme, as its content would admit the code. The last two have no usable
    // address and must still end in an ordinary refusal with a callback.
    const UrlCase cases[] = {
        {"http://127.0.0.1:" + QByteArray::number(loopback::freePort()) + "/checkvalid", "Connection refused"},
        {"file://" + admitting.toUtf8(), "file"},
        {"", "URL"},
        {"not a url", "URL"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(text(c.url));
        const QByteArray description = expectFailedExchange(check(c.url), c.url, bodyFor("ABC123"));
        EXPECT_TRUE(description.contains(c.said)) << text(description);
    }
}

TEST_F(ValidationClientTest, HttpsInAnyLetterCaseIsTlsAndRefusesASelfSignedCertificate) {
    // One server serves all the cases, so its handshakes add up; `connection` is the number to
    // wait for before the last one is read.
    TestTlsServer server;
    struct SchemeCase {
        QByteArray scheme;
        bool tls;
    };
    const SchemeCase cases[] = {{"https", true}, {"HTTPS", true}, {"hTTpS", true}, {"http", false}};
    int connection = 0;
    for (const SchemeCase& c : cases) {
        SCOPED_TRACE(text(c.scheme));
        const QByteArray description =
            expectFailedExchange(check(server.url(c.scheme)), server.url(c.scheme), bodyFor("ABC123"));
        ASSERT_TRUE(server.waitHandshakes(++connection));
        const TestTlsServer::Handshake handshake = server.handshakes().back();
        // No case completes a handshake: the https ones end when the client rejects the
        // certificate, the http one because the server is sent plain text.
        EXPECT_FALSE(handshake.established);
        if (c.tls) {
            // The first byte shows what the client really spoke. If upper-case "HTTPS" were taken
            // for plain HTTP, the request would go out unencrypted and a 'P' would arrive here.
            EXPECT_EQ(handshake.firstByte, 0x16);  // a TLS handshake record: the ClientHello
            EXPECT_TRUE(description.contains("certificate")) << text(description);
        } else {
            EXPECT_EQ(handshake.firstByte, 'P');  // "POST" in the clear
        }
    }
}

}  // namespace
