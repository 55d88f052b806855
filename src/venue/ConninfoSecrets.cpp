/*
 * Takes the passwords out of a connection string with libpq's own parser, once in the constructor,
 * so that scrub() can later replace them in messages by plain byte matching.
 */
#include "venue/ConninfoSecrets.h"

#include <libpq-fe.h>

#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr char kMask[] = "********";

}  // namespace

ConninfoSecrets::ConninfoSecrets(const QByteArray& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.constData(), &error);
    if (!options) {
        // parsed_ is still false here, so scrub() masks each quoted part of libpq's reason.
        parseError_ = scrub(error ? error : "the connection string does not parse");
        PQfreemem(error);
        return;
    }
    parsed_ = true;
    // Empty values are skipped, as held() would otherwise report a password where none is set.
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if ((qstrcmp(o->keyword, "password") == 0 || qstrcmp(o->keyword, "sslpassword") == 0) && o->val && *o->val)
            secrets_.append(o->val);
    // The secrets are copies and outlive the options freed here.
    PQconninfoFree(options);
    // A longer secret first: a shorter one inside it would leave its rest.
    std::sort(secrets_.begin(), secrets_.end(), [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
}

QString ConninfoSecrets::scrub(const char* text) const {
    QByteArray t = QByteArray(text ? text : "").trimmed();
    for (const QByteArray& secret : secrets_)
        t.replace(secret, kMask);
    QString scrubbed = QString::fromUtf8(t);
    if (!parsed_)
        scrubbed.replace(QRegularExpression(QStringLiteral("\"[^\"]*\"")), QStringLiteral("\"") + kMask + "\"");
    if (scrubbed.isEmpty())
        scrubbed = QStringLiteral("the database connection failed");
    return scrubbed;
}
