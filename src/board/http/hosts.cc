#include "board/http/hosts.h"

#include <algorithm>

#include "util/text.h"

namespace board {

AllowedHosts::AllowedHosts(std::string_view listen, std::vector<std::string> names)
    : listen_(util::parseIp(listen)), names_(std::move(names)) {
  wildcard_ = listen_ && listen_->v4 && listen_->bytes[12] == 0 && listen_->bytes[13] == 0 &&
              listen_->bytes[14] == 0 && listen_->bytes[15] == 0;
}

bool AllowedHosts::allows(std::string_view host) const {
  std::optional<std::string> name = hostName(host);
  if (!name) return false;
  if (std::find(names_.begin(), names_.end(), *name) != names_.end()) return true;
  std::string_view bare = *name;
  // hostName returns only non-empty names, and a bracketed one ends at its ']', so the substr
  // strips both brackets.
  bool bracketed = bare.front() == '[';
  if (bracketed) bare = bare.substr(1, bare.size() - 2);
  std::optional<util::Ip> ip = util::parseIp(bare);
  // An IPv6 address only in brackets, an IPv4 one only without.
  if (bracketed != (bare.find(':') != std::string_view::npos)) ip.reset();
  if (!ip) return !bracketed && util::isLoopbackHost(bare);
  return util::isLoopback(*ip) || wildcard_ || (listen_ && *ip == *listen_);
}

std::optional<std::string> hostName(std::string_view host) {
  std::string text = util::asciiLower(host);
  std::string name, port;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    name = text.substr(0, close + 1);
    port = text.substr(close + 1);
  } else {
    size_t colon = text.find(':');
    name = text.substr(0, colon);
    if (colon != std::string::npos) port = text.substr(colon);
    if (!name.empty() && name.back() == '.') name.pop_back();
  }
  if (name.empty() || name == "[]") return std::nullopt;
  if (!port.empty() && port.front() != ':') return std::nullopt;
  // Allows a colon and at most five digits; ":99999" passes, since the value is not range-checked.
  if (port.size() > 6) return std::nullopt;
  for (size_t i = 1; i < port.size(); ++i)
    if (port[i] < '0' || port[i] > '9') return std::nullopt;
  for (char c : name)
    if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '@' || c == 0x7F) return std::nullopt;
  return name;
}

std::optional<std::string> hostOption(std::string_view text) {
  std::optional<std::string> name = hostName(text);
  if (!name) return std::nullopt;
  bool bracketed = text.front() == '[';
  // hostName has succeeded, so text is non-empty; a bracketed option must end at ']', and an
  // unbracketed one may hold no colon.
  if (bracketed ? text.back() != ']' : text.find(':') != std::string_view::npos) return std::nullopt;
  return name;
}

}  // namespace board
