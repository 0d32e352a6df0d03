// The assertion checks of a signed request, in the order they are made:
// form, claims, audience, expiry, issue time, registered twin and owner,
// signature, replay. A refusal names the check that failed.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_set>
#include <utility>
#include <string>
#include <string_view>

#include "authn/verify.h"
#include "util/result.h"

namespace board {

class Database;

struct AuthFailure {
  std::string check;    // format, claims, aud, exp, iat, twin, owner, signature, replay
  std::string message;  // for people
};

// The checks that need no state: form, claims, audience and times. An
// assertion issued before started (the board's start, in seconds) is
// refused too: the board may have accepted it before a restart, and its
// memory of used assertions does not outlive the process.
util::Result<authn::SignedAssertion, AuthFailure> checkClaims(std::string_view header,
                                                              std::string_view audience,
                                                              std::int64_t now, std::int64_t skew,
                                                              std::int64_t started);

// The registered public key (32 bytes) of the assertion's twin, when it is
// registered with the assertion's owner.
util::Result<std::string, AuthFailure> lookupSigner(Database& db, const authn::SignedAssertion& a);

// The signature over the first part, for the key lookupSigner gave.
util::Status checkSignature(const authn::SignedAssertion& a, std::string_view publicKey);

// The assertions accepted and still live, kept in memory: an assertion is
// accepted once. Not thread-safe (the board holds its lock).
class UsedAssertions {
 public:
  // False when a was used already; otherwise remembers it until it expires
  // and forgets the ones that expired before now.
  bool use(const authn::Assertion& a, std::int64_t now);
  // Forgets a again (its request was refused, so it may be sent again).
  void release(const authn::Assertion& a);
  std::size_t size() const { return live_.size(); }

 private:
  struct Key {
    std::uint64_t hi, lo;
    bool operator==(const Key& o) const { return hi == o.hi && lo == o.lo; }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return static_cast<std::size_t>(k.hi ^ k.lo); }
  };
  static Key keyOf(const authn::Assertion& a);
  std::unordered_set<Key, KeyHash> live_;
  std::deque<std::pair<std::int64_t, Key>> byExpiry_;  // in the order of use
};

}  // namespace board
