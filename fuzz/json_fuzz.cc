// JSON decoding, then both writer forms; the compact text must decode back
// to an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = json::decode(text);
  if (!v) return 0;
  std::string compact = json::write(*v, json::Style::Compact);
  std::string indented = json::write(*v, json::Style::Indented);
  auto back = json::decode(compact);
  if (!back || !(*back == *v)) std::abort();
  auto again = json::decode(indented);
  if (!again || !(*again == *v)) std::abort();
  return 0;
}
