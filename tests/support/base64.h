// Base64 decoding for tests that look inside keys and assertions.
#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

namespace testsupport {

// The bytes of text in the given libsodium Base64 variant, or "<bad base64>".
inline std::string decode64(std::string_view text, int variant) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, nullptr, variant) != 0) {
    return "<bad base64>";
  }
  out.resize(len);
  return out;
}

}  // namespace testsupport
