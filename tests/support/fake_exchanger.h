// A stand-in for the service exchange in tool-server tests and the
// tool-server fuzzer: it keeps every request it is given and answers from a
// queue (then 200 {"ok":true}).
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "service/exchange.h"

namespace mcptest {

class FakeExchanger : public service::Exchanger {
 public:
  using Outcome = util::Result<service::Answer, service::Failure>;

  void answer(long status, std::string body) {
    service::Answer a;
    a.status = status;
    a.body = std::move(body);
    queue_.emplace_back(std::move(a));
  }
  void fail(std::string reason) {
    queue_.emplace_back(util::fail(service::Failure{service::Failure::Kind::Transport, std::move(reason)}));
  }
  void push(Outcome outcome) { queue_.push_back(std::move(outcome)); }

  Outcome exchange(const service::Request& request) override {
    requests.push_back(request);
    if (queue_.empty()) {
      service::Answer a;
      a.status = 200;
      a.body = R"({"ok":true})";
      return a;
    }
    Outcome o = std::move(queue_.front());
    queue_.pop_front();
    return o;
  }

  std::vector<service::Request> requests;

 private:
  std::deque<Outcome> queue_;
};

}  // namespace mcptest
