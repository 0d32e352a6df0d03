// The names of JSON value types as the program's messages write them.
#pragma once

#include "json/value.h"

namespace json {

// The bare name, as the key file's decoding errors write it: null, bool,
// number, string, array, object.
const char* typeName(const Value& v);

// The name with its article, as the tool server's errors write it: null,
// a boolean, a number, a string, an array, an object.
const char* typeNameWithArticle(const Value& v);

}  // namespace json
