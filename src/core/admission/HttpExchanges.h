#pragma once

#include <QByteArray>

// One blocking HTTP/1.0 POST. The connection attempt and every wait for reply
// data are limited to 5000 ms; redirects are followed (at most 15); https URLs
// are verified against the system's trusted roots; only http and https are
// spoken, so a URL from the settings file cannot reach local files or other
// services. Nothing (connection, cookie) survives the call.
namespace http {

struct PostOutcome {
    bool ok = false;
    QByteArray body;   // the final answer's body, when ok
    QByteArray error;  // why the exchange failed, when not ok; an HTTP error gives its status line
};

PostOutcome post(const QByteArray& url, const QByteArray& body, const QByteArray& contentType);

}  // namespace http
