#pragma once

#include <string_view>

// Verification of detached signatures in the minisign tool's format: the
// default prehashed Ed25519 signatures ("ED", over the BLAKE2b-512 digest of the
// data) and the legacy ones ("Ed", over the data itself), each with its signed
// trusted comment.
namespace minisign {

// True when `signatureFile` (the text of a ".minisig" file) is a valid
// signature of `data` made with the secret key of `publicKey`, the public key's
// base64 line (what "minisign -P" takes). An empty or malformed key, a
// malformed signature file, another key's signature, changed data or a changed
// trusted comment all give false. Touches nothing but its arguments.
bool verify(std::string_view data, std::string_view signatureFile, std::string_view publicKey);

}  // namespace minisign
