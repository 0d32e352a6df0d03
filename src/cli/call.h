// The command line's exchange with the service: whole answers (up to a
// large bound), Content-Type on every request, and any failure is fatal.
#pragma once

#include <string_view>

#include "cli/options.h"
#include "market/client.h"

namespace cli {

// Answers are read whole up to 256 MiB; a body that is not an object or
// null is shown as {"_raw": text}, an empty one too.
extern const market::AnswerRules kAnswerRules;

// The client for o.base (used as typed: no trailing slash is removed).
market::Client client(const Options& o);

// Sends r with the assertion (none when empty). A request that cannot be
// built dies with "构造请求失败: …", a transport failure with
// "请求 <method> <path> 失败: …".
service::Answer send(const Options& o, const market::EndpointCall& r, std::string_view assertion);

// Dies with the message for a failed send.
[[noreturn]] void dieSending(const market::SendFailure& f);

// Sends as send does and prints the answer as printJSON would, writing it
// straight from the body text: a large answer is never held decoded.
void callAndPrint(const Options& o, const market::EndpointCall& r, std::string_view assertion);

}  // namespace cli
