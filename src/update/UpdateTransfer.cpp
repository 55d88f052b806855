/*
 * Runs blocking libcurl GETs whose body flows chunk by chunk through a Sink: fetch gathers it in
 * memory, download writes it to a new file and hashes it on the way. Both go through get, which
 * sets up one handle per transfer and turns the outcome into an error text, empty for success.
 * libcurl calls onBody and onProgress on the thread that called get, so a Sink needs no lock; only
 * the cancel flag is meant to be set from elsewhere. A downloaded file is kept only when transfer,
 * write, size and digest all agree.
 */
#include "update/UpdateTransfer.h"

#include "core/text/CurlSafety.h"
#include "core/text/IntegerText.h"

#include <QFile>

#include <curl/curl.h>
#include <sodium.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace update {
namespace {

constexpr long kConnectTimeoutMs = 5000;
// A transfer slower than this many bytes per second for this long has stalled.
constexpr long kStallBytesPerSecond = 1;
constexpr long kStallSeconds = 30;
constexpr long kMaxRedirects = 5;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr std::chrono::milliseconds kFileBaseDeadline{60000};
constexpr std::chrono::milliseconds kFileDeadlinePerStep{1000};
constexpr qint64 kFileDeadlineStepBytes = 256 * 1024;

// A sink for the body of one transfer.
struct Sink {
    const std::atomic<bool>* cancel = nullptr;
    // A body of exactly this many bytes still passes.
    qint64 limit = 0;
    qint64 received = 0;
    // Lets get tell this refusal from other write failures, which libcurl reports with the same
    // code.
    bool overLimit = false;
    std::function<bool(const char*, size_t)> consume;  // false: the data could not be kept
};

// A return value other than `length` makes libcurl fail the transfer. The limit is tested before
// the chunk is consumed: with a limit of 1000 and 900 received, a chunk of 100 passes, while one
// of 101 is refused whole.
size_t onBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto& sink = *static_cast<Sink*>(user);
    const size_t length = size * count;
    if (sink.received + static_cast<qint64>(length) > sink.limit) {
        sink.overLimit = true;
        return 0;  // libcurl ends the transfer at once
    }
    // No exception, such as a failed allocation in `consume`, may unwind through libcurl's C code.
    try {
        if (!sink.consume(data, length))
            return 0;
    } catch (...) {
        return 0;
    }
    // Raised only after `consume` has run, so inside `consume` the count still excludes the
    // current chunk.
    sink.received += static_cast<qint64>(length);
    return length;
}

// libcurl also calls this while no data arrives, so a cancel is noticed during a stall too.
// Non-zero ends the transfer with CURLE_ABORTED_BY_CALLBACK.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    return static_cast<Sink*>(user)->cancel->load() ? 1 : 0;
}

// libcurl's own text of a failure.
QByteArray describe(CURLcode code, const char* errorText) {
    return QByteArray(errorText[0] != '\0' ? errorText : curl_easy_strerror(code)).trimmed();
}

// Runs one GET of `url` into `sink`, cut off after `deadline`; an empty
// result means success.
QByteArray get(const QByteArray& url, std::chrono::milliseconds deadline, Sink& sink) {
    CURL* const handle = curl_easy_init();
    if (handle == nullptr)
        return "cannot create an HTTP client";
    char errorText[CURL_ERROR_SIZE] = {};
    // Redirects may leave the server (mirrors), never https for http: what
    // arrives is checked against the signed description anyway.
    CURLcode code = curlsafety::setWebOnly(handle, url);
    // The first failing option sticks in `code`: later options and the transfer itself are then
    // skipped. The value goes through a variadic call without conversion, so numeric options must
    // be passed as long.
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(handle, option, value);
    };
    set(CURLOPT_ERRORBUFFER, errorText);
    set(CURLOPT_URL, url.constData());
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    set(CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    set(CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));
    set(CURLOPT_WRITEFUNCTION, &onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&sink));
    if (code == CURLE_OK)
        code = curl_easy_perform(handle);
    curl_easy_cleanup(handle);
    // Tested before `code`, which for a refused chunk holds only libcurl's general write error.
    if (sink.overLimit)
        return "larger than the listed " + counted(sink.limit, "byte", "bytes");
    if (code == CURLE_ABORTED_BY_CALLBACK)
        return "cancelled";
    return code == CURLE_OK ? QByteArray() : describe(code, errorText);
}

QByteArray hex(const unsigned char* bytes, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)).toHex();
}

// A file descriptor closed when it goes out of scope.
class OutputFile {
public:
    // O_EXCL makes this fail when the name exists, so the caller removes an older file first. On
    // failure the descriptor is negative and errno tells why.
    explicit OutputFile(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)) {}
    ~OutputFile() { close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool opened() const { return fd_ >= 0; }
    bool write(const char* data, size_t size) {
        // One write may take only part of the data, so the loop goes on from where it stopped; an
        // interrupted write is repeated.
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    // May be called twice: the descriptor is forgotten even when closing fails, so the destructor
    // cannot close a number that has since been reused.
    bool close() {
        const bool closed = fd_ < 0 || ::close(fd_) == 0;
        fd_ = -1;
        return closed;
    }

private:
    int fd_;
};

}  // namespace

std::chrono::milliseconds fileDeadline(qint64 listedSize) {
    // Rounds up to whole steps: 0 bytes give 60 s, 1 byte and 262144 bytes give 61 s, 262145 bytes
    // give 62 s. A negative size counts as 0.
    const qint64 steps = (std::max<qint64>(listedSize, 0) + kFileDeadlineStepBytes - 1) / kFileDeadlineStepBytes;
    return kFileBaseDeadline + steps * kFileDeadlinePerStep;
}

void initialiseTransfers() {
    // Must run before the first handle and is not safe to race; a function
    // static gives both.
    static const struct Global {
        Global() {
            curl_global_init(CURL_GLOBAL_DEFAULT);
            // Fails only without a randomness source, which hashing and
            // signature checks do not need.
            if (sodium_init() < 0)
                return;
        }
        ~Global() { curl_global_cleanup(); }
    } global;
}

Fetched fetch(const QByteArray& url, qint64 maxBytes, std::chrono::milliseconds deadline,
              const std::atomic<bool>& cancel) {
    Fetched result;
    Sink sink;
    sink.cancel = &cancel;
    sink.limit = maxBytes;
    sink.consume = [&result](const char* data, size_t size) {
        result.body.append(data, static_cast<qsizetype>(size));
        return true;
    };
    result.error = get(url, deadline, sink);
    result.ok = result.error.isEmpty();
    // A partial body is never handed out.
    if (!result.ok)
        result.body.clear();
    return result;
}

Streamed download(const FileJob& job, const std::atomic<bool>& cancel, const std::function<void(qint64)>& progress) {
    const std::filesystem::path path(QFile::encodeName(job.tempPath).toStdString());
    // The result can be ignored: if the old file is still there, creating the new one fails and is
    // reported.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    // Created anew (never through a link left at that name), not executable.
    OutputFile file(job.tempPath);
    if (!file.opened())
        return Streamed{false, "cannot create " + QFile::encodeName(job.tempPath) + ": " + std::strerror(errno)};

    crypto_hash_sha256_state digest;
    crypto_hash_sha256_init(&digest);
    auto lastReport = std::chrono::steady_clock::now();
    bool written = true;
    Sink sink;
    sink.cancel = &cancel;
    sink.limit = job.size;
    sink.consume = [&](const char* data, size_t size) {
        written = file.write(data, size);
        crypto_hash_sha256_update(&digest, reinterpret_cast<const unsigned char*>(data), size);
        // Reports at most once per interval; `size` is added because onBody counts this chunk only
        // afterwards.
        if (const auto now = std::chrono::steady_clock::now(); now - lastReport >= kProgressInterval) {
            lastReport = now;
            progress(sink.received + static_cast<qint64>(size));
        }
        return written;
    };
    QByteArray error = get(job.url, job.deadline, sink);
    // The file is closed here rather than by the destructor because closing can report a late
    // write error. That error counts only when the transfer itself succeeded.
    if (!file.close() && error.isEmpty())
        written = false;
    if (!written)
        error = "cannot write " + QFile::encodeName(job.tempPath) + ": " + std::strerror(errno);
    unsigned char sum[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&digest, sum);
    // The limit already stops a body that is too long, so this catches a short one, such as 900
    // bytes where 1000 are listed.
    if (error.isEmpty() && sink.received != job.size)
        error = counted(sink.received, "byte", "bytes") + " instead of the listed " + QByteArray::number(job.size);
    if (error.isEmpty() && hex(sum, sizeof sum) != job.sha256)
        error = "its SHA-256 digest differs from the listed one";
    if (!error.isEmpty()) {
        std::filesystem::remove(path, ignored);
        return Streamed{false, error};
    }
    // The interval may have swallowed the last report, so the full size is reported once more.
    progress(sink.received);
    return Streamed{true, {}};
}

}  // namespace update
