/*
 * Serves an update description, its signature and the listed files from a map of paths to replies.
 * The test thread changes the map through publish, serve and remove while the HTTP server's thread
 * looks up each request in answer, so mutex_ guards it.
 */
#include "support/UpdateSite.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// "GET /a HTTP/1.0" gives "/a"; a line without a second word gives an empty path.
QByteArray pathOf(const HttpRequest& request) { return request.requestLine.split(' ').value(1); }
}  // namespace

QByteArray sha256Hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray UpdateSite::server() const { return http_.url("").mid(int(sizeof "http://") - 1); }

QByteArray UpdateSite::description(const QByteArray& version, const std::vector<SiteFile>& files) {
    QJsonArray list;
    // A listedSize of 0 or more, or a non-empty listedSha256, replaces the real value, which lets
    // the description disagree with the content served.
    for (const SiteFile& file : files) {
        list.append(QJsonObject{
            {"name", QString::fromUtf8(file.name)},
            {"url", "files/" + QString::fromUtf8(file.name)},
            {"size", file.listedSize >= 0 ? file.listedSize : file.content.size()},
            {"sha256", QString::fromLatin1(file.listedSha256.isEmpty() ? sha256Hex(file.content) : file.listedSha256)},
        });
    }
    return QJsonDocument(QJsonObject{{"version", QString::fromLatin1(version)}, {"files", list}})
        .toJson(QJsonDocument::Compact);
}

void UpdateSite::publish(const MinisignKey& key, const QByteArray& version, const std::vector<SiteFile>& files) {
    // Built once, because the signature holds only for exactly the bytes that are served.
    const QByteArray text = description(version, files);
    serveBody(kDescriptionPath, text);
    serveBody(kSignaturePath, key.sign(text));
    for (const SiteFile& file : files)
        serveBody("/riraviz_gate/files/" + file.name, file.content);
}

void UpdateSite::serve(const QByteArray& path, Reply reply) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(reply);
}

void UpdateSite::remove(const QByteArray& path) {
    std::lock_guard lock(mutex_);
    routes_.erase(path);
}

std::vector<QByteArray> UpdateSite::requestedPaths() {
    std::vector<QByteArray> paths;
    for (const HttpRequest& request : http_.requests())
        paths.push_back(pathOf(request));
    return paths;
}

Reply UpdateSite::answer(const HttpRequest& request) {
    std::lock_guard lock(mutex_);
    const auto found = routes_.find(pathOf(request));
    // The reply is copied under the lock, so a later serve or remove does not touch an answer
    // already being sent.
    return found != routes_.end() ? found->second : Reply{{0, httpAnswer("404 Not Found", "")}};
}
