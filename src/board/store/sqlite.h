// A thin layer over SQLite: one connection, statements prepared once from
// literal SQL text and bound by position. Nothing here builds SQL from
// values; every value reaches the database as a bound parameter.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace board {

class Statement;

class Database {
 public:
  // Opens (creating when missing) the database file at path; ":memory:"
  // for a private in-memory database. A path that begins with "file:" is
  // read as an SQLite URI ("file:board.db?mode=ro": that file, read-only).
  static util::Result<std::unique_ptr<Database>> open(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs SQL text that takes no parameters (schema, pragmas, transactions).
  util::Status exec(const char* sql);
  // Runs one statement that takes no parameters and answers no rows,
  // prepared at its first use (BEGIN, COMMIT: what every request runs).
  // REQUIRES: sql is a literal that lives as long as the database.
  util::Status run(const char* sql);

  // The statement for sql, prepared at its first use and reset for reuse.
  // REQUIRES: sql is a literal that lives as long as the database.
  Statement statement(const char* sql);

  // The value of a pragma or query answering one integer.
  util::Result<std::int64_t> integer(const char* sql);

  // Whether the database was opened for reading only.
  bool readOnly() const;
  // The full path of the database's file; empty when it has none (in
  // memory, or a temporary one).
  std::string fileName() const;
  std::int64_t changes() const;
  std::int64_t lastInsertId() const;
  std::string lastError() const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::map<const char*, sqlite3_stmt*> statements_;
};

// One use of a prepared statement: bind, then step through the rows. The
// statement is reset when this goes.
class Statement {
 public:
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1.
  Statement& bind(int i, std::int64_t v);
  Statement& bind(int i, std::string_view v);
  Statement& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Statement& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Statement& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
  Statement& bindBlob(int i, std::string_view v);
  Statement& bindNull(int i);
  Statement& bind(int i, const std::optional<std::string>& v) {
    return v ? bind(i, std::string_view(*v)) : bindNull(i);
  }

  // Steps once: true when a row is there. A failure to bind, prepare or
  // step is kept and reported by ok(); false then.
  bool next();
  // Runs to the end, for statements that change rows; false on failure.
  [[nodiscard]] bool run();
  bool ok() const { return ok_; }

  // Columns of the current row, numbered from 0.
  std::int64_t integer(int col) const;
  std::string text(int col) const;
  bool isNull(int col) const;

 private:
  sqlite3_stmt* stmt_;
  sqlite3* db_;
  bool ok_ = true;
};

}  // namespace board
