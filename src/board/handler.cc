#include "board/handler.h"

#include "authn/verify.h"
#include "board/auth.h"
#include "board/rules.h"
#include "board/sqlite.h"
#include "json/json.h"
#include "market/endpoints.h"
#include "platform/clock.h"

namespace board {
namespace {

Response answer(int status, const json::Value& body) {
  return {status, json::write(body, json::Style::Compact)};
}

// An error answer: {"error": message}.
Response error(int status, std::string message) {
  json::Value v;
  v.set("error", std::move(message));
  return answer(status, v);
}

Response authError(const AuthFailure& f) {
  json::Value v;
  v.set("error", "assertion refused: " + f.message);
  v.set("check", f.check);
  return answer(401, v);
}

// The endpoint row of the request's path and method, or the 404 or 405.
util::Result<const market::EndpointRow*, Response> route(const Request& request) {
  bool pathKnown = false;
  for (const auto& r : market::endpoints())
    if (r.path == request.path) {
      pathKnown = true;
      if (r.method == request.method) return &r;
    }
  if (!pathKnown) return util::fail(error(404, "no such endpoint: " + request.path));
  return util::fail(error(405, "method " + request.method + " not allowed on " + request.path));
}

Response refusal(const Refusal& r) { return error(r.status, r.message); }

// Writes the owner when it is new or its token changed.
util::Status storeOwner(Database& d, const std::string& id, const std::string& token) {
  Statement s = d.statement("SELECT 1 FROM owners WHERE owner_id = ?1 AND token = ?2");
  if (s.bind(1, id).bind(2, token).next()) return {};
  Statement save = d.statement("INSERT OR REPLACE INTO owners(owner_id, token) VALUES(?1, ?2)");
  if (!save.bind(1, id).bind(2, token).run())
    return util::fail("cannot store the owner: " + d.lastError());
  return {};
}

}  // namespace

util::Result<std::unique_ptr<Board>> Board::open(const Settings& settings,
                                                 std::function<std::int64_t()> clock) {
  const std::string& path = settings.database;
  // A plain path is made 0600 before the database is; a URI's file is
  // tightened once it is open.
  if (!path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0)
    if (auto s = platform::createPrivate(path); !s) return util::fail("cannot create the database: " + s.error());
  auto db = Database::open(path);
  if (!db) return util::fail(db.error());
  std::unique_ptr<Board> b(new Board());
  if (std::string file = (*db)->fileName(); !file.empty() && !(*db)->readOnly()) {
    auto lock = platform::FileLock::take(file + "-lock");
    if (!lock) {
      if (lock.error().held)
        return util::fail("another board is serving the database " + file + " (it holds " + file +
                          "-lock)");
      return util::fail("cannot lock the database " + file + ": " + lock.error().reason);
    }
    b->lock_ = std::move(*lock);
    for (const char* suffix : {"", "-wal", "-shm"})
      if (auto s = platform::makePrivate(file + suffix); !s)
        return util::fail("cannot keep the database to its owner: " + s.error());
  }
  b->settings_ = settings;
  if (b->settings_.boards.empty()) b->settings_.boards = defaultBoards();
  bool file = settings.database != ":memory:" && !settings.database.empty();
  bool wallClock = !clock;
  b->clock_ = clock ? std::move(clock) : [] { return platform::nowNanos() / 1'000'000'000; };
  b->db_ = std::move(*db);
  Database& d = *b->db_;
  // WAL with synchronous=NORMAL: a commit is in the log file, handed to the
  // operating system, before the request is answered, so a crash of the
  // process loses nothing acknowledged; a power loss may lose the last
  // commits (the database stays consistent).
  for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                             "PRAGMA busy_timeout = 5000"})
    if (auto s = d.exec(pragma); !s) return util::fail("cannot set up the database: " + s.error());
  if (settings.maxPages > 0) {
    std::string bound = "PRAGMA max_page_count = " + std::to_string(settings.maxPages);
    if (auto s = d.exec(bound.c_str()); !s)
      return util::fail("cannot set up the database: " + s.error());
  }
  if (auto s = createSchema(d); !s) return util::fail(s.error());
  b->started_ = startSecond(b->clock_, file && wallClock);
  // A database opened read-only takes no writes, so replaying a signed read
  // there changes nothing: its memory of used assertions stays in memory.
  if (file && !d.readOnly())
    if (auto s = b->used_.open(d, b->started_); !s) return util::fail(s.error());

  Statement owner = d.statement("SELECT owner_id, token FROM owners ORDER BY rowid LIMIT 1");
  if (owner.next()) {
    b->ownerId_ = owner.text(0);
    b->ownerToken_ = owner.text(1);
  } else if (!owner.ok()) {
    return util::fail("cannot read the owner: " + d.lastError());
  }
  bool found = !b->ownerId_.empty();
  if (!found) b->ownerId_ = "o_" + authn::randomHex(6);
  if (!settings.ownerToken.empty()) b->ownerToken_ = settings.ownerToken;
  if (b->ownerToken_.empty()) b->ownerToken_ = "ot_" + authn::randomHex(16);
  if (b->ownerId_.size() < 3 || b->ownerToken_.size() < 4)
    return util::fail("no secure random source for the owner's token");
  if (auto s = storeOwner(d, b->ownerId_, b->ownerToken_); !s) return util::fail(s.error());
  return b;
}

Board::~Board() = default;

Board::Ledger Board::ledger() {
  std::lock_guard<std::mutex> lock(mutex_);
  Store store(*db_);
  auto l = store.ledger();
  return l ? *l : Ledger{};
}

// Runs the rule of row in its transaction when it changes state: a refusal
// rolls back, and so does a commit the database refuses.
void Board::endEscrows(Store& store, std::int64_t now) {
  if (!db_->exec("BEGIN IMMEDIATE")) return;  // the next request tries again
  if (board::endEscrows(store, now) && db_->exec("COMMIT")) {
    auto next = store.nextEscrowEnd();
    if (next) escrowEnd_ = *next;
    return;
  }
  (void)db_->exec("ROLLBACK");
}

Response Board::runRule(const RuleRow& row, Call& call) {
  if (row.changesState) {
    if (auto s = db_->exec("BEGIN IMMEDIATE"); !s) return error(503, "storage busy: " + s.error());
  }
  Reply r = refuse(500, "internal error");
  try {
    r = row.run(call);
  } catch (...) {  // memory ran out: nothing of the request stays
  }
  if (!r) {
    if (row.changesState) (void)db_->exec("ROLLBACK");
    return refusal(r.error());
  }
  if (row.changesState) {
    if (auto s = db_->exec("COMMIT"); !s) {
      (void)db_->exec("ROLLBACK");
      return error(500, "storage: " + s.error());
    }
    // A new bounty may end before the ones frozen so far.
    if (auto next = call.store.nextEscrowEnd()) escrowEnd_ = *next;
  }
  return answer(r->status, r->body);
}

void Board::read(const std::function<void(Store&, std::int64_t)>& f) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::int64_t now = clock_();
  Store store(*db_);
  if (now >= escrowEnd_) endEscrows(store, now);
  f(store, now);
}

Response Board::handle(const Request& request) {
  auto routed = route(request);
  if (!routed) return routed.error();
  const market::EndpointRow* row = *routed;
  if (request.body.size() > kMaxBody) return error(413, "the body is larger than 1 MiB");

  json::Value body;
  if (request.method == "POST" || request.method == "PUT") {
    auto decoded = json::decode(request.body);
    if (!decoded) return error(400, "malformed JSON body: " + decoded.error());
    if (!decoded->isObject()) return error(400, "the body must be a JSON object");
    body = std::move(*decoded);
  }

  auto header = request.headers.find("x-oktu-assertion");
  bool present = header != request.headers.end();
  bool signedCall = row->signing == market::Signing::Required ||
                    (row->signing == market::Signing::Optional && present);
  std::int64_t now = clock_();
  std::optional<authn::SignedAssertion> assertion;
  if (signedCall) {
    auto checked = checkClaims(present ? header->second : "", settings_.audience, now,
                               settings_.skew, started_);
    if (!checked) return authError(checked.error());
    assertion = std::move(*checked);
  }
  Query query = parseQuery(request.query);

  std::unique_lock<std::mutex> lock(mutex_);
  if (assertion) {
    auto key = lookupSigner(*db_, *assertion);
    if (!key) return authError(key.error());
    lock.unlock();
    util::Status good = checkSignature(*assertion, *key);
    if (!good) return authError({"signature", good.error()});
    lock.lock();
  }
  if (assertion) {
    switch (used_.use(assertion->claims, now)) {
      case UsedAssertions::Use::Accepted:
        break;
      case UsedAssertions::Use::Replayed:
        return authError({"replay", "the assertion " + assertion->claims.Jti + " was used already"});
      case UsedAssertions::Use::Unrecorded:
        return error(503, "storage: cannot record the assertion's use: " + db_->lastError());
    }
  }
  Store store(*db_);
  if (now >= escrowEnd_) endEscrows(store, now);
  Call call{store, settings_, now, assertion ? assertion->claims.TwinID : std::string(),
            body, query, ownerId_, ownerToken_};
  Response response = runRule(ruleOf(row->endpoint), call);
  // A refused request leaves its assertion unused, like everything else.
  if (assertion && response.status >= 400) used_.release(assertion->claims);
  return response;
}

}  // namespace board
