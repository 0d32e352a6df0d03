// JSON decoding, then both writer forms; the compact text must decode back
// to an equal value. Writing straight from the text must accept the same
// texts and give the same bytes as decoding and writing, and its quoted form
// the bytes writeString makes of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = json::decode(text);
  std::string direct;
  const bool transcoded = json::transcode(direct, text, json::Style::Indented, json::Accept::Any);
  if (transcoded != v.ok()) std::abort();
  if (!v) return 0;
  std::string compact = json::write(*v, json::Style::Compact);
  std::string indented = json::write(*v, json::Style::Indented);
  if (direct != indented) std::abort();
  std::string quoted, escaped;
  if (!json::transcodeQuoted(quoted, text, json::Style::Indented, json::Accept::Any)) std::abort();
  json::writeString(escaped, indented);
  if (quoted != std::string_view(escaped).substr(1, escaped.size() - 2)) std::abort();
  direct.clear();
  if (!json::transcode(direct, text, json::Style::Compact, json::Accept::Any) || direct != compact) std::abort();
  auto back = json::decode(compact);
  if (!back || !(*back == *v)) std::abort();
  auto again = json::decode(indented);
  if (!again || !(*again == *v)) std::abort();
  return 0;
}
