#include "venue/VenueIdentity.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSysInfo>
#include <QUuid>

namespace venueidentity {

namespace {

constexpr char kFileName[] = "identity";

// Host names may hold anything an operator typed; the name keeps to letters,
// digits, dots and dashes, so it reads the same in every tool and log.
QByteArray plain(const QString& host) {
    QByteArray name;
    for (const QChar c : host.left(32))
        if (c.isLetterOrNumber() && c.unicode() < 128)
            name.append(static_cast<char>(c.unicode()));
        else if (c == u'.' || c == u'-')
            name.append(static_cast<char>(c.unicode()));
    return name.isEmpty() ? QByteArray("gateway") : name;
}

}  // namespace

Identity identityFor(const QByteArray& configured, const QString& folder) {
    if (!configured.trimmed().isEmpty())
        return {configured.trimmed(), Result::success()};
    const QString path = folder + '/' + QLatin1String(kFileName);
    QFile kept(path);
    if (kept.open(QIODevice::ReadOnly)) {
        const QByteArray name = kept.readAll().trimmed();
        if (!name.isEmpty())
            return {name, Result::success()};
    }
    const QByteArray name = plain(QSysInfo::machineHostName()) + '-' +
                            QUuid::createUuid().toByteArray(QUuid::Id128).left(8);
    QDir().mkpath(folder);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(name + '\n') == name.size() + 1 && file.commit())
        return {name, Result::success()};
    return {name, Result::failure(file.errorString())};
}

}  // namespace venueidentity
