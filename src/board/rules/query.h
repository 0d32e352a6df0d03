// Query strings as the clients send them: pairs split at "&" and the first
// "=", "+" read as a space and %XX decoded (a "%" not followed by two hex
// digits stays as it is). Repeated keys keep every value, in order.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace board {

struct Query {
  std::vector<std::pair<std::string, std::string>> pairs;

  // The first value of key, or nullptr.
  const std::string* get(std::string_view key) const;
  // Every value of key.
  std::vector<std::string> all(std::string_view key) const;
};

Query parseQuery(std::string_view raw);

}  // namespace board
