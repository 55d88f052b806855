/*
 * Signs data with freshly made keys through the MinisignKey helper and checks which combinations
 * of data, signature and public key minisign::verify accepts. The two keys are shared by the whole
 * suite, and each test makes its own signature and then alters one part of it, so a rejection can
 * be traced to that part.
 */
#include "update/MinisignVerify.h"

#include "support/MinisignTool.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MinisignVerify : public ::testing::Test {
protected:
    // The keys are made once for the suite rather than for each test. The tests only sign with
    // them and read the public key, so they don't affect one another.
    static void SetUpTestSuite() {
        key = new MinisignKey;
        otherKey = new MinisignKey;
    }
    static void TearDownTestSuite() {
        delete key;
        delete otherKey;
    }
    static MinisignKey* key;
    static MinisignKey* otherKey;

    const QByteArray data = R"({"version":"10.3","files":[]})";

    static bool verify(const QByteArray& signed_, const QByteArray& signature, const QByteArray& publicKey) {
        return minisign::verify(signed_.toStdString(), signature.toStdString(), publicKey.toStdString());
    }
};

MinisignKey* MinisignVerify::key = nullptr;
MinisignKey* MinisignVerify::otherKey = nullptr;

TEST_F(MinisignVerify, AcceptsThePrehashedAndTheLegacyFormOfTheTool) {
    EXPECT_TRUE(verify(data, key->sign(data), key->publicKey()));
    // The second argument of sign() selects the legacy form; without it the tool signs the
    // prehashed form.
    EXPECT_TRUE(verify(data, key->sign(data, true), key->publicKey()));
    EXPECT_TRUE(verify("", key->sign(""), key->publicKey()));
}

TEST_F(MinisignVerify, RejectsChangedDataAnotherKeyAndNoKey) {
    const QByteArray signature = key->sign(data);
    QByteArray changed = data;
    // Index 12 is the '1' of "10.3", so the data now says "40.3" and keeps its length. The next
    // check covers a change in length.
    changed[12] = '4';
    EXPECT_FALSE(verify(changed, signature, key->publicKey()));
    EXPECT_FALSE(verify(data + "\n", signature, key->publicKey()));
    EXPECT_FALSE(verify(changed, key->sign(data, true), key->publicKey()));
    EXPECT_FALSE(verify(data, otherKey->sign(data), key->publicKey()));
    EXPECT_FALSE(verify(data, signature, otherKey->publicKey()));
    EXPECT_FALSE(verify(data, signature, ""));
}

TEST_F(MinisignVerify, RejectsAChangedTrustedComment) {
    const QByteArray signature = key->sign(data);
    // The leading line feed keeps the search from matching inside "untrusted comment: ". The
    // pattern has 18 characters, so `at` is where the comment text begins. A failed search gives
    // -1 + 18 = 17, which the assertion catches.
    const qsizetype at = signature.indexOf("\ntrusted comment: ") + 18;
    ASSERT_GT(at, 18);
    QByteArray changed = signature;
    changed.insert(at, "x");
    EXPECT_FALSE(verify(data, changed, key->publicKey()));
    // The untrusted comment is not signed.
    changed = signature;
    // "untrusted comment: " has 19 characters, so the insertion falls at the start of the comment
    // text and leaves the prefix whole.
    changed.insert(19, "x");
    EXPECT_TRUE(verify(data, changed, key->publicKey()));
}

TEST_F(MinisignVerify, RejectsMalformedSignaturesAndKeys) {
    const QByteArray signature = key->sign(data);
    const QList<QByteArray> lines = signature.split('\n');
    ASSERT_GE(lines.size(), 4);
    QByteArray swappedKeyId = signature;
    // The key id is bytes 2..9 of the signature line; another id names another key.
    QByteArray raw = QByteArray::fromBase64(lines[1]);
    // Flipping one bit changes the key id and leaves the signature bytes as they were, so the id
    // alone must cause the rejection.
    raw[2] = static_cast<char>(raw[2] ^ 1);
    swappedKeyId.replace(lines[1], raw.toBase64());
    // In order: empty text, missing lines, swapped lines, a character outside Base64, a cut last
    // line, and a signature line short by one group of four characters, which is still valid
    // Base64 but decodes to fewer bytes. The last has the changed key id.
    const QByteArray malformed[] = {
        "",
        lines[0] + "\n" + lines[1] + "\n",
        lines[1] + "\n" + lines[0] + "\n" + lines[2] + "\n" + lines[3] + "\n",
        lines[0] + "\n" + lines[1] + "!\n" + lines[2] + "\n" + lines[3] + "\n",
        lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3].left(20) + "\n",
        lines[0] + "\n" + lines[1].left(lines[1].size() - 4) + "\n" + lines[2] + "\n" + lines[3] + "\n",
        swappedKeyId,
    };
    for (const QByteArray& text : malformed)
        EXPECT_FALSE(verify(data, text, key->publicKey())) << text.toStdString();
    // A cut key, a key with three extra bytes ("AAAA" in Base64), a comment line without a key,
    // and text that isn't Base64.
    for (const QByteArray& publicKey : {key->publicKey().left(20), key->publicKey() + "AAAA",
                                        QByteArray("untrusted comment: minisign public key"), QByteArray("####")})
        EXPECT_FALSE(verify(data, signature, publicKey)) << publicKey.toStdString();
}

TEST_F(MinisignVerify, AcceptsLineEndsInCrLf) {
    QByteArray signature = key->sign(data);
    signature.replace("\n", "\r\n");
    EXPECT_TRUE(verify(data, signature, key->publicKey()));
}

}  // namespace
