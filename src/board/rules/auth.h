// The assertion checks of a signed request, in the order they are made:
// form, claims, audience, expiry, issue time, registered twin and owner,
// signature, replay. A refusal names the check that failed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "authn/verify.h"
#include "board/store/outcome.h"
#include "util/result.h"

namespace board {

class Database;

// The refusal of a request whose assertion fails check: 401, with the error
// "assertion refused: " and message, the check's name and the twin the
// assertion names (empty when it could not be taken apart).
Refusal assertionRefused(const char* check, std::string message, std::string twin = {});

// The checks that need no state: form, claims, audience and times. An
// assertion issued after it expires, or before started (the board's
// start, in seconds), is refused with iat: the board may have accepted one
// issued earlier before a restart, and remembers across a restart only the
// ones issued ahead of its clock (UsedAssertions).
Outcome<authn::SignedAssertion> checkClaims(std::string_view header, std::string_view audience,
                                            std::int64_t now, std::int64_t skew,
                                            std::int64_t started);

// The registered public key (32 bytes) of the assertion's twin, when it is
// registered with the assertion's owner.
Outcome<std::string> lookupSigner(Database& db, const authn::SignedAssertion& a);

// The signature over the first part, for the key lookupSigner gave.
Step checkSignature(const authn::SignedAssertion& a, std::string_view publicKey);

// The assertions accepted and still live: an assertion (twin and jti) is
// accepted once for its whole life. Kept in memory; with a database, the
// ones issued ahead of the clock (iat after the second of their use) are
// kept there too, since only those can outlive the start check of a
// restarted board. Not thread-safe (the board holds its lock).
class UsedAssertions {
 public:
  enum class Use { Accepted, Replayed, Unrecorded };

  // Keeps the memory in db from now on (its table is made when missing),
  // after loading the entries still live at now.
  util::Status open(Database& db, std::int64_t now);
  // Replayed when a was used already; Unrecorded when it could not be
  // written down (the database refused); otherwise Accepted, and a is
  // remembered until it expires. Forgets the ones that expired before now.
  Use use(const authn::Assertion& a, std::int64_t now);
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
  struct Live {
    std::int64_t exp;
    bool stored;  // in the database too
  };
  static Key keyOf(const authn::Assertion& a);
  bool store(const Key& k, std::int64_t exp);
  void unstore(const Key& k);
  std::unordered_map<Key, Live, KeyHash> live_;
  // (exp, key) in the order of use; an entry frees its key only when the
  // key's live use still ends at that exp.
  std::deque<std::pair<std::int64_t, Key>> byExpiry_;
  Database* db_ = nullptr;
};

// The second the board starts serving in. With a database (wait), the
// wall clock is waited on until a new second begins: a board killed and
// started again within one second then still refuses, by its start check,
// what its predecessor accepted in that second. At most a second's wait.
std::int64_t startSecond(const std::function<std::int64_t()>& clock, bool wait);

}  // namespace board
