/*
 * Converts bytes to Base64 text and back, in the standard alphabet with padding and in the
 * URL-safe alphabet without it; the four public functions only choose the alphabet and the padding
 * rule. encode packs each three input bytes into a 24-bit group and writes four 6-bit characters,
 * then handles a one- or two-byte tail. decode shifts each character's 6 bits into a small window
 * and gives out a byte whenever 8 bits are waiting. It then rejects leftover bits, and any padding
 * that does not match, so that each text decodes only one way.
 */
#include "util/base64.h"

#include <cstdint>

namespace util {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURLSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

enum class Padding { With, Without };

std::string encode(std::string_view bytes, const char* alphabet, Padding padding) {
  std::string out;
  // Room for the padded form: 4 bytes give (4+2)/3*4 = 8 characters; the unpadded form is never
  // longer.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 |
                                static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(group >> shift) & 0x3F];
  }
  // One or two bytes remain: one byte gives two characters and "==", two bytes give three
  // characters and "=" when padding is on.
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
  if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
  out += alphabet[group >> 18];
  out += alphabet[(group >> 12) & 0x3F];
  if (rest == 2) out += alphabet[(group >> 6) & 0x3F];
  // 3 - rest is the padding count: rest 1 gives 2 '=' and rest 2 gives 1.
  if (padding == Padding::With) out.append(3 - rest, '=');
  return out;
}

// The value of c in the alphabet whose last two characters are c62 and
// c63, or -1.
int sextet(char c, char c62, char c63) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == c62) return 62;
  if (c == c63) return 63;
  return -1;
}

std::optional<std::string> decode(std::string_view text, char c62, char c63, Padding padding) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int pending = 0;  // bits read and not yet given out, 0 to 7
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const int value = sextet(text[i], c62, c63);
    // The first character outside the alphabet, '=' included, ends the data; what follows it is
    // checked against the padding rule after the loop.
    if (value < 0) break;
    // Only 12 bits are kept, since at most 12 bits are ever waiting at once (pending before adding
    // is 0, 2, 4 or 6).
    bits = (bits << 6 | static_cast<std::uint32_t>(value)) & 0xFFF;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out += static_cast<char>((bits >> pending) & 0xFF);
    }
  }
  // A lone last character (6 bits) makes no byte; the bits left over after
  // two or three characters must be zero.
  if (pending > 4 || (bits & ((1u << pending) - 1)) != 0) return std::nullopt;
  // Two characters are followed by "==", three by "=".
  const std::size_t pads = padding == Padding::With ? static_cast<std::size_t>(pending / 2) : 0;
  // The rest of the text must be exactly the expected '=' characters. A stray character in the
  // middle, or extra or missing padding, leaves a rest that fails here.
  if (text.size() - i != pads || text.substr(i).find_first_not_of('=') != std::string_view::npos)
    return std::nullopt;
  return out;
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  return encode(bytes, kStandard, Padding::With);
}

std::string encodeBase64URL(std::string_view bytes) {
  return encode(bytes, kURLSafe, Padding::Without);
}

// sextet finds the first 62 values by letter and digit ranges, so each decoder passes only its
// alphabet's last two characters.
std::optional<std::string> decodeBase64(std::string_view text) {
  return decode(text, '+', '/', Padding::With);
}

std::optional<std::string> decodeBase64URL(std::string_view text) {
  return decode(text, '-', '_', Padding::Without);
}

}  // namespace util
