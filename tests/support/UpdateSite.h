#pragma once

#include "support/MinisignTool.h"
#include "support/ValidationTestServer.h"

#include <QByteArray>

#include <map>
#include <mutex>
#include <vector>

// A file an update site serves.
struct SiteFile {
    QByteArray name;     // as listed
    QByteArray content;  // as served
    // What the description lists; by default the content's own size and digest.
    qint64 listedSize = -1;
    QByteArray listedSha256;
};

// An update server on 127.0.0.1: the description at "/riraviz_gate/upgrade.inf"
// with its signature beside it, and the listed files under
// "/riraviz_gate/files/". Paths it does not know answer 404.
class UpdateSite {
public:
    // "host:port", the form of the Server setting.
    QByteArray server() const;

    // The description JSON of `version` listing `files`, with relative addresses.
    static QByteArray description(const QByteArray& version, const std::vector<SiteFile>& files);

    // Serves `files` and a description of them signed with `key`.
    void publish(const MinisignKey& key, const QByteArray& version, const std::vector<SiteFile>& files);

    // Serves `reply` at `path`; replaces what was there.
    void serve(const QByteArray& path, Reply reply);
    void serveBody(const QByteArray& path, const QByteArray& body) { serve(path, Reply{{0, httpAnswer("200 OK", body)}}); }
    void remove(const QByteArray& path);

    // The paths asked for, in order.
    std::vector<QByteArray> requestedPaths();

    static constexpr char kDescriptionPath[] = "/riraviz_gate/upgrade.inf";
    static constexpr char kSignaturePath[] = "/riraviz_gate/upgrade.inf.minisig";

private:
    std::mutex mutex_;
    std::map<QByteArray, Reply> routes_;
    TestHttpServer http_{[this](const HttpRequest& request, int) { return answer(request); }};

    Reply answer(const HttpRequest& request);
};

// The lower-case hex SHA-256 digest of `data`.
QByteArray sha256Hex(const QByteArray& data);
