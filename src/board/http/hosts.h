// The names the board answers as. A browser sends the name it was given
// for the board in Host, so a page of another site whose name was made to
// resolve to the board's address shows itself by that name: the board
// answers only its loopback names and addresses ("localhost", names under
// ".localhost", 127.0.0.0/8, [::1]), the address it listens on (any
// address when that is the wildcard 0.0.0.0, since only a name can be
// made to point somewhere else) and the names it is given; the port is not
// compared.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/ip.h"

namespace board {

class AllowedHosts {
 public:
  // listen: the dotted address the board listens on; names: further names
  // as hostOption() reads them.
  AllowedHosts(std::string_view listen, std::vector<std::string> names);

  // Whether a request with this Host value is answered.
  bool allows(std::string_view host) const;

 private:
  std::optional<util::Ip> listen_;
  bool wildcard_ = false;
  std::vector<std::string> names_;
};

// The name of a Host value: lower case, without its ":port" (digits) and a
// trailing dot; an IPv6 address keeps its brackets. None when the value is
// not a name with an optional port.
std::optional<std::string> hostName(std::string_view host);

// The name a -host option gives, as hostName() reads it; none when the
// text is not one or carries a port.
std::optional<std::string> hostOption(std::string_view text);

}  // namespace board
