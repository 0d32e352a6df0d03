/*
 * Reads typed values out of a tool call's argument object with lenient fallbacks. Each reader
 * looks its key up through member, which gives null for a missing key, then takes only the JSON
 * types it can use and returns a default or empty value for the rest; requireArg alone reports an
 * error.
 */
#include "mcp/args.h"

#include <cmath>
#include <limits>
#include <utility>

#include "util/decimal.h"
#include "util/text.h"

namespace mcp {
namespace {

using json::Value;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();



std::int64_t truncateDouble(double d) {
  if (std::isnan(d)) return 0;
  double t = std::trunc(d);
  if (t >= 9223372036854775808.0) return kMax;
  if (t < -9223372036854775808.0) return kMin;
  return static_cast<std::int64_t>(t);
}

const Value* member(const json::Object& args, std::string_view k) {
  auto it = args.find(k);
  return it == args.end() ? nullptr : &it->second;
}

}  // namespace


util::Result<std::string_view> requireArg(const json::Object& args, std::string_view k) {
  const Value* v = member(args, k);
  // Blankness is judged on the trimmed text, but the untrimmed string is returned; the view is
  // valid only while args is.
  if (v != nullptr && v->isString() && !util::trimSpace(v->asString()).empty()) {
    return std::string_view(v->asString());
  }
  return util::fail("缺少必填参数 " + std::string(k));
}

std::string exactArg(const json::Object& args, std::string_view k) {
  const Value* v = member(args, k);
  return v != nullptr && v->isString() ? v->asString() : std::string();
}

std::string trimmedArg(const json::Object& args, std::string_view k) {
  const Value* v = member(args, k);
  if (v == nullptr || !v->isString()) return "";
  return std::string(util::trimSpace(v->asString()));
}

std::int64_t intArg(const json::Object& args, std::string_view k, std::int64_t d) {
  const Value* v = member(args, k);
  if (v == nullptr) return d;
  if (v->type() == Value::Type::Int) return v->asInt();
  if (v->type() == Value::Type::Double) return truncateDouble(v->asDouble());
  // A string goes through parseDecimal with saturation, so an overlong run of digits clamps; a
  // string that does not parse, such as abc, yields d.
  if (v->isString()) return util::parseDecimal(v->asString(), util::Overflow::Saturate).value_or(d);
  return d;
}

std::vector<std::string> listArg(const json::Object& args, std::string_view k) {
  const Value* v = member(args, k);
  std::vector<std::string> out;
  if (v == nullptr) return out;
  // A string is split on commas instead; array elements that are not strings or are blank after
  // trimming are skipped, and any other type gives an empty list.
  if (v->isString()) return util::splitTrimmed(v->asString());
  if (!v->isArray()) return out;
  for (const Value& e : v->asArray()) {
    if (!e.isString()) continue;
    std::string_view t = util::trimSpace(e.asString());
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

}  // namespace mcp
