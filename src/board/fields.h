// Reading the members of a request body with their types checked. The
// first member that is missing or of the wrong type is remembered, and
// error() describes it; every reader after that returns nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace board {

// A JSON number that is a whole number within +-2^53.
std::optional<std::int64_t> wholeNumber(const json::Value& v);

class Fields {
 public:
  explicit Fields(const json::Value& body) : body_(body) {}

  enum Need { Optional, Required };

  // A string; a required one must not be blank. Absent or null: nothing.
  std::optional<std::string> text(std::string_view key, Need need);
  // A whole number from min to max.
  std::optional<std::int64_t> integer(std::string_view key, Need need, std::int64_t min,
                                      std::int64_t max);
  // Any number greater than 0 and at most max.
  std::optional<double> positive(std::string_view key, double max);
  std::optional<bool> boolean(std::string_view key, Need need);
  // An array of strings (null or absent: nothing).
  std::optional<std::vector<std::string>> strings(std::string_view key, Need need);
  // The member as it is, when present and not null.
  const json::Value* raw(std::string_view key) const;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Records a failure found by the caller (the first one wins).
  void fail(std::string message);

 private:
  const json::Value* lookup(std::string_view key, Need need, const char* what);
  const json::Value& body_;
  std::string error_;
};

}  // namespace board
