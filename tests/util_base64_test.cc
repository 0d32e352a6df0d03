// Base64 both ways: the RFC's vectors, and the texts a strict decoder must
// refuse, each of which a lenient one would read as some bytes.
#include "util/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// RFC 4648 section 10, plus the two characters where the alphabets differ.
TEST(Base64, Rfc4648Vectors) {
  // The URL-safe column drops padding, so "f" encodes as "Zg" there and as "Zg==" in the standard
  // form. The three NUL bytes are built with an explicit length, since a literal would end at the
  // first NUL.
  struct {
    std::string bytes;
    const char* standard;
    const char* urlSafe;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff", "+/8=", "-_8"},
      {std::string("\0\0\0", 3), "AAAA", "AAAA"},
  };
  // Each row is checked in both directions and both alphabets, and the decoded optional is
  // compared with the plain bytes.
  for (const auto& c : cases) {
    EXPECT_EQ(util::encodeBase64(c.bytes), c.standard) << c.bytes;
    EXPECT_EQ(util::encodeBase64URL(c.bytes), c.urlSafe) << c.bytes;
    EXPECT_EQ(util::decodeBase64(c.standard), c.bytes) << c.standard;
    EXPECT_EQ(util::decodeBase64URL(c.urlSafe), c.bytes) << c.urlSafe;
  }
}

TEST(Base64, EveryByteAndLengthComesBack) {
  std::string bytes;
  // Bytes 255 down to 0, so every byte value appears once.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(255 - i);
  for (std::size_t n = 0; n <= 7; ++n) {
    // Steps of 61 give offsets 0, 61, 122, 183 and 244. Lengths 0 to 7 cover each remainder modulo
    // 3, so every padding form occurs.
    for (std::size_t at = 0; at + n <= bytes.size(); at += 61) {
      const std::string piece = bytes.substr(at, n);
      EXPECT_EQ(util::decodeBase64(util::encodeBase64(piece)), piece) << n << " at " << at;
      EXPECT_EQ(util::decodeBase64URL(util::encodeBase64URL(piece)), piece) << n << " at " << at;
    }
  }
  EXPECT_EQ(util::decodeBase64(util::encodeBase64(bytes)), bytes);
}

TEST(Base64, StrictDecodingRefuses) {
  struct {
    const char* text;
    bool standard;  // the standard form, else the URL-safe one
    const char* why;
  } cases[] = {
      {"Zg", true, "padding missing"},
      {"Zg=", true, "padding short"},
      {"Zg===", true, "padding long"},
      {"Zm9v=", true, "padding after a full group"},
      {"Zg==Zg==", true, "padding inside"},
      {"=", true, "padding alone"},
      {"Zh==", true, "unused bits set after two characters"},
      {"Zm9=", true, "unused bits set after three characters"},
      {"Z===", true, "a lone character"},
      {"Zm9vY", false, "a lone character"},
      {"Zg==", false, "padding in the URL-safe form"},
      {"Zh", false, "unused bits set after two characters"},
      {"-_8=", true, "the URL-safe alphabet in the standard form"},
      {"+/8", false, "the standard alphabet in the URL-safe form"},
      {"Zm9v\n", true, "a line end"},
      {" Zm9v", true, "a leading space"},
      {"Zm 9v", false, "a space inside"},
      {"Zm9v\xc3\xa9", false, "a non-ASCII character"},
  };
  // Every row must decode to nullopt. In "Zh==", for example, the second character 'h' is 33,
  // whose low four bits 0001 fall outside the single decoded byte, while 'g' (32) leaves them
  // zero.
  for (const auto& c : cases) {
    const auto decoded = c.standard ? util::decodeBase64(c.text) : util::decodeBase64URL(c.text);
    EXPECT_FALSE(decoded.has_value()) << c.why << ": " << c.text;
  }
  // Built with length 5 because a char pointer would end the text before the NUL.
  EXPECT_EQ(util::decodeBase64(std::string("Zm9v\0", 5)), std::nullopt) << "a NUL after the text";
}

}  // namespace
