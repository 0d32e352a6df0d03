// The tool server's standard input. Requests are handled one at a time, in
// the order they came, but the input is read on while a request waits on
// the service, so that a client's cancellation is seen in time: the lines
// read ahead wait their turn here, and a notifications/cancelled among them
// is applied as it arrives. It ends the exchange of the request in flight
// (nothing is written for that request) or takes a waiting request out of
// the queue; naming no pending request, it does nothing. A line is read
// (mcp/request_line.h) at most once, when a cancellation or the server
// first needs it, and what reading it gave goes along with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "mcp/request_line.h"
#include "platform/stdio.h"
#include "service/exchange.h"
#include "util/result.h"

namespace mcp {

// The bytes read ahead beyond which reading pauses until requests are
// handled.
inline constexpr std::size_t kReadAhead = 1048576;

class Input final : public service::Watcher {
 public:
  // How the input is read, and what waits on it (platform::readStdin and
  // platform::stdinHandle in the program).
  using Read = util::Result<platform::StdinRead> (*)(char* buf, std::size_t size, bool wait);
  Input(Read read, std::intptr_t handle) : read_(read), handle_(handle) {}

  // The next line to handle, newline included (the last one may have
  // none), waiting for input when none is queued; nullopt once the input
  // has ended and every line read is handled. It is the line in flight
  // until the next call.
  std::optional<std::string_view> next();

  // The line in flight, read: by a cancellation that came first, or now.
  // REQUIRES: next() gave a line.
  const util::Result<rpcReq>& request();

  // Whether the line in flight was cancelled: nothing is written for it.
  bool cancelled() const { return cancelled_; }

  // Bytes of the input, as read (the end: ended).
  void take(std::string_view bytes);
  void ended();

  // service::Watcher: the input is watched while the lines read ahead stay
  // under kReadAhead, until it ends.
  std::intptr_t handle() override;
  void ready() override;
  bool stopped() const override { return cancelled_; }

 private:
  // What reading a line gave (made in place, as the server's every line is
  // read through here), and the value of its id once a cancellation has
  // compared it.
  struct LineRead {
    explicit LineRead(std::string_view line) : request(readRequest(line)) {}
    // Whether the line is a request whose id is the same JSON value as id:
    // a number equal to the number, or a string equal to the string.
    bool hasId(const json::Value& id);

    util::Result<rpcReq> request;
    std::optional<json::Value> idValue;
  };
  // A line waiting, and what reading it gave if a cancellation read it
  // (held apart, as few waiting lines are read).
  struct Line {
    std::string text;
    std::unique_ptr<LineRead> read;
  };
  static LineRead& readOf(Line& line);
  LineRead& currentRead();

  // Reads once; an error ends the input as its end does.
  void readSome(bool wait);
  // One whole line read: queued, and a cancellation applied first.
  void arrived(std::string text);
  // Ends the request in flight or takes a queued one out, when its id is id.
  void cancel(const json::Value& id);

  Read read_;
  std::intptr_t handle_;
  std::deque<Line> queue_;
  std::size_t queued_ = 0;  // bytes in queue_ and partial_
  std::string partial_;     // a line not yet ended
  bool ended_ = false;
  std::string current_;                  // the line in flight
  std::optional<LineRead> currentRead_;  // and its reading, once read
  bool inFlight_ = false;
  bool cancelled_ = false;
};

}  // namespace mcp
