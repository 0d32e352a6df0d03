/*
 * Reads typed members from a request body. Every reader goes through raw, which treats a null
 * member as absent. Those taking a Need also go through lookup, which refuses a missing required
 * member with a 400 that names the expected form. A present member of the wrong type or outside
 * its range gets a 400 from mustBe, using the same description. wholeNumber accepts JSON integers
 * as they are and doubles only when whole and within 2^53.
 */
#include "board/rules/fields.h"

#include <cmath>

#include "util/text.h"

namespace board {
namespace {

util::Error<Refusal> mustBe(std::string_view key, const std::string& what) {
  return refuse(400, "field " + std::string(key) + " must be " + what);
}

}  // namespace

// Int values pass with no range test. For doubles, 3.0 gives 3, while 3.5 or 1e300 give nothing.
std::optional<std::int64_t> wholeNumber(const json::Value& v) {
  if (v.type() == json::Value::Type::Int) return v.asInt();
  if (v.type() != json::Value::Type::Double) return std::nullopt;
  double d = v.asDouble();
  if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740992.0)
    return std::nullopt;
  return static_cast<std::int64_t>(d);
}

const json::Value* Fields::raw(std::string_view key) const {
  const json::Value* v = body_.find(key);
  // A null member is treated exactly like a missing one.
  return v && !v->isNull() ? v : nullptr;
}

Outcome<const json::Value*> Fields::lookup(std::string_view key, Need need,
                                           const std::string& what) const {
  const json::Value* v = raw(key);
  if (!v && need == Required)
    return refuse(400, "missing field " + std::string(key) + " (" + what + ")");
  return v;
}

Outcome<std::optional<std::string>> Fields::text(std::string_view key, Need need) const {
  // A required string must be non-blank after trimming. An optional one may be empty or blank.
  const std::string what = need == Required ? "a non-empty string" : "a string";
  BOARD_LET(v, lookup(key, need, what));
  if (!v) return std::optional<std::string>();
  if (!v->isString() || (need == Required && util::trimSpace(v->asString()).empty()))
    return mustBe(key, what);
  return std::optional<std::string>(v->asString());
}

Outcome<std::optional<std::int64_t>> Fields::integer(std::string_view key, Need need,
                                                     std::int64_t min, std::int64_t max) const {
  std::string what = "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  BOARD_LET(v, lookup(key, need, what));
  if (!v) return std::optional<std::int64_t>();
  // A string "5" is refused, while 5.0 is read as 5 and then range-checked.
  auto n = v->isNumber() ? wholeNumber(*v) : std::nullopt;
  if (!n || *n < min || *n > max) return mustBe(key, what);
  return n;
}

// There is no Need here, so an absent member is always accepted.
Outcome<std::optional<double>> Fields::positive(std::string_view key, double max) const {
  const json::Value* v = raw(key);
  if (!v) return std::optional<double>();
  double d = v->isNumber() ? v->number() : 0;
  // Writing !(d > 0) also refuses NaN. The message truncates max to a whole number.
  if (!v->isNumber() || !(d > 0) || d > max)
    return mustBe(key, "a number greater than 0 and at most " +
                           std::to_string(static_cast<std::int64_t>(max)));
  return std::optional<double>(d);
}

Outcome<std::optional<bool>> Fields::boolean(std::string_view key, Need need) const {
  BOARD_LET(v, lookup(key, need, "true or false"));
  if (!v) return std::optional<bool>();
  if (!v->isBool()) return mustBe(key, "true or false");
  return std::optional<bool>(v->asBool());
}

Outcome<std::optional<std::vector<std::string>>> Fields::strings(std::string_view key,
                                                                 Need need) const {
  BOARD_LET(v, lookup(key, need, "an array of strings"));
  if (!v) return std::optional<std::vector<std::string>>();
  // One non-string element refuses the whole array. Accepted elements keep their order and
  // duplicates.
  if (!v->isArray()) return mustBe(key, "an array of strings");
  std::vector<std::string> out;
  for (const json::Value& e : v->asArray()) {
    if (!e.isString()) return mustBe(key, "an array of strings");
    out.push_back(e.asString());
  }
  return std::optional<std::vector<std::string>>(std::move(out));
}

}  // namespace board
