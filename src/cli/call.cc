/*
 * Builds the command line's client from shared answer rules and turns every failed send into a
 * fatal message; send and callAndPrint go through client and dieSending, so each returns an answer
 * or ends the run.
 */
#include "cli/call.h"

#include "cli/output.h"
#include "platform/die.h"

namespace cli {

const market::AnswerRules kAnswerRules{
    .bodyLimit = std::size_t{256} << 20,
    .failOverLimit = true,
    .contentTypeAlways = true,
    .rawKey = "_raw",
    .emptyIsObject = false,
};

market::Client client(const Options& o) {
  return market::Client(service::defaultExchanger(), o.base, kAnswerRules);
}

void dieSending(const market::SendFailure& f) {
  if (f.failure.kind == service::Failure::Kind::Build) {
    platform::die("构造请求失败: " + f.failure.reason);
  }
  platform::die("请求 " + f.method + " " + f.path + " 失败: " + f.failure.reason);
}

service::Answer send(const Options& o, const market::EndpointCall& r, std::string_view assertion) {
  auto got = client(o).send(r, assertion);
  if (!got) dieSending(got.error());
  return std::move(*got);
}

void callAndPrint(const Options& o, const market::EndpointCall& r, std::string_view assertion) {
  service::Answer got = send(o, r, assertion);
  printAnswer(got.status, got.body);
}

}  // namespace cli
