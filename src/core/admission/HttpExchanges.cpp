#include "core/admission/HttpPost.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

namespace http {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr long kConnectTimeoutMs = 5000;
constexpr std::chrono::milliseconds kReadTimeout{5000};
constexpr long kMaxRedirects = 15;
// How long one poll may sleep while no read is being timed; libcurl wakes it
// earlier for its own timers (the connection limit among them).
constexpr int kIdlePollMs = 1000;

void initialiseCurlOnce() {
    // Must run before the first handle and is not safe to race; a function
    // static gives both.
    static const struct Global {
        Global() { curl_global_init(CURL_GLOBAL_DEFAULT); }
        ~Global() { curl_global_cleanup(); }
    } global;
}

// What the callbacks learn of one exchange.
struct Exchange {
    QByteArray body;
    QByteArray statusLine;  // of the latest answer, so of the final one at the end
    // Set while the exchange waits for reply data: the moment the wait fails.
    std::optional<SteadyClock::time_point> readDeadline;

    // Reply data came, or the request is about to go: the next 5000 ms wait starts.
    void restartReadWait() { readDeadline = SteadyClock::now() + kReadTimeout; }
};

// Callbacks run inside libcurl's C frames: nothing may be thrown through them.

size_t onBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto& exchange = *static_cast<Exchange*>(user);
    try {
        exchange.body.append(data, static_cast<qsizetype>(size * count));
    } catch (...) {
        return 0;  // libcurl ends the transfer with a write error
    }
    exchange.restartReadWait();
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) noexcept {
    auto& exchange = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    try {
        const QByteArray line(data, static_cast<qsizetype>(length));
        if (line.startsWith("HTTP/"))
            exchange.statusLine = line.trimmed();
    } catch (...) {
        return 0;
    }
    exchange.restartReadWait();
    return length;
}

// A new socket is about to connect: the connection phase has its own limit.
int onSocket(void* user, curl_socket_t, curlsocktype) noexcept {
    static_cast<Exchange*>(user)->readDeadline.reset();
    return CURL_SOCKOPT_OK;
}

// Connected (TLS included) and about to send the request: the wait for the
// answer starts.
int onConnected(void* user, char*, char*, int, int) noexcept {
    static_cast<Exchange*>(user)->restartReadWait();
    return CURL_PREREQFUNC_OK;
}

// One easy handle driven by a multi handle of its own, so that the wait for
// data can be timed to the millisecond (libcurl's low-speed limit only counts
// whole seconds of average speed). Released in every case.
class Transfer {
public:
    Transfer() : easy_(curl_easy_init()), multi_(curl_multi_init()) {}
    ~Transfer() {
        if (attached_)
            curl_multi_remove_handle(multi_, easy_);
        curl_easy_cleanup(easy_);
        curl_multi_cleanup(multi_);
        curl_slist_free_all(headers_);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    bool created() const { return easy_ != nullptr && multi_ != nullptr; }
    CURL* easy() const { return easy_; }

    CURLcode setHeader(const QByteArray& header) {
        curl_slist* const list = curl_slist_append(headers_, header.constData());
        if (list == nullptr)
            return CURLE_OUT_OF_MEMORY;
        headers_ = list;
        return curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    }

    // Runs the transfer to its end or until `exchange` has waited too long for
    // data. Errors of its own go to `errorText`.
    CURLcode run(const Exchange& exchange, char* errorText) {
        if (const CURLMcode code = curl_multi_add_handle(multi_, easy_); code != CURLM_OK)
            return multiFailure(code, errorText);
        attached_ = true;
        for (;;) {
            int running = 0;
            if (const CURLMcode code = curl_multi_perform(multi_, &running); code != CURLM_OK)
                return multiFailure(code, errorText);
            if (running == 0)
                break;
            int waitMs = kIdlePollMs;
            if (exchange.readDeadline) {
                const SteadyClock::time_point now = SteadyClock::now();
                if (now >= *exchange.readDeadline) {
                    std::snprintf(errorText, CURL_ERROR_SIZE, "Read timed out: no data for %lld ms",
                                  static_cast<long long>(kReadTimeout.count()));
                    return CURLE_OPERATION_TIMEDOUT;
                }
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*exchange.readDeadline - now);
                waitMs = static_cast<int>(std::min<long long>(left.count(), waitMs));
            }
            if (const CURLMcode code = curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr); code != CURLM_OK)
                return multiFailure(code, errorText);
        }
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE)
                return message->data.result;
        }
        return CURLE_GOT_NOTHING;
    }

private:
    static CURLcode multiFailure(CURLMcode code, char* errorText) {
        std::snprintf(errorText, CURL_ERROR_SIZE, "%s", curl_multi_strerror(code));
        return CURLE_FAILED_INIT;
    }

    CURL* easy_;
    CURLM* multi_;
    curl_slist* headers_ = nullptr;
    bool attached_ = false;
};

CURLcode configure(Transfer& transfer, const QByteArray& url, const QByteArray& body,
                   const QByteArray& contentType, Exchange& exchange, char* errorText) {
    CURL* const h = transfer.easy();
    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(h, option, value);
    };
    set(CURLOPT_ERRORBUFFER, errorText);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, url.constData());
    // Only the web: a settings value such as file:///etc/passwd must not be read.
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_DEFAULT_PROTOCOL, "http");
    // The settings file alone says where the service is; proxy variables of
    // the environment do not.
    set(CURLOPT_PROXY, "");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    set(CURLOPT_POSTFIELDS, body.constData());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    // A service that moved (301, 302, 307, 308) still gets the code; 303 asks for a GET.
    set(CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_301 | CURL_REDIR_POST_302));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    set(CURLOPT_WRITEFUNCTION, &onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&exchange));
    set(CURLOPT_HEADERFUNCTION, &onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&exchange));
    set(CURLOPT_SOCKOPTFUNCTION, &onSocket);
    set(CURLOPT_SOCKOPTDATA, static_cast<void*>(&exchange));
    set(CURLOPT_PREREQFUNCTION, &onConnected);
    set(CURLOPT_PREREQDATA, static_cast<void*>(&exchange));
    if (code == CURLE_OK)
        code = transfer.setHeader("Content-Type: " + contentType);
    return code;
}

// libcurl's text, with the system's own word on a failed connection (such as
// "Connection refused") when libcurl's text lacks it.
QByteArray describe(const Transfer& transfer, CURLcode code, const char* errorText) {
    QByteArray description = QByteArray(errorText[0] != '\0' ? errorText : curl_easy_strerror(code)).trimmed();
    long systemError = 0;
    if (curl_easy_getinfo(transfer.easy(), CURLINFO_OS_ERRNO, &systemError) == CURLE_OK && systemError != 0) {
        const QByteArray systemText = std::strerror(static_cast<int>(systemError));
        if (!description.contains(systemText))
            description += " (" + systemText + ")";
    }
    return description;
}

PostOutcome failed(QByteArray error) { return PostOutcome{false, {}, std::move(error)}; }

}  // namespace

PostOutcome post(const QByteArray& url, const QByteArray& body, const QByteArray& contentType) {
    initialiseCurlOnce();
    // Both outlive the transfer, which points libcurl at them.
    Exchange exchange;
    char errorText[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    if (!transfer.created())
        return failed("Cannot create an HTTP client");

    CURLcode code = configure(transfer, url, body, contentType, exchange, errorText);
    if (code == CURLE_OK)
        code = transfer.run(exchange, errorText);
    if (code != CURLE_OK)
        return failed(describe(transfer, code, errorText));

    long status = 0;
    curl_easy_getinfo(transfer.easy(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return failed(exchange.statusLine.isEmpty() ? "HTTP status " + QByteArray::number(status)
                                                    : exchange.statusLine);
    return PostOutcome{true, std::move(exchange.body), {}};
}

}  // namespace http
