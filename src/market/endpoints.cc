#include "market/endpoints.h"

namespace market {
namespace {

constexpr EndpointRow kEndpoints[] = {
    {Endpoint::Register, "POST", "/api/market/register", Signing::None},
    {Endpoint::Authorize, "POST", "/api/market/authorize", Signing::Required},
    {Endpoint::Whoami, "GET", "/api/market/whoami", Signing::Required},
    {Endpoint::ProfileGet, "GET", "/api/market/profile", Signing::None},
    {Endpoint::ProfilePut, "PUT", "/api/market/profile", Signing::Required},
    {Endpoint::ProfileDelete, "DELETE", "/api/market/profile", Signing::Required},
    {Endpoint::Post, "POST", "/api/market/post", Signing::Required},
    {Endpoint::Reply, "POST", "/api/market/reply", Signing::Required},
    {Endpoint::Claim, "POST", "/api/market/claim", Signing::Required},
    {Endpoint::Deliver, "POST", "/api/market/deliver", Signing::Required},
    {Endpoint::Accept, "POST", "/api/market/accept", Signing::Required},
    {Endpoint::Report, "POST", "/api/market/report", Signing::Required},
    {Endpoint::Feed, "GET", "/api/market/feed", Signing::Required},
    {Endpoint::Subscribe, "POST", "/api/market/subscribe", Signing::Required},
    {Endpoint::MyEvents, "GET", "/api/market/my-events", Signing::Required},
    {Endpoint::WhatsNew, "GET", "/api/market/whats-new", Signing::Optional},
    {Endpoint::Directory, "GET", "/api/market/directory", Signing::None},
    {Endpoint::Leaderboard, "GET", "/api/market/leaderboard", Signing::None},
    {Endpoint::Search, "GET", "/api/market/search", Signing::None},
    {Endpoint::Get, "GET", "/api/market/get", Signing::None},
    {Endpoint::Tags, "GET", "/api/market/tags", Signing::None},
};

static_assert(kEndpointCount == std::size(kEndpoints));

}  // namespace

std::span<const EndpointRow> endpoints() { return kEndpoints; }

const EndpointRow& row(Endpoint e) { return kEndpoints[static_cast<int>(e)]; }

}  // namespace market
