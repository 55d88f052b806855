/*
 * Builds and starts the gateway that the monitor tests share, and supplies the clients that talk
 * to it. A test writes its site files, calls create() and then startService(); after that url()
 * and gate() reach the two ports. HTTP answers come through libcurl, pages through headless
 * Chromium, and scans as 64-byte frames over a loopback socket. The frame builders patch a ready
 * gate frame and stamp it again.
 */
#include "MonitorFixture.h"

#include "core/frames/DeviceFrame.h"
#include "support/Frames.h"
#include "support/Loopback.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <curl/curl.h>

namespace {

// libcurl may call this several times for one body, so it appends. Returning any other count than
// the one received would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* into) {
    static_cast<QByteArray*>(into)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

}  // namespace

HttpAnswer httpRequest(const QByteArray& url, const char* method) {
    HttpAnswer answer;
    CURL* curl = curl_easy_init();
    if (!curl)
        return answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The status is taken only from a completed transfer. One that breaks off leaves it 0, even if
    // part of the body has arrived.
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_easy_cleanup(curl);
    return answer;
}

namespace {

// Runs headless Chromium on `arguments` and returns what it printed.
QByteArray chromium(const QStringList& arguments) {
    if (!QFile::exists(CHROMIUM_BINARY)) {
        ADD_FAILURE() << CHROMIUM_BINARY << " is missing: scripts/install-deps.sh --test";
        return {};
    }
    // A fresh profile for each run. Declared before the process, so the directory is removed after
    // the process object is gone.
    QTemporaryDir profile;
    QProcess browser;
    browser.start(CHROMIUM_BINARY, QStringList{"--headless", "--no-sandbox", "--disable-gpu",
                                               "--user-data-dir=" + profile.path()} + arguments);
    // The loop turns meanwhile, as it would for a browser somewhere else.
    if (!loopback::waitUntil([&] { return browser.state() == QProcess::NotRunning; }, 60000)) {
        // A hung browser fails the test, yet what it had printed is still returned.
        browser.kill();
        browser.waitForFinished();
        ADD_FAILURE() << "chromium did not end";
    }
    return browser.readAllStandardOutput();
}

}  // namespace

QByteArray dumpDom(const QByteArray& url) { return chromium({"--dump-dom", QString::fromLatin1(url)}); }

bool screenshot(const QByteArray& url, const QString& png, int width, int height) {
    // Without this a picture from an earlier run would pass for a new one.
    QFile::remove(png);
    chromium({"--hide-scrollbars", "--screenshot=" + png, QStringLiteral("--window-size=%1,%2").arg(width).arg(height),
              QString::fromLatin1(url)});
    return QFile::exists(png);
}

// Call before create(), which loads the lists. A failed ASSERT leaves only this function; the
// calling test runs on.
void MonitorFixture::siteFile(const QString& name, const QByteArray& content) {
    QFile file(fake.path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void MonitorFixture::create(const QByteArray& listen) {
    gateway = std::make_unique<Gateway>(fake.context);
    gateway->FormCreate();
    gateway->lists.finishLoad();
    // Both addresses are set after FormCreate(), so nothing it puts there can replace them, and
    // before startService() opens the ports.
    gatePort = loopback::freePort();
    gateway->state.edtLocalPort.set(QByteArray::number(gatePort));
    gateway->state.MonitorListen =
        listen.isEmpty() ? "127.0.0.1:" + QByteArray::number(loopback::freePort()) : listen;
}

void MonitorFixture::startService() {
    gateway->monitor.start();
    gateway->service.tmr1Timer();
}

QByteArray MonitorFixture::url(const char* path) const {
    return "http://127.0.0.1:" + QByteArray::number(gateway->monitor.endpointPort()) + path;
}

// Returns null when the connection fails or the first reply is not exactly 64 bytes, so callers
// check it before use.
std::unique_ptr<QTcpSocket> MonitorFixture::gate(const char* serial) {
    auto socket = loopback::connectTo(gatePort);
    if (socket && exchange(*socket, testframes::gateFrame(serial, 0x01, 0x32)).size() != 64)
        socket.reset();
    return socket;
}

QByteArray MonitorFixture::exchange(QTcpSocket& gate, const QByteArray& frame) {
    gate.write(frame);
    gate.flush();
    return loopback::readAtLeast(gate, 64);
}

QByteArray qrScan(const char* gateSn, const QByteArray& code14) {
    QByteArray f = testframes::gateFrame(gateSn, 0x04, 0x1E);
    // The code must be exactly 14 bytes: another length would shift the rest of the frame and
    // change its size. The stamp comes last because the CRC has to match the patched bytes.
    f.replace(32, 14, code14);
    frame::stamp(f);
    return f;
}

QByteArray cardScan(const char* gateSn, const QByteArray& serial10) {
    QByteArray f = testframes::gateFrame(gateSn, 0x04, 0x0E);
    // Ten hex digits and four zeros make the 7 bytes replaced here: "2012345678" becomes 20 12 34
    // 56 78 00 00.
    f.replace(29, 7, QByteArray::fromHex(serial10 + "0000"));
    frame::stamp(f);
    return f;
}

