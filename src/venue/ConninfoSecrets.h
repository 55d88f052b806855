#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

// The secrets of a libpq connection string (password, sslpassword), kept out
// of every text a person sees: libpq's messages may quote parts of the string.
class ConninfoSecrets {
public:
    explicit ConninfoSecrets(const QByteArray& conninfo);

    // Whether the string holds a password, or may (it does not parse).
    bool held() const { return !secrets_.isEmpty() || !parsed_; }

    // Empty when the string parses; else libpq's reason, scrubbed.
    const QString& parseError() const { return parseError_; }

    // A libpq message, trimmed, with each secret masked. When the string did
    // not parse its secrets are unknown, so every quoted part is masked too.
    QString scrub(const char* text) const;

private:
    QByteArrayList secrets_;
    bool parsed_ = false;
    QString parseError_;
};
