/*
 * Checks the two names given to each kind of value: the bare word and the form with an English
 * article. Null reads "null" in both forms. A double and an int64 both name themselves "number",
 * so the two number representations look alike to callers.
 */
#include "json/type_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonTypeName, BareAndWithArticle) {
  const struct {
    json::Value value;
    std::string bare;
    std::string withArticle;
  } cases[] = {
      {json::Value(), "null", "null"},
      {json::Value(true), "bool", "a boolean"},
      {json::Value(1.5), "number", "a number"},
      {json::Value(std::int64_t{3}), "number", "a number"},
      {json::Value("s"), "string", "a string"},
      {json::Value(json::Array{}), "array", "an array"},
      {json::Value(json::Object{}), "object", "an object"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::typeName(c.value), c.bare);
    EXPECT_EQ(json::typeNameWithArticle(c.value), c.withArticle);
  }
}

}  // namespace
