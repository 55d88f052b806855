#include "core/admission/HttpExchanges.h"

#include "core/text/CurlSafety.h"

#include <curl/curl.h>

#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace http {
namespace {

constexpr long kConnectTimeoutMs = 5000;
constexpr int kReadTimeoutMs = 5000;
constexpr long kWholeExchangeMs = 15000;
constexpr qsizetype kMaxBody = 64 * 1024;
constexpr long kMaxRedirects = 15;

void initialiseCurlOnce() {
    // Must run before the first handle and is not safe to race; a function
    // static gives both.
    static const struct Global {
        Global() { curl_global_init(CURL_GLOBAL_DEFAULT); }
        ~Global() { curl_global_cleanup(); }
    } global;
}

PostOutcome failed(QByteArray error) { return PostOutcome{false, {}, std::move(error)}; }

}  // namespace

// One POST in flight: the easy handle and everything libcurl points at.
struct Exchanges::Exchange {
    std::uint64_t serial = 0;  // tells an exchange from a later one at the same address
    QByteArray url;            // the configured address; redirects stay at its scheme, host and port
    QByteArray refusedRedirect;  // where a refused redirect would have gone
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    QByteArray body;
    QByteArray statusLine;  // of the latest answer, so of the final one at the end
    bool bodyTooLarge = false;
    // Runs while the exchange waits for reply data; each piece restarts it.
    QTimer readWait;
    bool hasContext = false;
    QPointer<QObject> context;
    QMetaObject::Connection contextGone;
    Done done;

    ~Exchange() {
        QObject::disconnect(contextGone);
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

struct Exchanges::Watch {
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;

    // libcurl may end a socket from inside a notifier's own signal, so the
    // notifiers are switched off now and deleted once the signal is over.
    ~Watch() {
        for (auto* n : {read.release(), write.release()}) {
            if (n) {
                n->setEnabled(false);
                n->deleteLater();
            }
        }
    }
};

namespace {

using Exchange = Exchanges::Exchange;

// Callbacks run inside libcurl's C frames: nothing may be thrown through them,
// and none may call back into libcurl.

size_t onBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto& exchange = *static_cast<Exchange*>(user);
    const auto length = static_cast<qsizetype>(size * count);
    if (exchange.body.size() + length > kMaxBody) {
        exchange.bodyTooLarge = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    try {
        exchange.body.append(data, length);
    } catch (...) {
        return 0;
    }
    exchange.readWait.start();
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) noexcept {
    auto& exchange = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    try {
        const QByteArray line(data, static_cast<qsizetype>(length));
        if (line.startsWith("HTTP/"))
            exchange.statusLine = line.trimmed();
        // The code and the request go only to the configured service: a
        // redirect elsewhere ends the exchange before it is followed.
        exchange.refusedRedirect = curlsafety::offOriginRedirect(exchange.easy, exchange.url, exchange.statusLine, line);
        if (!exchange.refusedRedirect.isEmpty())
            return 0;
    } catch (...) {
        return 0;
    }
    exchange.readWait.start();
    return length;
}

// A new socket is about to connect: the connection phase has its own limit.
int onNewSocket(void* user, curl_socket_t, curlsocktype) noexcept {
    static_cast<Exchange*>(user)->readWait.stop();
    return CURL_SOCKOPT_OK;
}

// Connected (TLS included) and about to send the request: the wait for the
// answer starts.
int onConnected(void* user, char*, char*, int, int) noexcept {
    static_cast<Exchange*>(user)->readWait.start();
    return CURL_PREREQFUNC_OK;
}

CURLcode configure(Exchange& exchange, const QByteArray& url, const QByteArray& body,
                   const QByteArray& contentType) {
    CURL* const h = exchange.easy;
    exchange.url = url;
    CURLcode code = curlsafety::setWebOnly(h, url);
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(h, option, value);
    };
    set(CURLOPT_PRIVATE, static_cast<void*>(&exchange));
    set(CURLOPT_ERRORBUFFER, exchange.errorText);
    set(CURLOPT_URL, url.constData());
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_COPYPOSTFIELDS, body.constData());
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    // A service that moved (301, 302, 307, 308) still gets the code; 303 asks for a GET.
    set(CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_301 | CURL_REDIR_POST_302));
    set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // Each piece of data restarts the read wait, so a service that drips its
    // reply needs a limit on the whole exchange, and one that sends without end
    // a limit on the body.
    set(CURLOPT_TIMEOUT_MS, kWholeExchangeMs);
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
    // Nothing survives the exchange: no connection is kept for the next one.
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_WRITEFUNCTION, &onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&exchange));
    set(CURLOPT_HEADERFUNCTION, &onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&exchange));
    set(CURLOPT_SOCKOPTFUNCTION, &onNewSocket);
    set(CURLOPT_SOCKOPTDATA, static_cast<void*>(&exchange));
    set(CURLOPT_PREREQFUNCTION, &onConnected);
    set(CURLOPT_PREREQDATA, static_cast<void*>(&exchange));
    if (code != CURLE_OK)
        return code;
    curl_slist* const list = curl_slist_append(nullptr, ("Content-Type: " + contentType).constData());
    if (list == nullptr)
        return CURLE_OUT_OF_MEMORY;
    exchange.headers = list;
    return curl_easy_setopt(h, CURLOPT_HTTPHEADER, exchange.headers);
}

// libcurl's text, with the system's own word on a failed connection (such as
// "Connection refused") when libcurl's text lacks it.
QByteArray describe(const Exchange& exchange, CURLcode code) {
    if (!exchange.refusedRedirect.isEmpty())
        return "Redirect to " + exchange.refusedRedirect + " refused: only the scheme, host and port of " +
               exchange.url + " are followed";
    if (exchange.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return "Reply body larger than " + QByteArray::number(kMaxBody) + " bytes";
    const char* const errorText = exchange.errorText;
    QByteArray description = QByteArray(errorText[0] != '\0' ? errorText : curl_easy_strerror(code)).trimmed();
    long systemError = 0;
    if (curl_easy_getinfo(exchange.easy, CURLINFO_OS_ERRNO, &systemError) == CURLE_OK && systemError != 0) {
        const QByteArray systemText = std::strerror(static_cast<int>(systemError));
        if (!description.contains(systemText))
            description += " (" + systemText + ")";
    }
    return description;
}

PostOutcome outcomeOf(const Exchange& exchange, CURLcode code) {
    if (code != CURLE_OK)
        return failed(describe(exchange, code));
    long status = 0;
    curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return failed(exchange.statusLine.isEmpty() ? "HTTP status " + QByteArray::number(status)
                                                    : exchange.statusLine);
    return PostOutcome{true, exchange.body, {}};
}

}  // namespace

Exchanges::Exchanges(QObject* parent) : QObject(parent) {
    initialiseCurlOnce();
    multi_ = curl_multi_init();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    if (multi_ != nullptr) {
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Exchanges::onSocket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, static_cast<void*>(this));
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Exchanges::onTimer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, static_cast<void*>(this));
    }
}

Exchanges::~Exchanges() {
    cancelAll();
    curl_multi_cleanup(multi_);
    // Outside any signal now: the notifiers can go at once.
    for (auto& [socket, w] : watches_) {
        w->read.reset();
        w->write.reset();
    }
}

void Exchanges::post(const QByteArray& url, const QByteArray& body, const QByteArray& contentType,
                     QObject* context, Done done) {
    auto exchange = std::make_unique<Exchange>();
    Exchange* const x = exchange.get();
    x->serial = ++serials_;
    x->done = std::move(done);
    x->hasContext = context != nullptr;
    x->context = context;
    x->readWait.setSingleShot(true);
    x->readWait.setInterval(kReadTimeoutMs);
    x->easy = curl_easy_init();

    CURLcode code = x->easy != nullptr && multi_ != nullptr ? configure(*x, url, body, contentType)
                                                            : CURLE_FAILED_INIT;
    if (code == CURLE_OK && curl_multi_add_handle(multi_, x->easy) != CURLM_OK)
        code = CURLE_FAILED_INIT;
    if (code != CURLE_OK) {
        // Answered from the loop like every other ending.
        const PostOutcome outcome = failed(x->easy == nullptr || multi_ == nullptr ? QByteArray("Cannot create an HTTP client")
                                                                                   : describe(*x, code));
        QMetaObject::invokeMethod(
            context ? context : this,
            [done = std::move(x->done), outcome] { done(outcome); }, Qt::QueuedConnection);
        return;
    }
    connect(&x->readWait, &QTimer::timeout, this, [this, x] {
        finish(x, failed("Read timed out: no data for " + QByteArray::number(kReadTimeoutMs) + " ms"));
    });
    if (context)
        x->contextGone = connect(context, &QObject::destroyed, this, [this, x] { drop(x); });
    exchanges_.emplace(x->easy, std::move(exchange));
}

void Exchanges::cancelAll() {
    while (!exchanges_.empty())
        drop(exchanges_.begin()->second.get());
}

int Exchanges::onSocket(void*, int socket, int what, void* self, void*) noexcept {
    static_cast<Exchanges*>(self)->watch(socket, what);
    return 0;
}

int Exchanges::onTimer(void*, long timeoutMs, void* self) noexcept {
    QTimer& timer = static_cast<Exchanges*>(self)->timer_;
    if (timeoutMs < 0)
        timer.stop();
    else
        timer.start(static_cast<int>(std::min<long>(timeoutMs, kWholeExchangeMs)));
    return 0;
}

void Exchanges::watch(int socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        watches_.erase(socket);
        return;
    }
    std::unique_ptr<Watch>& w = watches_[socket];
    if (!w)
        w = std::make_unique<Watch>();
    const auto follow = [&](std::unique_ptr<QSocketNotifier>& notifier, QSocketNotifier::Type type, bool wanted,
                            int event) {
        if (!notifier) {
            notifier = std::make_unique<QSocketNotifier>(socket, type);
            connect(notifier.get(), &QSocketNotifier::activated, this, [this, socket, event] { act(socket, event); });
        }
        notifier->setEnabled(wanted);
    };
    follow(w->read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT, CURL_CSELECT_IN);
    follow(w->write, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT, CURL_CSELECT_OUT);
}

void Exchanges::act(int socket, int events) {
    int stillRunning = 0;
    curl_multi_socket_action(multi_, socket, events, &stillRunning);
    collectEnded();
}

void Exchanges::collectEnded() {
    // Answers may start new exchanges or drop others, so the ended ones are
    // gathered first and looked up again before each answer.
    struct Ended {
        CURL* easy;
        std::uint64_t serial;
        CURLcode code;
    };
    std::vector<Ended> ended;
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const auto found = exchanges_.find(message->easy_handle);
        if (found != exchanges_.end())
            ended.push_back({message->easy_handle, found->second->serial, message->data.result});
    }
    for (const Ended& e : ended) {
        const auto found = exchanges_.find(e.easy);
        if (found != exchanges_.end() && found->second->serial == e.serial)
            finish(found->second.get(), outcomeOf(*found->second, e.code));
    }
}

void Exchanges::finish(Exchange* exchange, const PostOutcome& outcome) {
    Done done = std::move(exchange->done);
    const bool contextGone = exchange->hasContext && !exchange->context;
    drop(exchange);
    if (!contextGone)
        done(outcome);
}

void Exchanges::drop(Exchange* exchange) {
    const auto found = exchanges_.find(exchange->easy);
    if (found == exchanges_.end())
        return;
    // Removing an unfinished transfer closes its connection.
    curl_multi_remove_handle(multi_, exchange->easy);
    exchanges_.erase(found);
}

}  // namespace http
