/*
 * Checks that a validation POST follows a redirect only while it stays at the configured service's
 * scheme, host and port. The parameterised test runs two loopback servers: one answers with the
 * redirect under test, the other must never be contacted. Two plain tests then feed addresses
 * straight to the curlsafety functions for comparing origins and resolving redirect targets, with
 * no server involved.
 */
#include "core/admission/HttpExchanges.h"
#include "core/text/CurlSafety.h"
#include "support/Loopback.h"
#include "support/ValidationTestServer.h"

#include <gtest/gtest.h>

namespace {

// Turns the callback-style exchange into a plain call: it waits until the callback has copied the
// outcome out, for at most 20 seconds. On a timeout the expectation fails without throwing, and
// the caller gets a default-constructed outcome.
http::PostOutcome post(const QByteArray& url) {
    http::Exchanges exchanges;
    http::PostOutcome outcome;
    bool answered = false;
    exchanges.post(url, R"({"qrcode":"ABC123"})", "application/json", nullptr, [&](const http::PostOutcome& o) {
        outcome = o;
        answered = true;
    });
    EXPECT_TRUE(loopback::waitUntil([&] { return answered; }, 20000));
    return outcome;
}

// The configured service answers with a redirect to `location`; the server
// `elsewhere` would answer anything sent to it.
struct RedirectCase {
    const char* label;
    // A function rather than a fixed string, because the servers' ports are known only once both
    // are running.
    std::function<QByteArray(const TestHttpServer& service, const TestHttpServer& elsewhere)> location;
    bool followed;
};

class ValidationRedirects : public ::testing::TestWithParam<RedirectCase> {};

// The service answers /checkvalid with the redirect and any other path with the "moved" body, so
// that body in the outcome proves that the second request was made.
TEST_P(ValidationRedirects, StayAtTheServicesSchemeHostAndPort) {
    TestHttpServer elsewhere(httpAnswer("200 OK", R"({"status":0,"message":"elsewhere"})"));
    // Declared before the service because its handler captures it by reference. It is filled in
    // once the service has an address, and read only when the request arrives.
    QByteArray location;
    TestHttpServer service([&](const HttpRequest& request, int) {
        // A 307 obliges the client to repeat the same method and body, which is why the JSON is
        // expected again in the second request.
        if (request.requestLine.startsWith("POST /checkvalid "))
            return Reply{{0, httpAnswer("307 Temporary Redirect", "", "Location: " + location + "\r\n")}};
        return Reply{{0, httpAnswer("200 OK", R"({"status":0,"message":"moved"})")}};
    });
    location = GetParam().location(service, elsewhere);

    const http::PostOutcome outcome = post(service.url());
    if (GetParam().followed) {
        EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
        EXPECT_EQ(outcome.body, R"({"status":0,"message":"moved"})");
        // Stops the test here on a wrong count, since the next line indexes the second request.
        ASSERT_EQ(service.requests().size(), 2u);
        EXPECT_EQ(service.requests()[1].body, R"({"qrcode":"ABC123"})");
    } else {
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(outcome.error.startsWith("Redirect to ")) << outcome.error.toStdString();
        EXPECT_TRUE(outcome.error.contains("refused: only the scheme, host and port of " + service.url() + " are followed"))
            << outcome.error.toStdString();
        // The one request is the original POST: the refusal comes before anything is sent to the
        // new address.
        EXPECT_EQ(service.requests().size(), 1u);
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

QByteArray portOf(const TestHttpServer& server) { return server.url().split(':').at(2).split('/').at(0); }

// The refused cases mostly change one part of the origin at a time. "localhost" is refused
// although it reaches the same machine, because hosts are compared as written, not by what they
// resolve to. The closing lambda names each test after its label, so labels must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidationRedirects,
    ::testing::Values(
        RedirectCase{"RelativePath", [](const TestHttpServer&, const TestHttpServer&) { return QByteArray("/moved"); }, true},
        RedirectCase{"SameOriginAbsolute",
                     [](const TestHttpServer& s, const TestHttpServer&) { return s.url("/moved"); }, true},
        RedirectCase{"SameOriginUpperCaseHost",
                     [](const TestHttpServer& s, const TestHttpServer&) { return "HTTP://127.0.0.1:" + portOf(s) + "/moved"; },
                     true},
        RedirectCase{"AnotherPort", [](const TestHttpServer&, const TestHttpServer& e) { return e.url(); }, false},
        RedirectCase{"AnotherHostSamePort",
                     [](const TestHttpServer& s, const TestHttpServer&) { return "http://localhost:" + portOf(s) + "/moved"; },
                     false},
        RedirectCase{"SchemeRelativeElsewhere",
                     [](const TestHttpServer&, const TestHttpServer& e) { return "//127.0.0.1:" + portOf(e) + "/x"; }, false},
        RedirectCase{"ToHttps",
                     [](const TestHttpServer& s, const TestHttpServer&) { return "https://127.0.0.1:" + portOf(s) + "/moved"; },
                     false},
        RedirectCase{"ToAFile", [](const TestHttpServer&, const TestHttpServer&) { return QByteArray("file:///etc/passwd"); },
                     false}),
    [](const auto& test) { return std::string(test.param.label); });

struct OriginCase {
    QByteArray origin;
    QByteArray target;
    bool same;
};

// A missing port counts as the scheme's default, so https without a port equals :443, and an
// address without a scheme is taken as http. Equal ports do not make up for different schemes. The
// host is what follows "user@", and a longer name that merely begins with the right host differs.
// Text that is no address matches nothing.
TEST(SameOrigin, ComparesSchemeHostAndPortWithDefaultsFilledIn) {
    const OriginCase cases[] = {
        {"https://api.example.org/checkvalid", "https://API.example.org:443/other?x=1", true},
        {"http://api.example.org/checkvalid", "http://api.example.org:80/", true},
        {"127.0.0.1:8080/checkvalid", "http://127.0.0.1:8080/moved", true},
        {"https://api.example.org/checkvalid", "http://api.example.org/checkvalid", false},
        {"https://api.example.org/checkvalid", "http://api.example.org:443/checkvalid", false},
        {"http://api.example.org/checkvalid", "https://api.example.org/checkvalid", false},
        {"http://api.example.org/checkvalid", "http://api.example.org:8080/checkvalid", false},
        {"http://api.example.org/checkvalid", "http://api.example.org.evil.test/checkvalid", false},
        {"http://api.example.org/checkvalid", "http://user@evil.test/api.example.org", false},
        {"http://api.example.org/checkvalid", "not a url", false},
    };
    for (const OriginCase& c : cases)
        EXPECT_EQ(curlsafety::sameOrigin(c.origin, c.target), c.same) << c.origin.constData() << " -> " << c.target.constData();
}

// A bare name replaces the last path segment, a leading slash replaces the whole path, and a
// leading "//" keeps only the scheme. Resolving does not judge the result: another host comes back
// as it is, and sameOrigin is what tells it apart.
TEST(RedirectTarget, ResolvesAgainstTheCurrentAddress) {
    EXPECT_EQ(curlsafety::redirectTarget("https://a.test:8443/x/checkvalid", "moved"), "https://a.test:8443/x/moved");
    EXPECT_EQ(curlsafety::redirectTarget("https://a.test:8443/x/checkvalid", "/moved"), "https://a.test:8443/moved");
    EXPECT_EQ(curlsafety::redirectTarget("https://a.test/x", "//b.test/y"), "https://b.test/y");
    EXPECT_EQ(curlsafety::redirectTarget("https://a.test/x", "http://b.test/y"), "http://b.test/y");
}

}  // namespace
