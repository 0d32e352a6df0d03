// board/http/, above the rules: requests in, answers out. It owns the
// handler that routes a request to its rule (this header), the HTTP
// server around it (http_server.h, the one source that sees
// libmicrohttpd), the bookkeeping of its connections (connections.h) and
// the Host names it answers (hosts.h). It includes the rules and the
// store, never view/.
//
// The board's request handling, independent of any HTTP library: a request
// (method, path, raw query, headers, body) in, a status and a JSON body
// out. Routing follows the market's endpoint table; signed endpoints check
// X-Oktu-Assertion first; every request that changes state runs in one
// transaction, and a refused request changes nothing: a statement the
// database refuses fails the request with 500 and rolls it back, and the
// board goes on serving. handle() may be called from several threads at
// once: requests that change state take turns on the board's one writing
// connection, under its lock; reads run on connections of their own, each
// in one read transaction (one snapshot of the board), and take the lock
// only to record their assertion's use.
#pragma once

#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/rules/auth.h"
#include "board/rules/query.h"
#include "platform/private_files.h"
#include "board/store/settings.h"
#include "board/store/store.h"
#include "util/result.h"

namespace market {
struct EndpointRow;
}

namespace board {

class Database;
struct Call;
struct RuleRow;

struct HttpRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // the raw text after "?", possibly empty
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string body;  // JSON text, unless contentType says otherwise
  std::string contentType = "application/json; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers = {};  // more to send
};

// A request's answer, and what the board read of the request on the way
// to it, for the request monitor.
struct Served {
  HttpResponse response;
  // The twin the assertion names, when the board read the assertion (one
  // refused too; empty when it could not be taken apart); unset when it
  // did not look at it.
  std::optional<std::string> twin = {};
  std::optional<Query> query = {};  // unset when the board did not read it
  std::string error = {};  // a refusal's error text
  std::string check = {};  // the check an assertion failed
};

// Bodies longer than this are refused with 413.
inline constexpr std::size_t kMaxBody = 1 << 20;

class Board {
 public:
  // Opens (or creates) the state at settings.database and makes sure the
  // board's owner exists. clock gives seconds since 1970; the wall clock
  // when empty. A database file the board writes to is its alone: the
  // file and its -wal and -shm are made readable by their owner alone
  // (0600), and a lock on FILE-lock, held while the board lives, keeps a
  // second board off the same file (one that only reads it takes none).
  static util::Result<std::unique_ptr<Board>> open(const Settings& settings,
                                                   std::function<std::int64_t()> clock = {});
  ~Board();

  HttpResponse handle(const HttpRequest& request);
  // The same, with what the board read of the request on the way.
  Served serve(const HttpRequest& request);

  // The owner registration needs (as printed at start).
  const std::string& ownerId() const { return ownerId_; }
  const std::string& ownerToken() const { return ownerToken_; }

  // Every twin's credit plus every frozen bounty, and every grant made:
  // the two are equal whenever no request is being handled. All zero when
  // the database cannot be read.
  using Ledger = Store::Ledger;
  Ledger ledger();

  // Runs f over the store on one snapshot of the database, with the time
  // now, once the bounties whose requests have expired are back with their
  // posters (as before any request of the interface): on a reading
  // connection, outside the board's lock. The view reads through this; f
  // must not write.
  void read(const std::function<void(Store& store, std::int64_t now)>& f);
  // Runs f over the store on the writing connection, under the board's lock.
  void write(const std::function<void(Store& store)>& f);
  const Settings& settings() const { return settings_; }

  // The reading connections, one for each of the HTTP server's threads.
  static constexpr int kReaders = 4;

 private:
  class Lease;
  Board() = default;
  util::Status openReaders(const std::string& path);
  // The signature's check, the assertion's use and the rule, for a request
  // routed and read.
  Served decide(const market::EndpointRow& row,
                const std::optional<authn::SignedAssertion>& assertion, std::int64_t now,
                const json::Value& body, const Query& query);
  Served runRule(const RuleRow& row, Call& call, Database& db);
  void endEscrows(Store& store, std::int64_t now);
  Settings settings_;
  std::function<std::int64_t()> clock_;
  platform::FileLock lock_;  // held as long as the database is open (it goes after it)
  std::unique_ptr<Database> db_;
  std::mutex mutex_;
  // The reading connections and those not in use.
  std::vector<std::unique_ptr<Database>> readers_;
  std::vector<Database*> idle_;
  std::mutex readersMutex_;
  std::condition_variable readerFree_;
  // Without a database file, the temporary file that stands for one (its
  // connections need a file to share), removed when the board closes.
  std::string temporary_;
  std::string ownerId_;
  std::string ownerToken_;
  std::int64_t started_ = 0;  // seconds
  UsedAssertions used_;
  // When the next frozen bounty ends (seconds); written under the lock.
  std::atomic<std::int64_t> escrowEnd_{0};
};

}  // namespace board
