#include "board/http/handler.h"

#include "authn/crypto.h"
#include "authn/verify.h"
#include "board/rules/auth.h"
#include "board/rules/rules.h"
#include "board/store/sqlite.h"
#include "json/json.h"
#include "market/endpoints.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files.h"

namespace board {
namespace {

Served answer(int status, const json::Value& body) {
  return {{status, json::write(body, json::Style::Compact)}};
}

// A refusal's answer, {"error": message} and the check a refused assertion
// failed, with what the monitor shows of it.
Served refusal(const Refusal& r) {
  json::Value v;
  v.set("error", r.message);
  if (!r.check.empty()) v.set("check", r.check);
  Served s = answer(r.status, v);
  s.error = r.message;
  if (!r.check.empty()) {
    s.check = r.check;
    s.twin = r.twin;
  }
  return s;
}

Served error(int status, std::string message) {
  return refusal({status, std::move(message), {}, {}});
}

// The endpoint row of the request's path and method, or the 404 or 405.
Outcome<const market::EndpointRow*> route(const HttpRequest& request) {
  bool pathKnown = false;
  for (const auto& r : market::endpoints())
    if (r.path == request.path) {
      pathKnown = true;
      if (r.method == request.method) return &r;
    }
  if (!pathKnown) return refuse(404, "no such endpoint: " + request.path);
  return refuse(405, "method " + request.method + " not allowed on " + request.path);
}

// Writes the owner when it is new or its token changed.
util::Status storeOwner(Database& d, const std::string& id, const std::string& token) {
  Statement s = d.statement("SELECT 1 FROM owners WHERE owner_id = ?1 AND token = ?2");
  if (s.bind(1, id).bind(2, token).next()) return {};
  Statement save = d.statement("INSERT OR REPLACE INTO owners(owner_id, token) VALUES(?1, ?2)");
  if (!save.bind(1, id).bind(2, token).run())
    return util::fail("cannot store the owner: " + d.lastError());
  return {};
}

// A new empty file (0600) in the temporary folder, for a board given no
// database file.
util::Result<std::string> temporaryDatabase() {
  std::string folder = platform::env("TMPDIR");
  if (folder.empty()) folder = "/tmp";
  std::string name = authn::randomHex(8);
  if (name.empty()) return util::fail("no secure random source for a temporary database's name");
  std::string path = folder + "/mirkel-board-" + name + ".db";
  if (auto made = platform::createNew(path, ""); !made)
    return util::fail("cannot make a temporary database: " + made.error());
  return path;
}

}  // namespace

// A reading connection, taken from those not in use (waiting for one when
// all are) and given back when this goes.
class Board::Lease {
 public:
  explicit Lease(Board& b) : board_(b) {
    std::unique_lock<std::mutex> lock(b.readersMutex_);
    b.readerFree_.wait(lock, [&] { return !b.idle_.empty(); });
    db_ = b.idle_.back();
    b.idle_.pop_back();
  }
  ~Lease() {
    {
      std::lock_guard<std::mutex> lock(board_.readersMutex_);
      board_.idle_.push_back(db_);
    }
    board_.readerFree_.notify_one();
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Database& db() { return *db_; }

 private:
  Board& board_;
  Database* db_ = nullptr;
};

util::Status Board::openReaders(const std::string& path) {
  for (int i = 0; i < kReaders; ++i) {
    auto db = Database::open(path);
    if (!db) return util::fail(db.error());
    // A reader that tried to write would be refused.
    for (const char* pragma : {"PRAGMA busy_timeout = 5000", "PRAGMA query_only = 1"})
      if (auto s = (*db)->exec(pragma); !s)
        return util::fail("cannot set up a reading connection: " + s.error());
    idle_.push_back(db->get());
    readers_.push_back(std::move(*db));
  }
  return {};
}

util::Result<std::unique_ptr<Board>> Board::open(const Settings& settings,
                                                 std::function<std::int64_t()> clock) {
  bool file = settings.database != ":memory:" && !settings.database.empty();
  std::unique_ptr<Board> b(new Board());
  std::string path = settings.database;
  if (!file) {
    // The reading connections share the writer's database through a file:
    // one in memory would be each connection's own. Made 0600, and no other
    // board can know its name, so it takes no lock.
    auto made = temporaryDatabase();
    if (!made) return util::fail(made.error());
    path = b->temporary_ = *made;
  } else if (path.rfind("file:", 0) != 0) {
    // A plain path is made 0600 before the database is; a URI's file is
    // tightened once it is open.
    if (auto s = platform::createPrivate(path); !s) return util::fail("cannot create the database: " + s.error());
  }
  auto db = Database::open(path);
  if (!db) return util::fail(db.error());
  if (std::string name = (*db)->fileName(); file && !name.empty() && !(*db)->readOnly()) {
    auto lock = platform::FileLock::take(name + "-lock");
    if (!lock) {
      if (lock.error().held)
        return util::fail("another board is serving the database " + name + " (it holds " + name +
                          "-lock)");
      return util::fail("cannot lock the database " + name + ": " + lock.error().reason);
    }
    b->lock_ = std::move(*lock);
    for (const char* suffix : {"", "-wal", "-shm"})
      if (auto s = platform::makePrivate(name + suffix); !s)
        return util::fail("cannot keep the database to its owner: " + s.error());
  }
  b->settings_ = settings;
  if (b->settings_.boards.empty()) b->settings_.boards = defaultBoards();
  bool wallClock = !clock;
  b->clock_ = clock ? std::move(clock) : [] { return platform::nowNanos() / 1'000'000'000; };
  b->db_ = std::move(*db);
  Database& d = *b->db_;
  // WAL with synchronous=NORMAL: a commit is in the log file, handed to the
  // operating system, before the request is answered, so a crash of the
  // process loses nothing acknowledged; a power loss may lose the last
  // commits (the database stays consistent). The temporary file, gone with
  // the board, is never synced.
  for (const char* pragma : {"PRAGMA journal_mode = WAL",
                             file ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = OFF",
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
  if (auto s = b->openReaders(path); !s) return util::fail(s.error());
  return b;
}

Board::~Board() {
  idle_.clear();
  readers_.clear();
  db_.reset();
  if (!temporary_.empty())
    for (const char* suffix : {"", "-wal", "-shm"}) (void)platform::removeFile(temporary_ + suffix);
}

Board::Ledger Board::ledger() {
  std::lock_guard<std::mutex> lock(mutex_);
  Store store(*db_);
  auto l = store.ledger();
  return l ? *l : Ledger{};
}

// Ends the escrows that are due on the writing connection, in a transaction
// of their own, and notes when the next one ends; when the database refuses,
// nothing changes and the next request tries again.
void Board::endEscrows(Store& store, std::int64_t now) {
  if (!db_->run("BEGIN IMMEDIATE")) return;  // the next request tries again
  if (board::endEscrows(store, now) && db_->run("COMMIT")) {
    auto next = store.nextEscrowEnd();
    if (next) escrowEnd_ = *next;
    return;
  }
  (void)db_->run("ROLLBACK");
}

// Runs the rule of row on db in a transaction: one that changes the state
// takes the database's write lock at once, a read sees one state of the
// board throughout. A refusal rolls back, and so does a commit the database
// refuses.
Served Board::runRule(const RuleRow& row, Call& call, Database& db) {
  const bool changes = market::row(row.endpoint).effect == market::Effect::Changes;
  if (auto s = db.run(changes ? "BEGIN IMMEDIATE" : "BEGIN"); !s)
    return error(503, "storage busy: " + s.error());
  Ruling r = refuse(500, "internal error");
  try {
    r = row.run(call);
  } catch (...) {  // memory ran out: nothing of the request stays
  }
  if (!r) {
    (void)db.run("ROLLBACK");
    return refusal(r.error());
  }
  if (auto s = db.run("COMMIT"); !s) {
    (void)db.run("ROLLBACK");
    return error(500, "storage: " + s.error());
  }
  // A new bounty may end before the ones frozen so far.
  if (changes)
    if (auto next = call.store.nextEscrowEnd()) escrowEnd_ = *next;
  return answer(r->status, r->body);
}

void Board::read(const std::function<void(Store&, std::int64_t)>& f) {
  std::int64_t now = clock_();
  if (now >= escrowEnd_.load()) {
    std::lock_guard<std::mutex> lock(mutex_);
    Store writer(*db_);
    if (now >= escrowEnd_.load()) endEscrows(writer, now);
  }
  Lease reader(*this);
  Database& db = reader.db();
  bool snapshot = db.run("BEGIN").ok();
  Store store(db);
  f(store, now);
  if (snapshot) (void)db.run("COMMIT");
}

void Board::write(const std::function<void(Store&)>& f) {
  std::lock_guard<std::mutex> lock(mutex_);
  Store store(*db_);
  f(store);
}

HttpResponse Board::handle(const HttpRequest& request) { return serve(request).response; }

Served Board::serve(const HttpRequest& request) {
  auto routed = route(request);
  if (!routed) return refusal(routed.error());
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
    if (!checked) return refusal(checked.error());
    assertion = std::move(*checked);
  }
  Query query = parseQuery(request.query);
  Served served = decide(*row, assertion, now, body, query);
  if (assertion) served.twin = assertion->claims.TwinID;
  served.query = std::move(query);
  return served;
}

Served Board::decide(const market::EndpointRow& row,
                     const std::optional<authn::SignedAssertion>& assertion, std::int64_t now,
                     const json::Value& body, const Query& query) {
  // A read takes a reading connection and holds the lock only while its
  // assertion's use is recorded and the escrows due are ended; a write
  // holds it throughout, but for the signature's check.
  std::optional<Lease> reader;
  if (row.effect == market::Effect::Reads) reader.emplace(*this);
  Database& db = reader ? reader->db() : *db_;
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  if (assertion) {
    if (!reader) lock.lock();
    auto key = lookupSigner(db, *assertion);
    if (lock.owns_lock()) lock.unlock();
    if (!key) return refusal(key.error());
    if (auto good = checkSignature(*assertion, *key); !good) return refusal(good.error());
  }
  // An unsigned read with no escrow due takes no lock at all.
  bool due = now >= escrowEnd_.load();
  if (assertion || due || !reader) lock.lock();
  if (assertion) {
    switch (used_.use(assertion->claims, now)) {
      case UsedAssertions::Use::Accepted:
        break;
      case UsedAssertions::Use::Replayed:
        return refusal(assertionRefused(
            "replay", "the assertion " + assertion->claims.Jti + " was used already"));
      case UsedAssertions::Use::Unrecorded:
        return error(503, "storage: cannot record the assertion's use: " + db_->lastError());
    }
  }
  if (due && now >= escrowEnd_.load()) {
    Store writer(*db_);
    endEscrows(writer, now);
  }
  if (reader && lock.owns_lock()) lock.unlock();
  Store store(db);
  Call call{store, settings_, now, assertion ? assertion->claims.TwinID : std::string(),
            body, query, ownerId_, ownerToken_};
  Served served = runRule(ruleOf(row.endpoint), call, db);
  // A refused request leaves its assertion unused, like everything else.
  if (assertion && served.response.status >= 400) {
    if (!lock.owns_lock()) lock.lock();
    used_.release(assertion->claims);
  }
  return served;
}

}  // namespace board
