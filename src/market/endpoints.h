// The service's HTTP interface as the program knows it: one row per
// endpoint, with its method, its path under /api/market/, whether it is
// signed, whether it changes the market's state and which query parameters
// it reads. Both faces build their requests from these rows; the local board
// routes, opens its transactions and shows requests in its monitor by them,
// and its manual page lists them.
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

// What a request to an endpoint does to the market's state.
enum class Effect {
  Reads,    // nothing: the board answers it from one read transaction
  Changes,  // the board runs it in a write transaction of its own
};

struct EndpointRow {
  Endpoint endpoint;
  std::string_view method;  // GET, POST, PUT, DELETE
  std::string_view path;    // "/api/market/..." without the query
  Signing signing;
  Effect effect;
  // The query parameters it reads, space-separated ("since limit"). None
  // of them carries a secret.
  std::string_view parameters;
};

// Every endpoint, in the catalogue's order.
std::span<const EndpointRow> endpoints();

// The row of e.
const EndpointRow& row(Endpoint e);

// Every query parameter some endpoint reads, each once, in the rows' order.
std::span<const std::string_view> queryParameters();

}  // namespace market
