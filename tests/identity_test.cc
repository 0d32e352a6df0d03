// The key file's form, the priv_hex decoding and the assertion that sign
// makes from a key file.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "authn/authn.h"
#include "build_config.h"
#include "identity/key_file.h"
#include "identity/sign.h"
#include "support/base64.h"

namespace {

using testsupport::decode64;

// Returns n copies of s run together, e.g. repeat("xy", 2) gives "xyxy".
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Eight copies of the sixteen hex digits, decoding to the run 01 23 45 67 89 ab cd ef repeated to
// 64 bytes.
const std::string kHex128 = repeat("0123456789abcdef", 8);

// The table fixes the decoded length at exactly 64 bytes. Pairs are taken until one is not two hex
// digits, so a 65th valid pair (130 digits) is rejected. A single stray character, or a bad pair
// after the 128 digits, leaves 64 bytes and passes. 126 or 127 digits fall short. Upper-case
// digits decode like lower case.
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
      // Checking the first byte of every 8-byte run and the final byte detects a decode that is
      // offset or cut short.
      for (size_t i = 0; i < 64; i += 8) EXPECT_EQ((*key)[i], 0x01) << c.name << " byte " << i;
      EXPECT_EQ((*key)[63], 0xef) << c.name;
    }
  }
}

// Generates a new key and fills in fixed twin and owner ids plus the given issuer, so the test can
// spell out the expected claims.
identity::keyFile freshKey(std::string issuer) {
  identity::keyFile key = *identity::generateKey();
  key.TwinID = "tw_9";
  key.OwnerID = "ow_9";
  key.Issuer = std::move(issuer);
  return key;
}

TEST(SignKeyFile, ClaimsFromTheKeyFileAndThreeClockReadings) {
  // Runs once with an issuer and once with an empty one, and the empty issuer is carried into the
  // claims as it is.
  for (std::string issuer : {"oktu", ""}) {
    identity::keyFile key = freshKey(issuer);
    std::vector<std::int64_t> readings = {1700000000999999999, 1700000001000000000,
                                          1700000001000000042};
    size_t next = 0;
    // Counting calls to the clock lambda shows sign reads the clock three times. The first reading
    // gives whole seconds by truncation (1700000000999999999 becomes 1700000000), the second gives
    // 1700000001 plus 300, and the third is embedded whole after "j_".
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
    // The part before the dot must decode, as unpadded url-safe base64, to exactly the claims
    // encodeClaims makes.
    EXPECT_EQ(decode64(p, sodium_base64_VARIANT_URLSAFE_NO_PADDING), authn::encodeClaims(want))
        << issuer;

    std::string pub = decode64(key.PubB64, sodium_base64_VARIANT_ORIGINAL);
    std::string sig = decode64(text->substr(dot + 1), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    ASSERT_EQ(pub.size(), 32u);
    ASSERT_EQ(sig.size(), 64u);
    // The detached signature must verify with the key file's public key over the base64 payload
    // text itself.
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
  // One appended non-hex character is ignored by the decoding, so signing still works. Since
  // Ed25519 signatures are deterministic and the fixed clock gives equal claims, both outputs are
  // identical.
  key.PrivHex += "!";
  auto b = identity::sign(key, fixed);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(*a, *b);  // deterministic signature, same claims
}

TEST(SignKeyFile, NotAKey) {
  // Each of these priv_hex values fails to decode to 64 bytes, and sign turns all three into one
  // fixed message.
  for (std::string hex : {std::string(), std::string("abcd"), kHex128 + "00"}) {
    identity::keyFile key;
    key.PrivHex = hex;
    auto text = identity::sign(key, [] { return std::int64_t{0}; });
    ASSERT_FALSE(text.ok()) << hex;
    EXPECT_EQ(text.error(), "密钥文件里的 priv_hex 不是 Ed25519 私钥");
  }
}

// The encoded file is an object indented by two spaces with fields in a fixed order, and it ends
// at the closing brace.
TEST(KeyFile, FileForm) {
  identity::keyFile key{"ab", "cd", "tw", "", "oktu"};
  EXPECT_EQ(identity::encodeKeyFile(key),
            "{\n  \"priv_hex\": \"ab\",\n  \"pub_b64\": \"cd\",\n  \"twin_id\": \"tw\",\n"
            "  \"owner_id\": \"\",\n  \"issuer\": \"oktu\"\n}");
}

// A generated private key is 128 lowercase hex digits (64 bytes). The public key is 44 base64
// characters, the padded standard form of 32 bytes. The identity fields start empty.
TEST(KeyFile, GeneratedKey) {
  identity::keyFile key = *identity::generateKey();
  EXPECT_EQ(key.PrivHex.size(), 128u);
  EXPECT_EQ(key.PrivHex.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(key.PubB64.size(), 44u);
  EXPECT_EQ(key.TwinID + key.OwnerID + key.Issuer, "");
  auto bytes = identity::decodePrivHex(key.PrivHex);
  ASSERT_TRUE(bytes);
  // The public key is the second half of the private bytes, and crypto_sign_ed25519_sk_to_pk must
  // agree with it.
  std::string pub(reinterpret_cast<const char*>(bytes->data()) + 32, 32);
  EXPECT_EQ(decode64(key.PubB64, sodium_base64_VARIANT_ORIGINAL), pub);
  unsigned char derived[32];
  ASSERT_EQ(crypto_sign_ed25519_sk_to_pk(derived, bytes->data()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(derived), 32), pub);
  // keyFingerprint must equal the fingerprint of the raw 32 public bytes and be 32 characters
  // long.
  EXPECT_EQ(identity::keyFingerprint(key), identity::fingerprint(pub));
  EXPECT_EQ(identity::keyFingerprint(key).size(), 32u);
  // Two generations must not repeat a private key.
  EXPECT_NE(identity::generateKey()->PrivHex, key.PrivHex);
}

// Keys match case-insensitively, and an exact spelling wins even when a folded one appears first.
// Unknown members, even nested ones, are skipped. Null members and a null document leave fields
// empty. A wrong value type, or a top level that is not an object, fails with a message naming the
// field in lower case.
TEST(KeyFile, DecodeTable) {
  struct {
    const char* name;
    const char* text;
    identity::keyFile want;
    const char* error;  // nullptr when it decodes
  } cases[] = {
      {"exact",
       R"({"priv_hex":"p","pub_b64":"b","twin_id":"t","owner_id":"o","issuer":"i"})",
       {"p", "b", "t", "o", "i"},
       nullptr},
      {"case-insensitive",
       R"({"PRIV_HEX":"p","Pub_B64":"b","TWIN_id":"t"})",
       {"p", "b", "t", "", ""},
       nullptr},
      {"exact wins over folded",
       R"({"Twin_ID":"folded","twin_id":"exact"})",
       {"", "", "exact", "", ""},
       nullptr},
      {"unknown members",
       R"({"priv_hex":"p","extra":1,"nested":{"a":[1]}})",
       {"p", "", "", "", ""},
       nullptr},
      {"null members",
       R"({"priv_hex":null,"issuer":null,"twin_id":"t"})",
       {"", "", "t", "", ""},
       nullptr},
      {"null file", "null", {}, nullptr},
      {"empty object", "{}", {}, nullptr},
      {"number",
       R"({"priv_hex":12})",
       {},
       "json: cannot unmarshal number into field priv_hex of type string"},
      {"folded bool",
       R"({"ISSUER":true})",
       {},
       "json: cannot unmarshal bool into field issuer of type string"},
      {"array", "[]", {}, "json: cannot unmarshal array into a key file (an object)"},
      {"string", R"("x")", {}, "json: cannot unmarshal string into a key file (an object)"},
  };
  for (const auto& c : cases) {
    auto key = identity::decodeKeyFile(c.text);
    if (c.error != nullptr) {
      ASSERT_FALSE(key.ok()) << c.name;
      EXPECT_EQ(key.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(key.ok()) << c.name << ": " << key.error();
    // Decoded and expected keys are compared as encodeKeyFile text, covering all five fields at
    // once.
    EXPECT_EQ(identity::encodeKeyFile(*key), identity::encodeKeyFile(c.want)) << c.name;
  }
  // Reasons never quote the text: it may hold the private key.
  for (const char* bad : {"", "{", "not json", R"({"priv_hex":"c0ffee)",
                          "{\"priv_hex\":\"c0ffee\x01\"}", R"({"priv_hex":"c0ffee" x})"}) {
    // Whatever the parse failure, including a control byte inside the string, the message must not
    // contain the "c0ffee" key digits.
    auto key = identity::decodeKeyFile(bad);
    ASSERT_FALSE(key.ok()) << bad;
    EXPECT_EQ(key.error().find("c0ffee"), std::string::npos) << key.error();
  }
}

}  // namespace
