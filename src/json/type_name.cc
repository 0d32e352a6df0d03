/*
 * Maps each value type to a pair of message names, bare and with an article, and the two public
 * functions each pick one field of that pair.
 */
#include "json/type_name.h"

namespace json {
namespace {

struct Names {
  const char* bare;
  const char* withArticle;
};

Names namesOf(Value::Type type) {
  switch (type) {
    case Value::Type::Null: return {"null", "null"};
    case Value::Type::Bool: return {"bool", "a boolean"};
    // Doubles and exact int64 integers share one name, so messages never tell the two kinds of
    // number apart.
    case Value::Type::Double:
    case Value::Type::Int: return {"number", "a number"};
    case Value::Type::String: return {"string", "a string"};
    case Value::Type::ArrayT: return {"array", "an array"};
    case Value::Type::ObjectT: return {"object", "an object"};
  }
  // Reached only when the type holds a value outside the seven enumerators, since the switch
  // covers each of them.
  return {"value", "a value"};
}

}  // namespace

const char* typeName(const Value& v) { return namesOf(v.type()).bare; }

const char* typeNameWithArticle(const Value& v) { return namesOf(v.type()).withArticle; }

}  // namespace json
