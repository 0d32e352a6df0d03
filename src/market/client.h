// Sending a market request and reading its answer, with the rules of the
// face that sends it. The two faces read answers differently (how much of a
// body, what a body that is not an object becomes, when Content-Type goes
// out); each passes its AnswerRules, and everything else is done once here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/json.h"
#include "market/request.h"
#include "service/exchange.h"
#include "util/result.h"

namespace market {

struct AnswerRules {
  std::size_t bodyLimit;   // read at most this many bytes of an answer
  bool failOverLimit;      // past it: the exchange fails (true), or the body is cut (false)
  bool contentTypeAlways;  // Content-Type on every request (true), or only with a body
  std::string_view rawKey; // the member that holds a body which is not an object or null
  bool emptyIsObject;      // an empty body reads as {} (true), or as {rawKey: ""} (false)
};

// Why a request could not be built or sent, and which request it was.
struct SendFailure {
  std::string method;
  std::string path;  // with its query, without the base
  service::Failure failure;
};

class Client {
 public:
  // base is used as given; paths are appended to it.
  Client(service::Exchanger& exchanger, std::string base, const AnswerRules& rules);

  // Sends r, with X-Oktu-Assertion when assertion is not empty. The body
  // holds at most rules().bodyLimit bytes.
  util::Result<service::Answer, SendFailure> send(const EndpointCall& r,
                                                  std::string_view assertion) const;

  const AnswerRules& rules() const { return rules_; }

 private:
  service::Exchanger& exchanger_;
  std::string base_;
  AnswerRules rules_;
};

// The answer a body holds: the object or null it decodes to, else
// {rawKey: body} (an empty body: {} when rules.emptyIsObject).
json::Value decodeAnswer(std::string body, const AnswerRules& rules);

// The indented JSON of decodeAnswer(body), written straight from the bytes
// to sink in pieces, so that a large answer is never held decoded.
void renderAnswer(std::string_view body, const AnswerRules& rules, const json::Sink& sink);

// The same as one text; past indentedLimit bytes the compact form instead
// (an answer nested thousands deep runs to gigabytes when indented).
std::string renderAnswer(std::string_view body, const AnswerRules& rules,
                         std::size_t indentedLimit);

// The same text appended to out as the content of a JSON string: what
// json::writeString would put between its quotes.
void renderAnswerEscaped(std::string& out, std::string_view body, const AnswerRules& rules,
                         std::size_t indentedLimit);

// The indented JSON of v, compact past indentedLimit bytes.
std::string renderValue(const json::Value& v, std::size_t indentedLimit);

}  // namespace market
