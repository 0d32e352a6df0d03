// Assertions: known-answer vectors for the signing and hashing the program
// does, the claims text, and signatures checked by an independent
// verifier.
#include "authn/authn.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "identity/key_file.h"
#include "identity/sign.h"

namespace {

// Decodes hex through libsodium, failing the test on bad input, and keeps only the bytes actually
// written.
std::string fromHex(std::string_view hex) {
  std::string out(hex.size() / 2, '\0');
  size_t len = 0;
  EXPECT_EQ(sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), hex.data(),
                           hex.size(), nullptr, &len, nullptr),
            0);
  out.resize(len);
  return out;
}

std::string toHex(std::string_view bytes) {
  // sodium_bin2hex writes a terminating NUL, so one extra byte is allocated and then dropped.
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
  out.pop_back();
  return out;
}

const unsigned char* u8(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Lays out a 64-byte key as the 32-byte seed followed by the 32-byte public key. Rfc8032Vectors
// checks that decodePrivHex gives this same layout.
std::array<unsigned char, 64> keyOf(const std::string& seed, const std::string& pub) {
  std::array<unsigned char, 64> key{};
  std::copy(seed.begin(), seed.end(), key.begin());
  std::copy(pub.begin(), pub.end(), key.begin() + 32);
  return key;
}

std::string fromBase64URL(std::string_view text) {
  // A buffer as long as the text is enough, because decoding never lengthens.
  std::string out(text.size(), '\0');
  size_t len = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                              text.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_URLSAFE_NO_PADDING),
            0)
      << text;
  out.resize(len);
  return out;
}

// Splits an assertion text into P and the decoded signature, and verifies
// the signature over the ASCII text of P with pub.
bool verifies(const std::string& assertion, const std::string& pub) {
  // The text is split at the first dot; the part before it is what was signed, byte for byte as it
  // appears.
  auto dot = assertion.find('.');
  if (dot == std::string::npos) return false;
  std::string p = assertion.substr(0, dot);
  std::string s = fromBase64URL(assertion.substr(dot + 1));
  // Wrong sizes are refused before verification, since libsodium reads fixed-length signature and
  // key buffers.
  if (s.size() != crypto_sign_BYTES || pub.size() != crypto_sign_PUBLICKEYBYTES) return false;
  return crypto_sign_verify_detached(u8(s), u8(p), p.size(), u8(pub)) == 0;
}

// RFC 8032 section 7.1, TEST 1 to 3.
struct Ed25519Vector {
  const char* name;
  const char* seed;
  const char* pub;
  const char* message;
  const char* signature;
};
const Ed25519Vector kEd25519[] = {
    {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

// The program's own signing (authn::signDetached, under authn::Sign) over
// the vectors' messages, with the key as a key file's priv_hex holds it and
// identity::decodePrivHex reads it. The public key is derived from the seed
// independently, to show the vector's two halves belong together.
TEST(Ed25519, Rfc8032Vectors) {
  // libsodium must be initialised before use; a negative result means it failed.
  ASSERT_GE(sodium_init(), 0);
  for (const auto& v : kEd25519) {
    std::string seed = fromHex(v.seed), pub = fromHex(v.pub), msg = fromHex(v.message);
    unsigned char derivedPub[32], derivedSecret[64];
    // Derives the public key from the seed alone, so the vector's pub must equal it.
    crypto_sign_seed_keypair(derivedPub, derivedSecret, u8(seed));
    EXPECT_EQ(toHex({reinterpret_cast<char*>(derivedPub), 32}), v.pub) << v.name;
    // priv_hex is taken here as the seed's hex followed by the public key's hex.
    const auto key = identity::decodePrivHex(std::string(v.seed) + v.pub);
    ASSERT_TRUE(key.has_value()) << v.name;
    EXPECT_EQ(*key, keyOf(seed, pub)) << v.name;
    const util::Result<std::string> sig = authn::signDetached(*key, msg);
    ASSERT_TRUE(sig.ok()) << v.name;
    EXPECT_EQ(toHex(*sig), v.signature) << v.name;
  }
}

// FIPS 180-2 appendix B: the fingerprint is the first half of the digest.
TEST(Sha256, Fips1802KnownAnswers) {
  struct {
    const char* message;
    const char* digest;
  } cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    // fingerprint is expected to be the first 32 hex characters of the digest, which is its first
    // 16 bytes.
    EXPECT_EQ(identity::fingerprint(c.message), std::string(c.digest).substr(0, 32)) << c.message;
  }
}

authn::Assertion sampleClaims(std::string iss) {
  // Fields by position: iss, twin_id, owner_id, aud, exp, iat, jti, in the order the Claims test
  // shows them encoded.
  return {std::move(iss),         "tw_1", "ow_2", "oktu.example", 1700000300, 1700000000,
          "j_1700000000123456789"};
}

TEST(Claims, DeclaredOrderAndIssOnlyWhenSet) {
  EXPECT_EQ(authn::encodeClaims(sampleClaims("oktu")),
            R"({"iss":"oktu","twin_id":"tw_1","owner_id":"ow_2","aud":"oktu.example",)"
            R"("exp":1700000300,"iat":1700000000,"jti":"j_1700000000123456789"})");
  EXPECT_EQ(authn::encodeClaims(sampleClaims("")),
            R"({"twin_id":"tw_1","owner_id":"ow_2","aud":"oktu.example",)"
            R"("exp":1700000300,"iat":1700000000,"jti":"j_1700000000123456789"})");
  authn::Assertion empty;
  // A default Assertion encodes every field but iss, with empty texts and zero times.
  EXPECT_EQ(authn::encodeClaims(empty),
            R"({"twin_id":"","owner_id":"","aud":"","exp":0,"iat":0,"jti":""})");
}

TEST(AuthnSign, VerifiesOverTheBase64TextOfTheClaims) {
  const auto& v = kEd25519[0];
  std::string pub = fromHex(v.pub);
  auto text = authn::Sign(keyOf(fromHex(v.seed), pub), sampleClaims("oktu"));
  ASSERT_TRUE(text.ok());
  auto dot = text->find('.');
  ASSERT_NE(dot, std::string::npos);
  EXPECT_EQ(fromBase64URL(text->substr(0, dot)), authn::encodeClaims(sampleClaims("oktu")));
  // A 64-byte signature in unpadded URL-safe Base64 is 86 characters: 21 full groups give 84, and
  // the last byte gives 2.
  EXPECT_EQ(text->size() - dot - 1, 86u);
  // None of the standard alphabet's '+' or '/' and no '=' padding may appear anywhere in the text.
  EXPECT_EQ(text->find_first_of("+/="), std::string::npos);
  EXPECT_TRUE(verifies(*text, pub));
}

TEST(AuthnSign, MismatchedHalvesSignButDoNotVerify) {
  std::string seed = fromHex(kEd25519[0].seed), otherPub = fromHex(kEd25519[1].pub);
  // Signing with the seed of one vector and the public half of another still succeeds.
  auto text = authn::Sign(keyOf(seed, otherPub), sampleClaims(""));
  ASSERT_TRUE(text.ok());
  // Ed25519 signing hashes the key's public half into the signature, so with a foreign half the
  // signature matches neither key.
  EXPECT_FALSE(verifies(*text, otherPub));
  EXPECT_FALSE(verifies(*text, fromHex(kEd25519[0].pub)));
}

}  // namespace
