#include "mcp/input.h"

#include <utility>

#include "json/json.h"

namespace mcp {
namespace {

// The requestId of a line that is a notifications/cancelled (a message
// with that method and no id), in either era; nullopt for any other line.
// A requestId that is missing or no id at all gives null, which names no
// request.
std::optional<json::Value> cancelledId(std::string_view line) {
  if (line.find("notifications/cancelled") == std::string_view::npos) return std::nullopt;
  auto v = json::decode(line);
  if (!v || !v->isObject() || v->find("id") != nullptr) return std::nullopt;
  const json::Value* method = v->find("method");
  if (method == nullptr || !method->isString() || method->asString() != "notifications/cancelled") {
    return std::nullopt;
  }
  const json::Value* id = v->find("params") ? v->find("params")->find("requestId") : nullptr;
  return id != nullptr ? *id : json::Value();
}

// Whether the line is a message whose id is the same JSON value as id: a
// number equal to the number, or a string equal to the string.
bool hasId(std::string_view line, const json::Value& id) {
  if (!id.isNumber() && !id.isString()) return false;
  auto v = json::decode(line);
  if (!v || !v->isObject()) return false;
  const json::Value* own = v->find("id");
  if (own == nullptr) return false;
  if (own->isString() && id.isString()) return own->asString() == id.asString();
  return own->isNumber() && id.isNumber() && own->number() == id.number();
}

}  // namespace

std::optional<std::string_view> Input::next() {
  inFlight_ = false;
  cancelled_ = false;
  while (queue_.empty()) {
    if (ended_) return std::nullopt;
    readSome(true);
  }
  current_ = std::move(queue_.front());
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
void Input::arrived(std::string line) {
  if (auto id = cancelledId(line)) cancel(*id);
  queued_ += line.size();
  queue_.push_back(std::move(line));
}

void Input::cancel(const json::Value& id) {
  if (inFlight_ && !cancelled_ && hasId(current_, id)) {
    cancelled_ = true;
    return;
  }
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (hasId(*it, id)) {
      queued_ -= it->size();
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
