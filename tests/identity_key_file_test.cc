// The key file's form, its decoding, and generated keys.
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


// encodeKeyFile writes the five fields as a two-space-indented object in the fixed order priv_hex,
// pub_b64, twin_id, owner_id, issuer, with no trailing newline. An empty field is still written,
// as "".
TEST(KeyFile, FileForm) {
  identity::keyFile key{"ab", "cd", "tw", "", "oktu"};
  EXPECT_EQ(identity::encodeKeyFile(key),
            "{\n  \"priv_hex\": \"ab\",\n  \"pub_b64\": \"cd\",\n  \"twin_id\": \"tw\",\n"
            "  \"owner_id\": \"\",\n  \"issuer\": \"oktu\"\n}");
}

// A generated key holds 64 private bytes as 128 lowercase hex digits and 32 public bytes as 44
// characters of padded standard base64, and it leaves the three identity fields empty.
TEST(KeyFile, GeneratedKey) {
  identity::keyFile key = *identity::generateKey();
  EXPECT_EQ(key.PrivHex.size(), 128u);
  EXPECT_EQ(key.PrivHex.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(key.PubB64.size(), 44u);
  EXPECT_EQ(key.TwinID + key.OwnerID + key.Issuer, "");
  auto bytes = identity::decodePrivHex(key.PrivHex);
  ASSERT_TRUE(bytes);
  // The last 32 of the 64 private bytes must equal the public key, and libsodium's own derivation
  // from those bytes must give the same 32 bytes.
  std::string pub(reinterpret_cast<const char*>(bytes->data()) + 32, 32);
  EXPECT_EQ(decode64(key.PubB64, sodium_base64_VARIANT_ORIGINAL), pub);
  unsigned char derived[32];
  ASSERT_EQ(crypto_sign_ed25519_sk_to_pk(derived, bytes->data()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(derived), 32), pub);
  // The key file's fingerprint is the fingerprint of its raw public bytes, and it is 32 characters
  // long.
  EXPECT_EQ(identity::keyFingerprint(key), identity::fingerprint(pub));
  EXPECT_EQ(identity::keyFingerprint(key).size(), 32u);
  // A second generation must give a different private key.
  EXPECT_NE(identity::generateKey()->PrivHex, key.PrivHex);
}

// Member names match without regard to case, but an exact match wins whatever its position in the
// text. Unknown members are skipped, a null member leaves its field empty, and a null document
// gives an empty key. Type errors name the field in lower case even when the text spelled it
// ISSUER.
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
    // Both sides are compared through encodeKeyFile, which puts all five fields into one string.
    EXPECT_EQ(identity::encodeKeyFile(*key), identity::encodeKeyFile(c.want)) << c.name;
  }
  // Reasons never quote the text: it may hold the private key.
  for (const char* bad : {"", "{", "not json", R"({"priv_hex":"c0ffee)",
                          "{\"priv_hex\":\"c0ffee\x01\"}", R"({"priv_hex":"c0ffee" x})"}) {
    // These inputs fail inside or around the private key text. None of their messages may contain
    // the "c0ffee" digits.
    auto key = identity::decodeKeyFile(bad);
    ASSERT_FALSE(key.ok()) << bad;
    EXPECT_EQ(key.error().find("c0ffee"), std::string::npos) << key.error();
  }
}

}  // namespace
