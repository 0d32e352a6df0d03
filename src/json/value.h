// The JSON value type of the program: null, boolean, number, string, array
// or object. Numbers decoded from outside input are doubles; integers the
// program builds itself (bounties, amounts, limits) are kept as exact int64.
// Object members are kept in ascending byte order of their keys, which is
// the order the writer prints them in. Destroying a value never recurses, so
// a value of any depth can be dropped; copying and comparing do recurse.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

class Value {
 public:
  enum class Type { Null, Bool, Double, Int, String, ArrayT, ObjectT };

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(double d) : v_(d) {}
  Value(std::int64_t i) : v_(i) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Value(const Value&) = default;
  Value(Value&&) = default;
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) = default;
  ~Value() {
    if (hasNestedContainer()) destroyNested();
  }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isNumber() const { return type() == Type::Double || type() == Type::Int; }
  bool isString() const { return type() == Type::String; }
  bool isArray() const { return type() == Type::ArrayT; }
  bool isObject() const { return type() == Type::ObjectT; }

  // REQUIRES: the value has the type named.
  bool asBool() const { return std::get<bool>(v_); }
  std::int64_t asInt() const { return std::get<std::int64_t>(v_); }
  double asDouble() const { return std::get<double>(v_); }
  // Either kind of number as a double. REQUIRES: isNumber().
  double number() const {
    return type() == Type::Int ? static_cast<double>(asInt()) : asDouble();
  }
  const std::string& asString() const { return std::get<std::string>(v_); }
  const Array& asArray() const { return std::get<Array>(v_); }
  Array& asArray() { return std::get<Array>(v_); }
  const Object& asObject() const { return std::get<Object>(v_); }
  Object& asObject() { return std::get<Object>(v_); }

  // The member named key of an object, or nullptr when this is not an
  // object or has no such member.
  const Value* find(std::string_view key) const {
    if (!isObject()) return nullptr;
    auto it = asObject().find(key);
    return it == asObject().end() ? nullptr : &it->second;
  }

  // Sets a member. REQUIRES: isObject() or isNull() (a null becomes {}).
  Value& set(std::string key, Value v) {
    if (isNull()) v_ = Object{};
    return std::get<Object>(v_).insert_or_assign(std::move(key), std::move(v)).first->second;
  }

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  bool isContainer() const { return isArray() || isObject(); }

  bool hasNestedContainer() const {
    if (const auto* a = std::get_if<Array>(&v_)) {
      for (const Value& e : *a)
        if (e.isContainer()) return true;
    } else if (const auto* o = std::get_if<Object>(&v_)) {
      for (const auto& member : *o)
        if (member.second.isContainer()) return true;
    }
    return false;
  }

  // Moves the container children out to pending and drops the rest.
  void moveChildrenTo(std::vector<Value>& pending) {
    if (auto* a = std::get_if<Array>(&v_)) {
      for (Value& e : *a)
        if (e.isContainer()) pending.push_back(std::move(e));
      a->clear();
    } else if (auto* o = std::get_if<Object>(&v_)) {
      for (auto& member : *o)
        if (member.second.isContainer()) pending.push_back(std::move(member.second));
      o->clear();
    }
  }

  // Takes the tree apart level by level with a work list: every value
  // destroyed on the way has no nested containers left.
  void destroyNested() {
    std::vector<Value> pending;
    moveChildrenTo(pending);
    while (!pending.empty()) {
      Value v = std::move(pending.back());
      pending.pop_back();
      v.moveChildrenTo(pending);
    }
  }

  std::variant<std::nullptr_t, bool, double, std::int64_t, std::string, Array, Object> v_;
};

}  // namespace json
