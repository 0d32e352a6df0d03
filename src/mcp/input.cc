#include "mcp/input.h"

#include <utility>

#include "json/json.h"

namespace mcp {
namespace {

// The requestId of a request read that is a notifications/cancelled (a
// message with that method and no id), in either era; nullopt for any
// other. A requestId that is missing or no id at all gives null, which
// names no request.
std::optional<json::Value> cancelledId(const util::Result<rpcReq>& read) {
  if (!read || !read->ID.empty()) return std::nullopt;
  const json::Value& method = read->Method;
  if (!method.isString() || method.asString() != "notifications/cancelled") return std::nullopt;
  const json::Value* id = read->Params.find("requestId");
  return id != nullptr ? *id : json::Value();
}

}  // namespace

bool Input::LineRead::hasId(const json::Value& id) {
  if (!request || request->ID.empty()) return false;
  if (!idValue) {
    auto v = json::decode(request->ID);
    idValue = v ? std::move(*v) : json::Value();
  }
  const json::Value& own = *idValue;
  if (own.isString() && id.isString()) return own.asString() == id.asString();
  return own.isNumber() && id.isNumber() && own.number() == id.number();
}

Input::LineRead& Input::readOf(Line& line) {
  if (!line.read) line.read = std::make_unique<LineRead>(line.text);
  return *line.read;
}

Input::LineRead& Input::currentRead() {
  if (!currentRead_) currentRead_.emplace(current_);
  return *currentRead_;
}

const util::Result<rpcReq>& Input::request() { return currentRead().request; }

std::optional<std::string_view> Input::next() {
  inFlight_ = false;
  cancelled_ = false;
  while (queue_.empty()) {
    if (ended_) return std::nullopt;
    readSome(true);
  }
  Line& line = queue_.front();
  current_ = std::move(line.text);
  currentRead_.reset();
  if (line.read) currentRead_.emplace(std::move(*line.read));
  queue_.pop_front();
  queued_ -= current_.size();
  inFlight_ = true;
  return std::string_view(current_);
}

void Input::take(std::string_view bytes) {
  // Only the new bytes are searched, so a long line costs linear time.
  std::size_t from = partial_.size();
  partial_.append(bytes);
  queued_ += bytes.size();
  std::size_t start = 0;
  for (std::size_t nl; (nl = partial_.find('\n', from)) != std::string::npos;) {
    std::string line = partial_.substr(start, nl + 1 - start);
    queued_ -= line.size();
    arrived(std::move(line));
    start = from = nl + 1;
  }
  partial_.erase(0, start);
}

void Input::ended() {
  ended_ = true;
  if (partial_.empty()) return;
  queued_ -= partial_.size();
  arrived(std::exchange(partial_, std::string()));
}

// The cancellation itself then takes its turn as any notification does.
// Only a line that names the method is read on arrival.
void Input::arrived(std::string text) {
  Line line{std::move(text), nullptr};
  if (line.text.find("notifications/cancelled") != std::string::npos) {
    if (auto id = cancelledId(readOf(line).request)) cancel(*id);
  }
  queued_ += line.text.size();
  queue_.push_back(std::move(line));
}

// No line is read for an id that no request can have.
void Input::cancel(const json::Value& id) {
  if (!id.isNumber() && !id.isString()) return;
  if (inFlight_ && !cancelled_ && currentRead().hasId(id)) {
    cancelled_ = true;
    return;
  }
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (readOf(*it).hasId(id)) {
      queued_ -= it->text.size();
      queue_.erase(it);
      return;
    }
  }
}

std::intptr_t Input::handle() { return ended_ || queued_ >= kReadAhead ? -1 : handle_; }

void Input::ready() { readSome(false); }

void Input::readSome(bool wait) {
  char buf[4096];
  auto got = read_(buf, sizeof buf, wait);
  if (!got || got->ended) {
    ended();
  } else if (got->n > 0) {
    take(std::string_view(buf, got->n));
  }
}

}  // namespace mcp
