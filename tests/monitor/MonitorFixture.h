#pragma once

#include "console/Gateway.h"
#include "support/FakeContext.h"

#include <QByteArray>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

// A real HTTP exchange with the endpoint, blocking the calling thread (the
// loop's, in these tests): libcurl, as any client would.
struct HttpAnswer {
    long status = 0;  // 0: no answer at all
    QByteArray body;
};
HttpAnswer httpRequest(const QByteArray& url, const char* method = "GET");

// A gateway in local mode in a temporary site, its monitoring endpoint on a
// free port of 127.0.0.1, started as the timers would start it.
class MonitorFixture : public ::testing::Test {
public:
    FakeContext fake;
    std::unique_ptr<Gateway> gateway;
    quint16 gatePort = 0;

    // Writes `name` in the site before the start.
    void siteFile(const QString& name, const QByteArray& content);
    // Creates the gateway with [Monitor] Listen = `listen` (the default: a free
    // port) and its lists loaded; opens nothing yet.
    void create(const QByteArray& listen = {});
    // The monitor starts, then the service's first tick opens the gate port.
    void startService();
    void createAndStart(const QByteArray& listen = {}) {
        create(listen);
        startService();
    }

    QByteArray url(const char* path) const;
    HttpAnswer get(const char* path) const { return httpRequest(url(path)); }

    // A gate connected to the gateway and known by its first frame, a time request.
    std::unique_ptr<QTcpSocket> gate(const char* serial);
    // Sends `frame` and returns the 64-byte reply.
    static QByteArray exchange(QTcpSocket& gate, const QByteArray& frame);
};

// The page at `url` as a real browser (headless Chromium) builds it; the
// loop turns meanwhile, as it would for a browser somewhere else.
QByteArray dumpDom(const QByteArray& url);
// A screenshot of the page at a window size, as PNG into `png`.
bool screenshot(const QByteArray& url, const QString& png, int width, int height);

// Scan frames as the gates send them.
QByteArray qrScan(const char* gateSn, const QByteArray& code14);
// A card serial of 10 hex digits, as a card reader reports it.
QByteArray cardScan(const char* gateSn, const QByteArray& serial10);
