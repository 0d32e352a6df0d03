/*
 * Wraps one SQLite connection. statement() prepares each SQL literal once and keeps it, and each
 * Statement is a single use of that kept handle: it binds, steps, and is reset when it goes out of
 * scope. A failed bind or step is held in the Statement's ok flag, and its text is read back from
 * the connection's last error message. The destructor finalizes every kept statement before it
 * closes the connection.
 */
#include "board/store/sqlite.h"

#include <sqlite3.h>

namespace board {

util::Result<std::unique_ptr<Database>> Database::open(const std::string& path) {
  sqlite3* db = nullptr;
  // NOMUTEX leaves the connection without its own lock, so it must not be used from two threads at
  // once; URI lets a "file:" path carry options such as mode=ro.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 may hand back a handle even when it fails; that handle carries the message
    // and must still be closed.
    std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return util::fail("cannot open database " + path + ": " + why);
  }
  sqlite3_extended_result_codes(db, 1);
  return std::unique_ptr<Database>(new Database(db));
}

Database::~Database() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

util::Status Database::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string why = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    return util::fail(why);
  }
  return {};
}

util::Status Database::run(const char* sql) {
  Statement s = statement(sql);
  if (!s.run()) return util::fail(lastError());
  return {};
}

Statement Database::statement(const char* sql) {
  // The cache is keyed by the pointer, not the text, so the same SQL at two addresses is prepared
  // twice; this is why sql must be a literal that lasts.
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    sqlite3_stmt* stmt = nullptr;
    // A statement that fails to prepare is not kept: its use fails, and the
    // next use prepares it again.
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK ||
        !stmt) {
      sqlite3_finalize(stmt);
      return Statement(nullptr, db_);
    }
    it = statements_.emplace(sql, stmt).first;
  }
  return Statement(it->second, db_);
}

util::Result<std::int64_t> Database::integer(const char* sql) {
  Statement s = statement(sql);
  // A query that answers no row gives 0, because an empty result is not an error; only a failed
  // step is.
  if (s.next()) return s.integer(0);
  if (!s.ok()) return util::fail(lastError());
  return 0;
}

bool Database::readOnly() const { return sqlite3_db_readonly(db_, "main") == 1; }

std::string Database::fileName() const {
  const char* name = sqlite3_db_filename(db_, "main");
  return name ? std::string(name) : std::string();
}

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

std::int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

std::string Database::lastError() const { return sqlite3_errmsg(db_); }

Statement::~Statement() {
  if (stmt_) {
    // Resetting returns the shared cached statement to its start, so the next statement() call for
    // the same SQL begins fresh; clearing the bindings keeps one use's values out of the next.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

Statement& Statement::bind(int i, std::int64_t v) {
  if (!stmt_ || sqlite3_bind_int64(stmt_, i, v) != SQLITE_OK) ok_ = false;
  return *this;
}

Statement& Statement::bind(int i, std::string_view v) {
  if (!stmt_ || sqlite3_bind_text64(stmt_, i, v.data() ? v.data() : "", v.size(), SQLITE_TRANSIENT,
                                    SQLITE_UTF8) != SQLITE_OK)
    ok_ = false;
  return *this;
}

Statement& Statement::bindBlob(int i, std::string_view v) {
  if (!stmt_ || sqlite3_bind_blob64(stmt_, i, v.data() ? v.data() : "", v.size(),
                                    SQLITE_TRANSIENT) != SQLITE_OK)
    ok_ = false;
  return *this;
}

Statement& Statement::bindNull(int i) {
  if (!stmt_ || sqlite3_bind_null(stmt_, i) != SQLITE_OK) ok_ = false;
  return *this;
}

bool Statement::next() {
  // Once a bind has failed, stepping is refused, so a half-bound statement never runs.
  if (!stmt_ || !ok_) {
    ok_ = false;
    return false;
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) ok_ = false;
  return false;
}

bool Statement::run() {
  while (next()) {
  }
  return ok_;
}

std::int64_t Statement::integer(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string Statement::text(int col) const {
  const unsigned char* t = sqlite3_column_text(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n)) : std::string();
}

bool Statement::isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

}  // namespace board
