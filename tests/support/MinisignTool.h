#pragma once

#include <QByteArray>
#include <QTemporaryDir>

// A minisign key pair made at test time with the minisign tool itself, and
// signatures made with it, so the verifier is checked against the real format.
class MinisignKey {
public:
    MinisignKey();

    // The public key's base64 line (what "minisign -P" takes).
    QByteArray publicKey() const { return publicKey_; }

    // The ".minisig" text for `data`: prehashed by default, or the legacy form.
    QByteArray sign(const QByteArray& data, bool legacy = false) const;

private:
    QTemporaryDir dir_;
    QByteArray publicKey_;
};
