#include "HostPort.h"

#include <QHostAddress>
#include <QUrl>

namespace gatesim {

std::optional<HostPort> parseHostPort(const QString& text, QString& error) {
    // An IPv6 address without brackets has no room for a port.
    if (QHostAddress(text).protocol() == QAbstractSocket::IPv6Protocol)
        return HostPort{text, std::nullopt};
    const QUrl url(QStringLiteral("tcp://") + text, QUrl::StrictMode);
    // The test for a final colon refuses "host:", where port() alone would not tell an empty port
    // from an absent one.
    const bool plain = url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && url.path().isEmpty() &&
                       !url.hasQuery() && !url.hasFragment() && !text.endsWith(u':');
    if (!plain || url.port() == 0) {
        error = QStringLiteral("--host takes an address or address:port (port 1 to 65535), not '%1'").arg(text);
        return std::nullopt;
    }
    HostPort out{url.host(), std::nullopt};
    // port() is -1 when none was given, which leaves the optional empty.
    if (url.port() > 0)
        out.port = static_cast<quint16>(url.port());
    return out;
}

}  // namespace gatesim
