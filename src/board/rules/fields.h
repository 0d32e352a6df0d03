// Reading the members of a request body with their types checked. Each
// reader answers the member, nothing when it is absent (or null), or the
// 400 refusal that describes what the member must be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/store/store.h"
#include "json/value.h"

namespace board {

// A JSON number that is a whole number within +-2^53.
std::optional<std::int64_t> wholeNumber(const json::Value& v);

class Fields {
 public:
  explicit Fields(const json::Value& body) : body_(body) {}

  enum Need { Optional, Required };

  // A string; a required one must not be blank.
  Outcome<std::optional<std::string>> text(std::string_view key, Need need) const;
  // A whole number from min to max.
  Outcome<std::optional<std::int64_t>> integer(std::string_view key, Need need, std::int64_t min,
                                               std::int64_t max) const;
  // Any number greater than 0 and at most max.
  Outcome<std::optional<double>> positive(std::string_view key, double max) const;
  Outcome<std::optional<bool>> boolean(std::string_view key, Need need) const;
  // An array of strings.
  Outcome<std::optional<std::vector<std::string>>> strings(std::string_view key, Need need) const;
  // The member as it is, when present and not null.
  const json::Value* raw(std::string_view key) const;

 private:
  Outcome<const json::Value*> lookup(std::string_view key, Need need, const std::string& what) const;
  const json::Value& body_;
};

}  // namespace board
