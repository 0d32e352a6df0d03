#include "board/fields.h"

#include <cmath>

#include "util/text.h"

namespace board {

std::optional<std::int64_t> wholeNumber(const json::Value& v) {
  if (v.type() == json::Value::Type::Int) return v.asInt();
  if (v.type() != json::Value::Type::Double) return std::nullopt;
  double d = v.asDouble();
  if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740992.0)
    return std::nullopt;
  return static_cast<std::int64_t>(d);
}

void Fields::fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
}

const json::Value* Fields::raw(std::string_view key) const {
  const json::Value* v = body_.find(key);
  return v && !v->isNull() ? v : nullptr;
}

const json::Value* Fields::lookup(std::string_view key, Need need, const char* what) {
  if (!ok()) return nullptr;
  const json::Value* v = raw(key);
  if (!v && need == Required) fail("missing field " + std::string(key) + " (" + what + ")");
  return v;
}

std::optional<std::string> Fields::text(std::string_view key, Need need) {
  const char* what = need == Required ? "a non-empty string" : "a string";
  const json::Value* v = lookup(key, need, what);
  if (!v) return std::nullopt;
  if (!v->isString() || (need == Required && util::trimSpace(v->asString()).empty())) {
    fail("field " + std::string(key) + " must be " + what);
    return std::nullopt;
  }
  return v->asString();
}

std::optional<std::int64_t> Fields::integer(std::string_view key, Need need, std::int64_t min,
                                            std::int64_t max) {
  std::string what = "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  const json::Value* v = lookup(key, need, what.c_str());
  if (!v) return std::nullopt;
  auto n = v->isNumber() ? wholeNumber(*v) : std::nullopt;
  if (!n || *n < min || *n > max) {
    fail("field " + std::string(key) + " must be " + what);
    return std::nullopt;
  }
  return n;
}

std::optional<double> Fields::positive(std::string_view key, double max) {
  const json::Value* v = lookup(key, Optional, "");
  if (!v) return std::nullopt;
  double d = v->isNumber() ? v->number() : 0;
  if (!v->isNumber() || !(d > 0) || d > max) {
    fail("field " + std::string(key) + " must be a number greater than 0 and at most " +
         std::to_string(static_cast<std::int64_t>(max)));
    return std::nullopt;
  }
  return d;
}

std::optional<bool> Fields::boolean(std::string_view key, Need need) {
  const json::Value* v = lookup(key, need, "true or false");
  if (!v) return std::nullopt;
  if (!v->isBool()) {
    fail("field " + std::string(key) + " must be true or false");
    return std::nullopt;
  }
  return v->asBool();
}

std::optional<std::vector<std::string>> Fields::strings(std::string_view key, Need need) {
  const json::Value* v = lookup(key, need, "an array of strings");
  if (!v) return std::nullopt;
  std::vector<std::string> out;
  bool good = v->isArray();
  if (good)
    for (const json::Value& e : v->asArray()) {
      if (!e.isString()) {
        good = false;
        break;
      }
      out.push_back(e.asString());
    }
  if (!good) {
    fail("field " + std::string(key) + " must be an array of strings");
    return std::nullopt;
  }
  return out;
}

}  // namespace board
