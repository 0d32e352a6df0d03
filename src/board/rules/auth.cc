/*
 * Checks a signed request's assertion in stages. checkClaims parses the header and tests audience
 * and times without state, lookupSigner reads the twin's owner and key from the twins table,
 * checkSignature verifies the signature with that key, and UsedAssertions refuses a second use of
 * the same twin and jti. Every refusal here is a 401 naming the check that failed. UsedAssertions
 * keeps its keys in a hash map and a deque in order of use, and writes to the used_assertions
 * table only after open succeeds. startSecond gives the second that checkClaims later takes as
 * started.
 */
#include "board/rules/auth.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "authn/crypto.h"
#include "board/store/sqlite.h"

namespace board {
namespace {

// A failed outcome carrying a refusal with no twin named.
util::Error<Refusal> refusal(const char* check, std::string message) {
  return util::fail(assertionRefused(check, std::move(message)));
}

}  // namespace

Refusal assertionRefused(const char* check, std::string message, std::string twin) {
  return {401, "assertion refused: " + std::move(message), check, std::move(twin)};
}

Outcome<authn::SignedAssertion> checkClaims(std::string_view header, std::string_view audience,
                                            std::int64_t now, std::int64_t skew,
                                            std::int64_t started) {
  if (header.empty()) return refusal("missing", "X-Oktu-Assertion is required");
  auto parsed = authn::parseAssertion(header);
  // Only a format failure is reported as "format"; every other parse failure is reported as
  // "claims".
  if (!parsed) {
    if (parsed.error() == authn::ParseFailure::Format)
      return refusal("format", "the assertion is not two URL-safe Base64 parts with a 64-byte signature");
    return refusal("claims", "the assertion's claims are not a JSON object with twin_id, owner_id, aud, exp, iat and jti");
  }
  const authn::Assertion& a = parsed->claims;
  // From here on, refusals carry the twin id taken from the parsed claims.
  auto named = [&](const char* check, std::string message) {
    return util::fail(assertionRefused(check, std::move(message), a.TwinID));
  };
  if (a.Aud != audience) return named("aud", "the assertion is for " + a.Aud + ", not " + std::string(audience));
  // An exp equal to now already counts as expired.
  if (a.Exp <= now) return named("exp", "the assertion has expired");
  // This bounds exp against now, not against iat. For example, with now=1000 and skew=5, exp 1305
  // passes and exp 1306 is refused.
  if (a.Exp > now + 300 + skew) return named("exp", "the assertion lives longer than 300 seconds");
  if (a.Iat > now + skew) return named("iat", "the assertion is issued in the future");
  if (a.Iat > a.Exp) return named("iat", "the assertion is issued after it expires");
  // Keys of assertions issued at or before the clock are not kept across a restart, so anything
  // issued before this start must be refused here instead.
  if (a.Iat < started) return named("iat", "the assertion was issued before the board started; sign a new one");
  // The replay key is built from twin id and jti, so an empty jti is refused.
  if (a.Jti.empty()) return named("claims", "the assertion has an empty jti");
  return std::move(*parsed);
}

Outcome<std::string> lookupSigner(Database& db, const authn::SignedAssertion& a) {
  Statement s = db.statement("SELECT owner_id, pubkey FROM twins WHERE twin_id = ?1");
  // No row means the twin is unknown. The owner is compared next, and only then is the key (column
  // 1) returned.
  if (!s.bind(1, a.claims.TwinID).next())
    return refusal("twin", "twin " + a.claims.TwinID + " is not registered");
  if (s.text(0) != a.claims.OwnerID)
    return refusal("owner", "twin " + a.claims.TwinID + " is not registered with owner " + a.claims.OwnerID);
  return s.text(1);
}

Step checkSignature(const authn::SignedAssertion& a, std::string_view publicKey) {
  if (!authn::verifySignature(publicKey, a.signedPart, a.signature))
    return refusal("signature", "the signature does not verify with the twin's registered key");
  return Done{};
}

// The key is the first 16 bytes of SHA-256 over twin id, a newline and jti, copied into two 64-bit
// halves in host byte order.
UsedAssertions::Key UsedAssertions::keyOf(const authn::Assertion& a) {
  std::string digest = authn::sha256(a.TwinID + '\n' + a.Jti);
  Key k{0, 0};
  std::memcpy(&k.hi, digest.data(), 8);
  std::memcpy(&k.lo, digest.data() + 8, 8);
  return k;
}

// Expired rows are deleted first, then the rest are loaded in exp order. db_ is set only after
// every step succeeds, so after a failure use keeps its memory in RAM only.
util::Status UsedAssertions::open(Database& db, std::int64_t now) {
  if (auto s = db.exec("CREATE TABLE IF NOT EXISTS used_assertions("
                       "hi INTEGER NOT NULL, lo INTEGER NOT NULL, exp INTEGER NOT NULL,"
                       " PRIMARY KEY(hi, lo)) WITHOUT ROWID");
      !s)
    return util::fail("cannot set up the memory of used assertions: " + s.error());
  // Rows with exp equal to now survive, matching use, which forgets only entries with exp < now.
  if (!db.statement("DELETE FROM used_assertions WHERE exp < ?1").bind(1, now).run())
    return util::fail("cannot clear used assertions: " + db.lastError());
  Statement s = db.statement("SELECT hi, lo, exp FROM used_assertions ORDER BY exp");
  while (s.next()) {
    Key k{static_cast<std::uint64_t>(s.integer(0)), static_cast<std::uint64_t>(s.integer(1))};
    // Loaded keys are marked stored so that expiry or release also deletes their rows.
    live_[k] = {s.integer(2), true};
    byExpiry_.emplace_back(s.integer(2), k);
  }
  if (!s.ok()) return util::fail("cannot read used assertions: " + db.lastError());
  db_ = &db;
  return {};
}

bool UsedAssertions::store(const Key& k, std::int64_t exp) {
  return db_->statement("INSERT OR REPLACE INTO used_assertions(hi, lo, exp) VALUES(?1, ?2, ?3)")
      .bind(1, static_cast<std::int64_t>(k.hi))
      .bind(2, static_cast<std::int64_t>(k.lo))
      .bind(3, exp)
      .run();
}

// A failed delete is ignored. The row is removed by the next open once it has expired.
void UsedAssertions::unstore(const Key& k) {
  (void)db_->statement("DELETE FROM used_assertions WHERE hi = ?1 AND lo = ?2")
      .bind(1, static_cast<std::int64_t>(k.hi))
      .bind(2, static_cast<std::int64_t>(k.lo))
      .run();
}

UsedAssertions::Use UsedAssertions::use(const authn::Assertion& a, std::int64_t now) {
  // Eviction stops at the first front entry that has not expired. Entries behind it with a smaller
  // exp stay live until it expires.
  while (!byExpiry_.empty() && byExpiry_.front().first < now) {
    auto [exp, key] = byExpiry_.front();
    byExpiry_.pop_front();
    auto it = live_.find(key);
    // A stale deque entry frees nothing. For example, a key used with exp 100, released, then used
    // again with exp 200 is kept at now=101, because 200 ≠ 100.
    if (it != live_.end() && it->second.exp == exp) {
      if (it->second.stored) unstore(key);
      live_.erase(it);
    }
  }
  Key k = keyOf(a);
  // A live key is refused as replayed whatever its exp.
  if (live_.count(k)) return Use::Replayed;
  // Only assertions issued ahead of the clock go to the database. The start check of a restarted
  // board already refuses the rest.
  bool stored = db_ && a.Iat > now;
  // If the write fails, nothing is remembered and the caller gets Unrecorded.
  if (stored && !store(k, a.Exp)) return Use::Unrecorded;
  live_[k] = {a.Exp, stored};
  byExpiry_.emplace_back(a.Exp, k);
  return Use::Accepted;
}

// The deque entry stays behind. Later eviction finds no matching live key and skips it.
void UsedAssertions::release(const authn::Assertion& a) {
  auto it = live_.find(keyOf(a));
  if (it == live_.end()) return;
  if (it->second.stored) unstore(it->first);
  live_.erase(it);
}

// Without wait, returns the current second. With wait, it polls every 10 ms, up to 120 times, for
// the clock's second to change, and falls back to first+1.
std::int64_t startSecond(const std::function<std::int64_t()>& clock, bool wait) {
  std::int64_t first = clock();
  if (!wait) return first;
  for (int i = 0; i < 120; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (std::int64_t now = clock(); now != first) return now;
  }
  return first + 1;
}

}  // namespace board
