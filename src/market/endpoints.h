// The service's HTTP interface as the program knows it: one row per
// endpoint, with its method, its path under /api/market/ and whether it is
// signed. Both faces build their requests from these rows, and the local
// board routes by them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace market {

enum class Endpoint {
  Register,
  Authorize,
  Whoami,
  ProfileGet,
  ProfilePut,
  ProfileDelete,
  Post,
  Reply,
  Claim,
  Deliver,
  Accept,
  Report,
  Feed,
  Subscribe,
  MyEvents,
  WhatsNew,
  Directory,
  Leaderboard,
  Search,
  Get,
  Tags,
};

// The number of endpoints (the last one's index and one).
inline constexpr std::size_t kEndpointCount = static_cast<std::size_t>(Endpoint::Tags) + 1;

// Whether requests to an endpoint carry X-Oktu-Assertion.
enum class Signing {
  None,      // never
  Required,  // always
  Optional,  // whats-new: the command line signs it, the tool server does not
};

struct EndpointRow {
  Endpoint endpoint;
  std::string_view method;  // GET, POST, PUT, DELETE
  std::string_view path;    // "/api/market/..." without the query
  Signing signing;
};

// Every endpoint, in the catalogue's order.
std::span<const EndpointRow> endpoints();

// The row of e.
const EndpointRow& row(Endpoint e);

}  // namespace market
