#include "mcp/request_line.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "json/json.h"
#include "json/raw.h"
#include "json/type_name.h"
#include "util/utf8.h"

namespace mcp {
namespace {

// The value of a member's raw text (checked JSON): a string without escapes
// and an empty object are taken as they stand, anything else decoded.
json::Value valueOf(std::string_view raw) {
  if (raw.size() >= 2 && raw.front() == '"' && raw.find('\\') == std::string_view::npos) {
    return json::Value(std::string(raw.substr(1, raw.size() - 2)));
  }
  if (raw == "{}") return json::Value(json::Object{});
  auto v = json::decode(raw);
  return v ? std::move(*v) : json::Value();
}

json::Value memberOrNull(const json::RawMembers& members, std::string_view key) {
  const std::optional<std::string_view> raw = members.find(key);
  return raw ? valueOf(*raw) : json::Value();
}

// Why a line that did not read as an object cannot be served, in the
// decoder's words.
util::Result<rpcReq> notAnObject(std::string_view line) {
  auto decoded = json::decode(line);
  if (!decoded) return util::fail(decoded.error());
  return util::fail(std::string("the request is ") + json::typeNameWithArticle(*decoded) + ", not an object");
}

// The handshake era reads jsonrpc and method as strings: absent or null
// is "", another type an error.
util::Status stringOrNull(const json::Value& v, std::string_view key) {
  if (v.isNull() || v.isString()) return {};
  return util::fail("member " + std::string(key) + " is " + json::typeNameWithArticle(v) + ", not a string");
}

// Whether the raw text of a JSON number is an integer: no digit other than
// 0 after the decimal point once the exponent has moved it, so 1.0 and 5e2
// are. (A number past the range of a double does not decode at all.)
bool integralNumber(std::string_view raw) {
  std::size_t i = raw.starts_with('-') ? 1 : 0;
  std::string digits;
  auto isDigit = [&](std::size_t at) { return at < raw.size() && raw[at] >= '0' && raw[at] <= '9'; };
  while (isDigit(i)) digits.push_back(raw[i++]);
  std::int64_t point = static_cast<std::int64_t>(digits.size());
  if (i < raw.size() && raw[i] == '.') {
    for (++i; isDigit(i); ++i) digits.push_back(raw[i]);
  }
  if (i < raw.size() && (raw[i] == 'e' || raw[i] == 'E')) {
    ++i;
    const bool negative = i < raw.size() && raw[i] == '-';
    if (i < raw.size() && (raw[i] == '-' || raw[i] == '+')) ++i;
    std::int64_t exponent = 0;
    for (; isDigit(i); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (raw[i] - '0'), 100000);
    point += negative ? -exponent : exponent;
  }
  for (std::int64_t k = std::max<std::int64_t>(point, 0); k < static_cast<std::int64_t>(digits.size()); ++k) {
    if (digits[static_cast<std::size_t>(k)] != '0') return false;
  }
  return true;
}

}  // namespace

util::Result<rpcReq> readRequest(std::string_view line) {
  // Bytes that are not UTF-8 read as U+FFFD, as the decoder reads them, so
  // that the id echoed is valid text.
  std::string repaired;
  std::string_view text = line;
  if (!util::validUTF8(line)) {
    repaired = json::toValidUTF8(line);
    text = repaired;
  }
  const std::optional<json::RawText> raw = json::RawText::read(text);
  if (!raw || !raw->top().starts_with('{')) return notAnObject(line);
  const json::RawMembers top = raw->members(raw->top());

  rpcReq req;
  req.JSONRPC = memberOrNull(top, "jsonrpc");
  req.Method = memberOrNull(top, "method");
  // The id goes back exactly as it came, only compacted.
  if (auto id = top.find("id")) req.ID = json::compactRaw(*id);
  const json::RawMembers params = raw->members(top.find("params").value_or(""));
  std::optional<std::string_view> meta;
  json::Object& kept = req.Params.asObject();
  for (const json::RawMember& m : params) {
    if (m.is("_meta")) {
      meta = m.value;  // the last of a repeated key
    } else {
      kept.insert_or_assign(m.name(), valueOf(m.value));
    }
  }
  const bool initialize = req.Method.isString() && req.Method.asString() == "initialize";
  if (meta && !initialize) {
    const json::RawMembers declared = raw->members(*meta);
    if (auto version = declared.find(kVersionKey)) {
      req.era = Era::Modern;
      req.Version = valueOf(*version);
      req.Capabilities = memberOrNull(declared, kCapabilitiesKey);
    }
  }
  return req;
}

util::Status servable(const rpcReq& req) {
  if (req.era == Era::Modern) return {};
  if (auto ok = stringOrNull(req.JSONRPC, "jsonrpc"); !ok) return ok;
  return stringOrNull(req.Method, "method");
}

bool usableId(std::string_view raw) {
  if (raw.starts_with('"')) return true;
  if (raw.starts_with('-') || (!raw.empty() && raw[0] >= '0' && raw[0] <= '9')) return integralNumber(raw);
  return false;
}

}  // namespace mcp
