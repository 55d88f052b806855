/*
 * Checks a signature file against a key and the data in two steps: first the signature over the
 * data or its digest, then a second one that ties the trusted comment to the first. Both texts are
 * parsed into fixed-size structs before any cryptography runs, and a text that does not parse ends
 * the check with false. The same public key serves both signatures, and both must hold.
 */
#include "update/MinisignVerify.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace minisign {
namespace {

constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct PublicKey {
    std::array<unsigned char, kKeyIdBytes> keyId;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

struct Signature {
    bool prehashed = false;
    std::array<unsigned char, kKeyIdBytes> keyId;
    std::array<unsigned char, crypto_sign_BYTES> signature;
    std::string trustedComment;
    std::array<unsigned char, crypto_sign_BYTES> globalSignature;
};

// Exactly `size` bytes of standard base64, or nullopt.
std::optional<std::vector<unsigned char>> decode(std::string_view text, std::size_t size) {
    std::vector<unsigned char> bytes(size + 1);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium stops at the first character that is not base64 and still
    // reports success. Comparing `end` with the end of the text is what refuses trailing
    // characters.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size)
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

std::optional<PublicKey> parseKey(std::string_view text) {
    // 2 + 8 + 32 = 42 bytes: algorithm, key id, key. The length is settled here, so the fixed
    // offsets below stay inside the buffer.
    const auto bytes = decode(text, kAlgorithmBytes + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES);
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return std::nullopt;
    PublicKey key;
    std::memcpy(key.keyId.data(), bytes->data() + kAlgorithmBytes, kKeyIdBytes);
    std::memcpy(key.key.data(), bytes->data() + kAlgorithmBytes + kKeyIdBytes, key.key.size());
    return key;
}

// The file's lines without their line ends.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        // "a\r\nb" gives "a" and "b". A last line without a line end is still kept, and a final
        // line end adds no empty line.
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return out;
}

std::optional<Signature> parseSignature(std::string_view file) {
    const std::vector<std::string_view> text = lines(file);
    if (text.size() < 4 || !text[0].starts_with(kUntrustedPrefix) || !text[2].starts_with(kTrustedPrefix))
        return std::nullopt;
    const auto main = decode(text[1], kAlgorithmBytes + kKeyIdBytes + crypto_sign_BYTES);
    const auto global = decode(text[3], crypto_sign_BYTES);
    if (!main || !global || (*main)[0] != 'E' || ((*main)[1] != 'D' && (*main)[1] != 'd'))
        return std::nullopt;
    Signature signature;
    signature.prehashed = (*main)[1] == 'D';
    std::memcpy(signature.keyId.data(), main->data() + kAlgorithmBytes, kKeyIdBytes);
    std::memcpy(signature.signature.data(), main->data() + kAlgorithmBytes + kKeyIdBytes, crypto_sign_BYTES);
    // The prefix is cut off because the second signature covers only the text after it.
    signature.trustedComment = std::string(text[2].substr(kTrustedPrefix.size()));
    std::memcpy(signature.globalSignature.data(), global->data(), crypto_sign_BYTES);
    return signature;
}

bool verifyDetached(const unsigned char* signature, const unsigned char* message, std::size_t size,
                    const PublicKey& key) {
    return crypto_sign_verify_detached(signature, message, size, key.key.data()) == 0;
}

}  // namespace

bool verify(std::string_view data, std::string_view signatureFile, std::string_view publicKey) {
    // A repeated call returns 1, so only a negative result is a failure.
    if (sodium_init() < 0)
        return false;
    const auto key = parseKey(publicKey);
    const auto signature = parseSignature(signatureFile);
    // The id is not covered by either signature: it only sorts out another key early, and the
    // checks below decide.
    if (!key || !signature || key->keyId != signature->keyId)
        return false;

    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (signature->prehashed) {
        // The full 64-byte digest, made without a key, is the signed message here; a shorter
        // digest would be a different message and fail.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest;
        crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
        if (!verifyDetached(signature->signature.data(), digest.data(), digest.size(), *key))
            return false;
    } else if (!verifyDetached(signature->signature.data(), bytes, data.size(), *key)) {
        return false;
    }
    // The trusted comment is signed together with the signature it follows.
    std::vector<unsigned char> global(signature->signature.begin(), signature->signature.end());
    // Order matters: 64 signature bytes, then the comment. A 20-byte comment makes an 84-byte
    // message.
    global.insert(global.end(), signature->trustedComment.begin(), signature->trustedComment.end());
    return verifyDetached(signature->globalSignature.data(), global.data(), global.size(), *key);
}

}  // namespace minisign
