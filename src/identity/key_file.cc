/*
 * Reads, writes and creates key files. decodeKeyFile and encodeKeyFile both walk kFields, so the
 * five JSON keys and their order come from one table, and each entry's member pointer names the
 * keyFile string it fills or writes. Key generation and fingerprints use libsodium, and decoded
 * private key bytes are wiped with sodium_memzero once the needed part is copied out. Decoder
 * errors have the quoted input cut off, so a private key never lands in a message.
 */
#include "identity/key_file.h"

#include <sodium.h>

#include <array>
#include <utility>
#include <vector>

#include "authn/crypto.h"
#include "identity/sign.h"
#include "json/json.h"
#include "json/type_name.h"
#include "util/base64.h"

namespace identity {
namespace {

// Ties a JSON key to the keyFile string it fills, so decoding and encoding stay in step.
struct Field {
  const char* key;
  std::string keyFile::*member;
};

constexpr Field kFields[] = {
    {"priv_hex", &keyFile::PrivHex}, {"pub_b64", &keyFile::PubB64}, {"twin_id", &keyFile::TwinID},
    {"owner_id", &keyFile::OwnerID}, {"issuer", &keyFile::Issuer},
};

// Folds only A to Z, so other bytes must match exactly; "PRIV_HEX" matches "priv_hex".
bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The member that fills key: the exact name, else the first one equal to it
// without regard to case; nullptr when there is none.
const json::Value* memberFor(const json::Object& object, std::string_view key) {
  if (auto it = object.find(key); it != object.end()) return &it->second;
  for (const auto& [name, value] : object) {
    if (equalFoldASCII(name, key)) return &value;
  }
  return nullptr;
}

// sodium_bin2hex writes a terminating NUL, so the buffer holds one byte more than two digits per
// byte, and that byte is dropped after; 3 bytes give a 7-byte buffer and 6 digits.
std::string hex(const unsigned char* bytes, size_t size) {
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, size);
  out.pop_back();
  return out;
}

// The decoder's reason without the text it quotes from the input, which in
// a key file may be the private key.
std::string withoutQuote(const std::string& reason) {
  auto quote = reason.find("; last read");
  return quote == std::string::npos ? reason : reason.substr(0, quote);
}

}  // namespace

util::Result<keyFile> decodeKeyFile(std::string_view text) {
  auto decoded = json::decode(text);
  if (!decoded) return util::fail(withoutQuote(decoded.error()));
  keyFile key;
  // A JSON null as the top value yields a key file with every field empty, not an error.
  if (decoded->isNull()) return key;
  if (!decoded->isObject()) {
    return util::fail(std::string("json: cannot unmarshal ") + json::typeName(*decoded) +
                      " into a key file (an object)");
  }
  for (const Field& field : kFields) {
    const json::Value* v = memberFor(decoded->asObject(), field.key);
    // A missing or null member leaves its field empty; members whose names are not in kFields are
    // never looked at.
    if (v == nullptr || v->isNull()) continue;
    if (!v->isString()) {
      return util::fail(std::string("json: cannot unmarshal ") + json::typeName(*v) + " into field " +
                        field.key + " of type string");
    }
    key.*field.member = v->asString();
  }
  return key;
}

std::string encodeKeyFile(const keyFile& key) {
  std::vector<std::pair<std::string, json::Value>> members;
  for (const Field& field : kFields) members.emplace_back(field.key, key.*field.member);
  return json::writeOrdered(members, json::Style::Indented);
}

std::string fingerprint(std::string_view publicKey) {
  const std::string digest = authn::sha256(publicKey);
  // Only the first 16 of the 32 digest bytes are kept, so the print is 32 hex digits.
  return hex(reinterpret_cast<const unsigned char*>(digest.data()), 16);
}

std::string keyFingerprint(const keyFile& key) {
  auto bytes = decodePrivHex(key.PrivHex);
  if (!bytes) return {};
  // Bytes 32 to 63 of the 64 decoded bytes are the public key half of the Ed25519 secret key.
  std::string print =
      fingerprint(std::string_view(reinterpret_cast<const char*>(bytes->data()) + 32, 32));
  sodium_memzero(bytes->data(), bytes->size());
  return print;
}

util::Result<keyFile> generateKey() {
  // crypto_sign_keypair needs the library started, so a failed start returns before any key is
  // made.
  if (util::Status ready = authn::initCrypto(); !ready) return util::fail(ready.error());
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pub;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret;
  crypto_sign_keypair(pub.data(), secret.data());
  keyFile key;
  key.PrivHex = hex(secret.data(), secret.size());
  // A libsodium Ed25519 secret key is the seed followed by the public key, so its last 32 bytes
  // equal pub and the public key is taken from there.
  key.PubB64 = util::encodeBase64(std::string_view(
      reinterpret_cast<const char*>(secret.data()) + 32, crypto_sign_PUBLICKEYBYTES));
  sodium_memzero(secret.data(), secret.size());
  return key;
}

}  // namespace identity
