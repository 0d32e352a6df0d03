// The key file decoder, the hexadecimal key decoding and signing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "identity/key_file.h"
#include "identity/sign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)identity::decodePrivHex(text);
  // The decodePrivHex result is discarded; only an accepted key file goes on to encoding and
  // signing.
  auto key = identity::decodeKeyFile(text);
  if (!key) return 0;
  (void)identity::encodeKeyFile(*key);
  // The clock starts at a fixed nanosecond count and rises by one per reading, so every run signs
  // with the same times.
  std::int64_t t = 1700000000LL * 1000000000LL;
  (void)identity::sign(*key, [&] { return t++; });
  return 0;
}
