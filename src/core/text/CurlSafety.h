#pragma once

#include <QByteArray>

#include <curl/curl.h>

// The libcurl options that every web transfer of the gateway shares (the
// validation service's POSTs and the update's downloads), and the check that
// keeps a redirect at the configured service.
namespace curlsafety {

// Only http and https are spoken, so a URL from the settings file or an update
// description cannot reach local files or other services; a redirect may keep
// the scheme or go from http to https, never from https to http. Proxy
// variables of the environment are not used (the settings alone say where a
// server is), TLS peers and host names are verified, and libcurl raises no
// signals (the transfers run beside the event loop). `url` is the first
// request's address; without a scheme it is http.
CURLcode setWebOnly(CURL* easy, const QByteArray& url);

// The absolute address that `location` (a Location header's value, absolute or
// relative to `currentUrl`) names, or empty when it names none.
QByteArray redirectTarget(const QByteArray& currentUrl, const QByteArray& location);

// True when `target` has the same scheme, host and port as `origin` (default
// ports filled in, host names compared without regard to letter case).
bool sameOrigin(const QByteArray& origin, const QByteArray& target);

// For a header line of an answer whose status line is `statusLine`: the
// address a redirect would go to when it leaves the scheme, host and port of
// `origin`; empty when the line is no such redirect. `easy` tells the address
// the answer came from.
QByteArray offOriginRedirect(CURL* easy, const QByteArray& origin, const QByteArray& statusLine,
                             const QByteArray& headerLine);

}  // namespace curlsafety
