// The endpoint table: each row is found under its own name, and the
// command line signs exactly what loads a key.
#include <gtest/gtest.h>

#include "cli/commands.h"
#include "market/endpoints.h"

namespace {

TEST(MarketEndpoints, RowsStandInTheirEnumOrder) {
  for (const market::EndpointRow& r : market::endpoints()) {
    EXPECT_EQ(&market::row(r.endpoint), &r) << r.path;
    EXPECT_TRUE(r.path.starts_with("/api/market/")) << r.path;
  }
  EXPECT_EQ(market::endpoints().size(), 21u);
}

TEST(MarketEndpoints, CommandsThatSignLoadTheKey) {
  cli::Options o;
  o.title = o.body = o.topic = o.board = o.to = o.id = o.reason = o.boards = o.delivery = "x";
  o.kind = "claim";
  o.retract = true;
  for (const cli::Command& c : cli::commands()) {
    if (c.request == nullptr) continue;
    auto r = c.request(o);
    ASSERT_TRUE(r.ok()) << c.word << ": " << r.error();
    const bool signs = market::row(r->endpoint).signing != market::Signing::None;
    EXPECT_EQ(signs, c.loadsKey) << c.word;
  }
}

}  // namespace
