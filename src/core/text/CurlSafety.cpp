/*
 * Limits libcurl transfers to http and https and works out whether a redirect header leads away
 * from the configured server. Addresses are taken apart by libcurl's own URL parser instead of by
 * string comparison. The redirect check resolves the header's value against the address that
 * answered, then compares scheme, host and port with the configured address; it hands back an
 * address only when they differ or cannot be compared.
 */
#include "core/text/CurlSafety.h"

#include <QList>

#include <memory>
#include <optional>

namespace curlsafety {
namespace {

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// A null handle stands for both a failed allocation and an address that libcurl rejects, so
// callers need a single check.
Url parsed(const QByteArray& url) {
    Url handle(curl_url(), &curl_url_cleanup);
    // Without a scheme the transfers speak http (CURLOPT_DEFAULT_PROTOCOL).
    const QByteArray absolute = url.contains("://") ? url : "http://" + url;
    if (handle && curl_url_set(handle.get(), CURLUPART_URL, absolute.constData(), 0) != CURLUE_OK)
        handle.reset();
    return handle;
}

std::optional<QByteArray> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK)
        return std::nullopt;
    // Copied first, because libcurl allocated the text and curl_free() has to release it.
    QByteArray value(text);
    curl_free(text);
    return value;
}

struct Origin {
    std::optional<QByteArray> scheme, host, port;
};

// An http address on "Host" without a port and one on "host:80" both yield http, host and 80.
std::optional<Origin> originOf(const QByteArray& url) {
    const Url handle = parsed(url);
    if (!handle)
        return std::nullopt;
    Origin origin{part(handle.get(), CURLUPART_SCHEME), part(handle.get(), CURLUPART_HOST),
                  part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    if (!origin.scheme || !origin.host || !origin.port)
        return std::nullopt;
    *origin.scheme = origin.scheme->toLower();
    *origin.host = origin.host->toLower();
    return origin;
}

bool isRedirect(const QByteArray& statusLine) {
    // "HTTP/1.1 302 Found" gives 302 as its second word; a line without a number there is no
    // redirect.
    const QList<QByteArray> words = statusLine.split(' ');
    bool number = false;
    const int status = words.size() > 1 ? words[1].toInt(&number) : 0;
    return number && status >= 300 && status <= 399;
}

}  // namespace

CURLcode setWebOnly(CURL* easy, const QByteArray& url) {
    const std::optional<Origin> origin = originOf(url);
    const bool secure = origin && origin->scheme == "https";
    CURLcode code = CURLE_OK;
    // Keeps the first error and skips the options after it, so the caller sees what failed first.
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    set(CURLOPT_DEFAULT_PROTOCOL, "http");
    set(CURLOPT_PROXY, "");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    return code;
}

QByteArray redirectTarget(const QByteArray& currentUrl, const QByteArray& location) {
    const Url handle = parsed(currentUrl);
    // Setting a relative address on a parsed one resolves it against it.
    if (!handle || location.isEmpty() ||
        curl_url_set(handle.get(), CURLUPART_URL, location.constData(), CURLU_URLENCODE) != CURLUE_OK)
        return {};
    return part(handle.get(), CURLUPART_URL).value_or(QByteArray());
}

bool sameOrigin(const QByteArray& origin, const QByteArray& target) {
    const std::optional<Origin> from = originOf(origin);
    const std::optional<Origin> to = originOf(target);
    return from && to && from->scheme == to->scheme && from->host == to->host && from->port == to->port;
}

QByteArray offOriginRedirect(CURL* easy, const QByteArray& origin, const QByteArray& statusLine,
                             const QByteArray& headerLine) {
    constexpr char kLocation[] = "location:";
    if (!isRedirect(statusLine) || !headerLine.toLower().startsWith(kLocation))
        return {};
    char* current = nullptr;
    // Without the answering address a relative location cannot be resolved, so the raw value is
    // reported as leaving the origin.
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || current == nullptr)
        return headerLine.mid(sizeof kLocation - 1).trimmed();
    const QByteArray location = headerLine.mid(sizeof kLocation - 1).trimmed();
    const QByteArray target = redirectTarget(current, location);
    if (!target.isEmpty() && sameOrigin(origin, target))
        return {};
    return target.isEmpty() ? location : target;
}

}  // namespace curlsafety
