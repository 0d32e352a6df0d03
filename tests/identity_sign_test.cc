// The priv_hex decoding and the assertion that sign makes from a key file.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "authn/authn.h"
#include "build_config.h"
#include "identity/sign.h"
#include "support/base64.h"

namespace {

using testsupport::decode64;

// Concatenates n copies of s: repeat("ab", 3) is "ababab".
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// 128 hex digits that decode to the bytes 01 23 45 67 89 ab cd ef, eight times over.
const std::string kHex128 = repeat("0123456789abcdef", 8);

// decodePrivHex must end with exactly 64 bytes. It reads pairs of hex digits and stops at the
// first pair that is not two hex digits, so 130 digits fail, while 128 digits followed by a lone
// character or by a non-hex pair still decode. Upper case is accepted.
TEST(DecodePrivHex, Table) {
  struct {
    const char* name;
    std::string hex;
    bool key;
  } cases[] = {
      {"128 digits", kHex128, true},
      {"128 + one stray character", kHex128 + "x", true},
      {"128 + one stray digit", kHex128 + "a", true},
      {"128 + a non-hex pair and more", kHex128 + "zz0011", true},
      {"128 + half-hex pair", kHex128 + "0z", true},
      {"126 digits", kHex128.substr(0, 126), false},
      {"126 digits + stray pair", kHex128.substr(0, 126) + "g0", false},
      {"130 digits", kHex128 + "00", false},
      {"empty", "", false},
      {"uppercase", repeat("0123456789ABCDEF", 8), true},
      {"127 digits", kHex128.substr(0, 127), false},
  };
  for (const auto& c : cases) {
    auto key = identity::decodePrivHex(c.hex);
    EXPECT_EQ(key.has_value(), c.key) << c.name;
    if (key) {
      // Bytes 0, 8, …, 56 each start an 8-byte run (0x01), and byte 63 ends the last one (0xef),
      // so a shifted or short decode is caught.
      for (size_t i = 0; i < 64; i += 8) EXPECT_EQ((*key)[i], 0x01) << c.name << " byte " << i;
      EXPECT_EQ((*key)[63], 0xef) << c.name;
    }
  }
}

// A fresh random key with fixed identity fields, so the expected claims can be written out in
// full.
identity::keyFile freshKey(std::string issuer) {
  identity::keyFile key = *identity::generateKey();
  key.TwinID = "tw_9";
  key.OwnerID = "ow_9";
  key.Issuer = std::move(issuer);
  return key;
}

TEST(SignKeyFile, ClaimsFromTheKeyFileAndThreeClockReadings) {
  for (std::string issuer : {"oktu", ""}) {
    identity::keyFile key = freshKey(issuer);
    std::vector<std::int64_t> readings = {1700000000999999999, 1700000001000000000,
                                          1700000001000000042};
    size_t next = 0;
    // The clock gives nanoseconds and must be read exactly three times. The first reading is
    // truncated to whole seconds, 1700000000, even though it is one nanosecond short of the next
    // second. The second reading becomes 1700000001 + 300. The third appears whole in the j_
    // value.
    auto text = identity::sign(key, [&] { return readings.at(next++); });
    ASSERT_TRUE(text.ok()) << issuer;
    EXPECT_EQ(next, 3u);
    auto dot = text->find('.');
    ASSERT_NE(dot, std::string::npos);
    std::string p = text->substr(0, dot);
    authn::Assertion want{issuer,
                          "tw_9",
                          "ow_9",
                          std::string(config::kAudience),
                          1700000001 + 300,
                          1700000000,
                          "j_1700000001000000042"};
    // The text is the claims in unpadded url-safe base64, a dot, and then the signature in the
    // same encoding.
    EXPECT_EQ(decode64(p, sodium_base64_VARIANT_URLSAFE_NO_PADDING), authn::encodeClaims(want))
        << issuer;

    std::string pub = decode64(key.PubB64, sodium_base64_VARIANT_ORIGINAL);
    std::string sig = decode64(text->substr(dot + 1), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    ASSERT_EQ(pub.size(), 32u);
    ASSERT_EQ(sig.size(), 64u);
    // The signature is checked over the encoded payload text before the dot, not over the decoded
    // claims.
    EXPECT_EQ(
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                    reinterpret_cast<const unsigned char*>(p.data()), p.size(),
                                    reinterpret_cast<const unsigned char*>(pub.data())),
        0)
        << issuer;
  }
}

TEST(SignKeyFile, SameReadingSameJtiAndStrayCharacterSigns) {
  identity::keyFile key = freshKey("");
  auto fixed = [] { return std::int64_t{5000000000}; };
  auto a = identity::sign(key, fixed);
  // The trailing "!" is passed over by the hex decoding, so the same key still signs. With one
  // fixed reading and deterministic Ed25519 signatures, both texts must match.
  key.PrivHex += "!";
  auto b = identity::sign(key, fixed);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(*a, *b);  // deterministic signature, same claims
}

// Empty, short and 130-digit priv_hex values all fail with the same fixed message.
TEST(SignKeyFile, NotAKey) {
  for (std::string hex : {std::string(), std::string("abcd"), kHex128 + "00"}) {
    identity::keyFile key;
    key.PrivHex = hex;
    auto text = identity::sign(key, [] { return std::int64_t{0}; });
    ASSERT_FALSE(text.ok()) << hex;
    EXPECT_EQ(text.error(), "密钥文件里的 priv_hex 不是 Ed25519 私钥");
  }
}

}  // namespace
