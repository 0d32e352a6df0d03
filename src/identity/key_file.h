// The key file: a twin's Ed25519 key pair and the ids the service gave it.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace identity {

struct keyFile {
  std::string PrivHex;  // priv_hex: 64 bytes (seed + public key), 128 lowercase hex digits
  std::string PubB64;   // pub_b64: the 32-byte public key, standard Base64 with padding
  std::string TwinID;   // twin_id
  std::string OwnerID;  // owner_id
  std::string Issuer;   // issuer
};

// Reads a key file's JSON: member names matched exactly, else without
// regard to case; unknown members ignored; null leaves a field empty; any
// other non-string is an error (a reason for people).
util::Result<keyFile> decodeKeyFile(std::string_view text);

// The file form: indented JSON, the five keys in declared order, no
// newline after the closing brace.
std::string encodeKeyFile(const keyFile& key);

// First 16 bytes of SHA-256 over the 32 public-key bytes, in lowercase hex.
std::string fingerprint(std::string_view publicKey);

// The fingerprint of the public key inside priv_hex (its bytes 32 to 63);
// empty when priv_hex does not hold a key.
std::string keyFingerprint(const keyFile& key);

// A new key file with fresh keys from the system's secure random source;
// the error when the cryptographic library cannot start.
util::Result<keyFile> generateKey();

}  // namespace identity
