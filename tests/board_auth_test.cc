// The board's assertion checks: each kind of bad assertion is refused with
// 401 naming the check that failed, and a good one is accepted once.
#include <gtest/gtest.h>

#include <functional>

#include "authn/authn.h"
#include "authn/verify.h"
#include "build_config.h"
#include "identity/sign.h"
#include "support/board.h"
#include "support/run.h"
#include "util/base64.h"

namespace boardtest {
namespace {

// Signs claims made from twin's key file, changed by edit, with signer's key.
std::string forge(const Twin& twin, const Twin& signer, std::int64_t now,
                  const std::function<void(authn::Assertion&)>& edit) {
  // Starts from an assertion the board accepts: the build's audience, the twin's id and owner, a
  // life of 300 s from now and a fixed jti. The edit then changes one claim, and the result is
  // signed with signer's private key rather than twin's, so a test can sign one twin's claims with
  // another twin's key. A failed signing returns the empty string, which the board sees as a
  // missing header.
  std::string aud(config::kAudience);
  authn::Assertion a{aud, twin.id, twin.key.OwnerID, aud, now + 300, now, "j_forged"};
  edit(a);
  auto priv = identity::decodePrivHex(signer.key.PrivHex);
  auto text = authn::Sign(*priv, a);
  return text.ok() ? *text : std::string();
}

// "(none)" stands for an answer with no string check, so a wrong answer shows up in the failure
// message instead of as an empty string.
std::string checkOf(const Answer& a) {
  const json::Value* c = a.body.find("check");
  return c && c->isString() ? c->asString() : "(none)";
}

// Calls handle directly rather than going through the fixture, so the test picks the exact header
// text, including empty and malformed ones.
Answer whoamiWith(Fixture& f, const std::string& header) {
  board::HttpRequest r{"GET", "/api/market/whoami", "", {{"x-oktu-assertion", header}}, ""};
  return parse(f.board->handle(r));
}

TEST(BoardAuth, RefusesEachBadAssertionNamingTheCheck) {
  Fixture f;
  Twin a = f.add("a");
  Twin other = f.add("other");
  // A valid key and the board's own owner id, but an id the board never issued, so only the twin
  // check can fail.
  Twin stranger;  // never registered
  stranger.key = *identity::generateKey();
  stranger.id = "t_nobody";
  stranger.key.OwnerID = f.board->ownerId();
  auto same = [](authn::Assertion&) {};
  std::string good = forge(a, a, f.now, same);
  std::string changed = forge(a, a, f.now, [](authn::Assertion& x) { x.Jti = "j_changed"; });
  // Joins the claims part of changed (before the first '.') to the signature of good. Each part is
  // well formed, but the signature covers other claims, so only the signature check can catch it.
  std::string tampered = changed.substr(0, changed.find('.')) + good.substr(good.find('.'));

  // The expected checks show the order they run in. Malformed claims are refused as "claims" even
  // when a signature follows them, and a claims text with exp as a string fails there too.
  struct Case {
    const char* name;
    std::string header;
    const char* check;
  } cases[] = {
      {"empty", "", "missing"},
      {"one part", "abc", "format"},
      {"three parts", good + ".x", "format"},
      {"short signature", good.substr(0, good.find('.') + 10), "format"},
      {"padding", good + "==", "format"},
      {"claims not json", util::encodeBase64URL("nope") + good.substr(good.find('.')), "claims"},
      {"exp as text", util::encodeBase64URL(R"({"twin_id":"x","owner_id":"y","aud":"board.test","exp":"1","iat":1,"jti":"j"})") +
                          good.substr(good.find('.')), "claims"},
      {"audience", forge(a, a, f.now, [](authn::Assertion& x) { x.Aud = "elsewhere.example"; }), "aud"},
      {"expired", forge(a, a, f.now, [&](authn::Assertion& x) { x.Exp = f.now; }), "exp"},
      {"lives too long", forge(a, a, f.now, [&](authn::Assertion& x) { x.Exp = f.now + 3600; }), "exp"},
      {"issued later", forge(a, a, f.now, [&](authn::Assertion& x) { x.Iat = f.now + 120; }), "iat"},
      {"issued after it expires", forge(a, a, f.now, [&](authn::Assertion& x) {
         x.Iat = f.now + 50;
         x.Exp = f.now + 40;
       }), "iat"},
      {"issued before the board started", forge(a, a, f.now, [&](authn::Assertion& x) { x.Iat = f.now - 10; }), "iat"},
      {"unregistered twin", forge(stranger, stranger, f.now, same), "twin"},
      {"other owner", forge(a, a, f.now, [](authn::Assertion& x) { x.OwnerID = "o_else"; }), "owner"},
      {"signed by another twin", forge(a, other, f.now, same), "signature"},
      {"claims changed after signing", tampered, "signature"},
  };
  // Every case must give 401, name exactly the expected check, and still carry a string error for
  // a reader.
  for (const auto& c : cases) {
    Answer r = whoamiWith(f, c.header);
    EXPECT_EQ(r.status, 401) << c.name << ": " << r.text;
    EXPECT_EQ(checkOf(r), c.check) << c.name << ": " << r.text;
    const json::Value* e = r.body.find("error");
    EXPECT_TRUE(e && e->isString()) << c.name;
  }
}

// Here Iat of now+30 is accepted, while the first test refuses now+120. The tolerated skew
// therefore lies between those two.
TEST(BoardAuth, AcceptsWithinTheSkewAndOnlyOnce) {
  Fixture f;
  Twin a = f.add("a");
  // The client signs for 300 s; a clock a little ahead or behind is tolerated.
  std::string ahead = forge(a, a, f.now, [&](authn::Assertion& x) {
    x.Iat = f.now + 30;
    x.Exp = f.now + 330;
    x.Jti = "j_ahead";
  });
  EXPECT_EQ(whoamiWith(f, ahead).status, 200);
  std::string text = f.assertion(a);
  EXPECT_EQ(whoamiWith(f, text).status, 200);
  Answer replay = whoamiWith(f, text);
  EXPECT_EQ(replay.status, 401);
  EXPECT_EQ(checkOf(replay), "replay");
  // The same jti of another twin is another assertion.
  Twin b = f.add("b");
  // Same jti, another twin: a used jti is remembered per twin, not across the board.
  EXPECT_EQ(whoamiWith(f, forge(b, b, f.now, [](authn::Assertion& x) { x.Jti = "j_ahead"; })).status, 200);
}

// An assertion refused once (short life) and accepted later under the same
// jti (long life): the earlier use's expiry does not free the later use.
TEST(BoardAuth, AnEarlierUseDoesNotFreeALaterOne) {
  Fixture f;
  Twin a = f.add("a");
  std::string shortLived = forge(a, a, f.now, [&](authn::Assertion& x) {
    x.Jti = "j_twice";
    x.Exp = f.now + 5;
  });
  std::string longLived = forge(a, a, f.now, [&](authn::Assertion& x) { x.Jti = "j_twice"; });
  board::HttpRequest refused{"POST", "/api/market/claim", "", {{"x-oktu-assertion", shortLived}},
                         R"({"id":"p_404"})"};
  // A 404 rather than 401 shows the assertion passed and the claim failed on the unknown id. That
  // refused use is not recorded, so the long-lived assertion is still fresh below.
  EXPECT_EQ(f.board->handle(refused).status, 404);
  EXPECT_EQ(whoamiWith(f, longLived).status, 200);
  // Six seconds puts the clock past the short life's exp. The record made by the accepted use must
  // last to its own exp, not to the earlier one's.
  f.now += 6;
  Answer again = whoamiWith(f, longLived);
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(checkOf(again), "replay");
}

// A board on a database file, restarted: no assertion it accepted is
// accepted again, and a fresh one is accepted at once.
TEST(BoardAuth, ARestartedBoardRemembersWhatItAccepted) {
  testsupport::TempDir dir;
  board::Settings s;
  s.database = dir.file("board.db");
  s.audience = std::string(config::kAudience);
  s.ownerToken = "owner-secret";
  Fixture f(s);
  Twin a = f.add("a");
  // Issued 30 s ahead of the board's clock (within the skew).
  std::string ahead = forge(a, a, f.now, [&](authn::Assertion& x) {
    x.Jti = "j_ahead";
    x.Iat = f.now + 30;
    x.Exp = f.now + 320;
  });
  std::string current = forge(a, a, f.now, [](authn::Assertion& x) { x.Jti = "j_current"; });
  EXPECT_EQ(whoamiWith(f, ahead).status, 200);
  Answer c = whoamiWith(f, current);
  EXPECT_EQ(c.status, 200) << c.text;

  // The first board is dropped before the same file is reopened. The reopened board reads the
  // fixture's clock, so the 5 s step is seen.
  f.board.reset();
  f.now += 5;
  auto reopened = board::Board::open(s, [&] { return f.now; });
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  f.board = std::move(*reopened);
  // Refused as a replay, not on iat: the remembered use outlives the restart, even for an
  // assertion issued ahead of the clock.
  Answer r = whoamiWith(f, ahead);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(checkOf(r), "replay") << r.text;
  EXPECT_EQ(whoamiWith(f, current).status, 401);
  // A fresh assertion needs no wait after the restart.
  EXPECT_EQ(whoamiWith(f, f.assertion(a)).status, 200);
}

// The same with the wall clock, restarted at once: a board started in the
// second its predecessor accepted an assertion still refuses that one.
TEST(BoardAuth, ABoardRestartedInTheSameSecondRefusesAReplay) {
  testsupport::TempDir dir;
  board::Settings s;
  s.database = dir.file("board.db");
  s.audience = std::string(config::kAudience);
  s.ownerToken = "owner-secret";
  // Runs against the real clock, so the test can't pin the restart to one second. Three rounds
  // give the same-second case more chances to happen.
  for (int round = 0; round < 3; ++round) {
    auto first = board::Board::open(s);
    ASSERT_TRUE(first.ok()) << first.error();
    identity::keyFile key = *identity::generateKey();
    board::HttpRequest reg{"POST", "/api/market/register", "", {},
                       R"({"name":"n","owner_token":"owner-secret","pubkey":")" + key.PubB64 + "\"}"};
    Answer registered = parse((*first)->handle(reg));
    ASSERT_EQ(registered.status, 201) << registered.text;
    key.TwinID = registered.body.find("twin_id")->asString();
    key.OwnerID = (*first)->ownerId();
    key.Issuer = s.audience;
    // sign needs the twin id, owner id and issuer set on the key file, all taken from the board
    // that just registered it.
    std::string text = *identity::sign(key);
    board::HttpRequest who{"GET", "/api/market/whoami", "", {{"x-oktu-assertion", text}}, ""};
    ASSERT_EQ((*first)->handle(who).status, 200);
    // Closing the first board before the second opens shows acceptance is kept in the file, not in
    // memory.
    first->reset();
    auto second = board::Board::open(s);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ((*second)->handle(who).status, 401) << "round " << round;
  }
}

TEST(BoardAuth, RefusedRequestsLeaveTheAssertionUnused) {
  Fixture f;
  Twin a = f.add("a");
  std::string text = f.assertion(a);
  board::HttpRequest bad{
      "POST", "/api/market/claim", "", {{"x-oktu-assertion", text}}, R"({"id":"p_404"})"};
  // The claim fails after authentication. Since the request was refused, the same assertion still
  // works once.
  EXPECT_EQ(f.board->handle(bad).status, 404);
  EXPECT_EQ(whoamiWith(f, text).status, 200);
}

TEST(BoardAuth, WhatsNewTakesAnAssertionOrNone) {
  Fixture f;
  Twin a = f.add("a");
  EXPECT_EQ(f.call("GET", "/api/market/whats-new?hours=5").status, 200);
  EXPECT_EQ(f.call("GET", "/api/market/whats-new", "", &a).status, 200);
  // Optional on whats-new means a header that is present is still checked. A malformed one is
  // refused, not ignored.
  board::HttpRequest forged{"GET", "/api/market/whats-new", "", {{"x-oktu-assertion", "x.y"}}, ""};
  EXPECT_EQ(f.board->handle(forged).status, 401);
  // Unsigned endpoints ignore the header.
  board::HttpRequest lb{"GET", "/api/market/leaderboard", "", {{"x-oktu-assertion", "x.y"}}, ""};
  EXPECT_EQ(f.board->handle(lb).status, 200);
}

TEST(BoardAuth, KnownAnswerSignatureVerifies) {
  // RFC 8032 section 7.1, test 1: the empty message.
  std::string pub = *util::decodeBase64("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
  std::string sig(64, '\0');
  const char* hex =
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b";
  // Turns each pair of hex digits into one signature byte.
  for (int i = 0; i < 64; ++i) sig[i] = static_cast<char>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
  EXPECT_TRUE(authn::verifySignature(pub, "", sig));
  // Flipping one bit must make the signature fail. A public key of the wrong length is refused,
  // not read past its end.
  sig[0] ^= 1;
  EXPECT_FALSE(authn::verifySignature(pub, "", sig));
  EXPECT_FALSE(authn::verifySignature("short", "", sig));
}

}  // namespace
}  // namespace boardtest
